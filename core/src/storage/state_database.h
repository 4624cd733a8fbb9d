// StateDatabase: the companion's one store of lasting state, "state.sqlite" in the state
// directory. Two tables of text keys and text values: `kv` for plain state, reached here,
// and `secrets`, reached only through StateFile (state_file.h) by the secure store.
//
// One SQLite connection behind one lock: every operation on either table holds the lock
// for its whole run, so no two statements ever run at once and the connection needs no
// locking of its own. Operations are synchronous and short; asynchronous code calls them
// directly. Another process with the same file is kept apart by SQLite's file locks and a
// 5 s busy timeout. Nothing is cached: every get reads the file.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/error/result.h"

struct sqlite3;

namespace brivane_core {

class StateFile;

class StateDatabase {
 public:
  inline static constexpr const char* kFileName = "state.sqlite";

  // Creates the state directory (and its missing parents, each owner-only), opens
  // "state.sqlite" there in write-ahead journal mode and creates both tables. Fails with a
  // Storage error: the system's text for a folder that cannot be made ("Permission denied
  // (os error 13)"), SQLite's message otherwise.
  static Result<std::shared_ptr<StateDatabase>> open(const std::filesystem::path& state_directory);

  StateDatabase(const StateDatabase&) = delete;
  StateDatabase& operator=(const StateDatabase&) = delete;
  ~StateDatabase();  // closes the connection

  // The value stored under `key` in `kv`; none when there is none.
  Result<std::optional<std::string>> get(std::string_view key);
  // Stores `value` under `key`, replacing an older value.
  Result<void> set(std::string_view key, std::string_view value);
  // The keys of `kv` whose bytes begin with `prefix`'s bytes (case-sensitive, "_" and "%"
  // meaning only themselves), in SQLite's order; an empty prefix gives every key.
  Result<std::vector<std::string>> keys(std::string_view prefix);
  // Removes `key`; a key that is not stored is removed successfully too.
  Result<void> delete_key(std::string_view key);

 private:
  friend class StateFile;
  enum class Table { Kv, Secrets };

  explicit StateDatabase(sqlite3* connection) : connection_(connection) {}

  Result<std::optional<std::string>> get_in(Table table, std::string_view key);
  Result<void> set_in(Table table, std::string_view key, std::string_view value);
  Result<std::vector<std::string>> keys_in(Table table, std::string_view prefix);
  Result<void> delete_in(Table table, std::string_view key);

  std::mutex mutex_;
  sqlite3* connection_;
};

}  // namespace brivane_core
