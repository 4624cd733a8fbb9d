/*
 * Keeps one entry per account in the state database; reading and forgetting build the key with the
 * same function, so account "7" uses "companion.7.computer" in both.
 */
#include "core/src/storage/computer_id.h"

#include <fmt/format.h>

namespace brivane_core {

std::string computer_id_key(std::string_view account_id) { return fmt::format("companion.{}.computer", account_id); }

Result<std::optional<std::string>> computer_id_of(StateDatabase& database, std::string_view account_id) {
  return database.get(computer_id_key(account_id));
}

Result<void> forget_computer_id(StateDatabase& database, std::string_view account_id) {
  return database.delete_key(computer_id_key(account_id));
}

}  // namespace brivane_core
