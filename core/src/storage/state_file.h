// StateFile: the `secrets` table of the state database, with the same four operations as
// StateDatabase's `kv` under the database's one lock. Only the secure store uses it; it
// stores whatever text the secure store gives (the protected form of each value).
#pragma once

#include <memory>

#include "core/src/storage/state_database.h"

namespace brivane_core {

class StateFile {
 public:
  explicit StateFile(std::shared_ptr<StateDatabase> database) : database_(std::move(database)) {}

  Result<std::optional<std::string>> get(std::string_view key) const {
    return database_->get_in(StateDatabase::Table::Secrets, key);
  }
  Result<void> set(std::string_view key, std::string_view value) const {
    return database_->set_in(StateDatabase::Table::Secrets, key, value);
  }
  Result<std::vector<std::string>> keys(std::string_view prefix) const {
    return database_->keys_in(StateDatabase::Table::Secrets, prefix);
  }
  Result<void> delete_key(std::string_view key) const {
    return database_->delete_in(StateDatabase::Table::Secrets, key);
  }

  const std::shared_ptr<StateDatabase>& database() const { return database_; }

 private:
  std::shared_ptr<StateDatabase> database_;
};

}  // namespace brivane_core
