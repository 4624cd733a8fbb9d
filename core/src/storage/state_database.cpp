/*
 * Stores text values by key in two SQLite tables of the same shape, kv and secrets. Opening
 * prepares the directory and file, configures the connection and creates the tables before a
 * caller gets the object. The plain operations work on kv by passing it to the methods that take a
 * table. Each of those holds the mutex while it prepares, binds and steps its own statement, which
 * is finalised before the lock is released. Failures come back as storage errors, with SQLite's
 * own message where SQLite reported them.
 */
#include "core/src/storage/state_database.h"

#include <sqlite3.h>

#include <utility>

#include "platform/os_error.h"
#include "platform/private_directory.h"

namespace brivane_core {
namespace {

// Read-write, create, URI file names, no mutex of SQLite's own (ours serialises).
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// The four flags are 0x2, 0x4, 0x40 and 0x8000; a change to the set stops the build here.
static_assert(kOpenFlags == 0x8046);
// How long SQLite keeps retrying when another connection holds a lock before it reports the
// database as busy.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kCreateKv = "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)";
constexpr const char* kCreateSecrets = "CREATE TABLE IF NOT EXISTS secrets (key TEXT PRIMARY KEY, value TEXT NOT NULL)";

// SQL parameters can stand for values but not for table names, so each table has its own full set
// of texts.
struct Statements {
  const char* get;
  const char* set;
  const char* keys;
  const char* remove;
};

// Setting an existing key replaces its value in the same row, so a caller need not delete first.
constexpr Statements kKvStatements = {
    "SELECT value FROM kv WHERE key = ?1",
    "INSERT INTO kv (key, value) VALUES (?1, ?2)\nON CONFLICT (key) DO UPDATE SET value = excluded.value",
    "SELECT key FROM kv",
    "DELETE FROM kv WHERE key = ?1",
};
constexpr Statements kSecretsStatements = {
    "SELECT value FROM secrets WHERE key = ?1",
    "INSERT INTO secrets (key, value) VALUES (?1, ?2)\nON CONFLICT (key) DO UPDATE SET value = excluded.value",
    "SELECT key FROM secrets",
    "DELETE FROM secrets WHERE key = ?1",
};

// The library's message for the connection's last failure.
CoreError sqlite_error(sqlite3* connection) { return CoreError::storage(sqlite3_errmsg(connection)); }

// One prepared statement, finalised when it goes; each operation prepares its own.
class Statement {
 public:
  // A copy would finalise the same statement twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  static Result<Statement> prepare(sqlite3* connection, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) != SQLITE_OK) {
      // After a failed prepare the pointer is null and finalising null does nothing, so the
      // connection still holds the message read next.
      sqlite3_finalize(statement);
      return fail(sqlite_error(connection));
    }
    return Statement(connection, statement);
  }

  // The source is left with null, so its destructor has nothing to finalise.
  Statement(Statement&& other) noexcept
      : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)) {}

  Result<void> bind_text(int position, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text need not live until
    // the step. The size is passed because a string_view need not end in a null byte. Positions
    // count from 1.
    if (sqlite3_bind_text64(statement_, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK) {
      return fail(sqlite_error(connection_));
    }
    return {};
  }

  // SQLITE_ROW, SQLITE_DONE, or the error.
  Result<int> step() {
    int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW || code == SQLITE_DONE) return code;
    return fail(sqlite_error(connection_));
  }

  // Runs a statement that must give no rows.
  Result<void> run() {
    auto code = step();
    if (!code) return fail(code.error());
    if (*code == SQLITE_ROW) return fail(CoreError::storage("the statement returned rows"));
    return {};
  }

  bool column_is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

  std::string column_text(int column) const {
    // The text is fetched before its size, because fetching can convert the value and the size
    // must be that of the converted text. SQLite owns the bytes only until the next step or
    // finalise, hence the copy; using the size keeps any null bytes inside.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    int size = sqlite3_column_bytes(statement_, column);
    return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(size));
  }

 private:
  Statement(sqlite3* connection, sqlite3_stmt* statement) : connection_(connection), statement_(statement) {}

  sqlite3* connection_;
  sqlite3_stmt* statement_;
};

const Statements& statements_of(bool secrets) { return secrets ? kSecretsStatements : kKvStatements; }

}  // namespace

Result<std::shared_ptr<StateDatabase>> StateDatabase::open(const std::filesystem::path& state_directory) {
  if (auto error = brivane_platform::create_private_directories(state_directory)) {
    return fail(CoreError::storage(brivane_platform::os_error_text(error)));
  }

  sqlite3* connection = nullptr;
  const auto path = state_directory / kFileName;
  // Made by us first, owner-only: SQLite would create it 0644 less the umask, and its
  // journal files (-wal, -shm) take the database file's mode.
  if (auto error = brivane_platform::create_private_file(path)) {
    return fail(CoreError::storage(brivane_platform::os_error_text(error)));
  }
  int code = sqlite3_open_v2(path.c_str(), &connection, kOpenFlags, nullptr);
  if (code != SQLITE_OK) {
    // A failed open usually still gives a connection, which holds the message and must be closed.
    // The text is copied first because closing frees it. Without a connection, the code alone
    // supplies the text.
    std::string what = connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
    sqlite3_close_v2(connection);
    return fail(CoreError::storage(std::move(what)));
  }
  // From here the database owns the connection and closes it on every early return.
  std::shared_ptr<StateDatabase> database(new StateDatabase(connection));
  sqlite3_extended_result_codes(connection, 1);

  // Set before the first statement, so that the journal switch and the table creation below
  // already run with the wait in place.
  if (sqlite3_busy_timeout(connection, kBusyTimeoutMs) != SQLITE_OK) return fail(sqlite_error(connection));

  // The mode SQLite reports is not looked at: a file that cannot switch keeps its journal.
  {
    auto journal = Statement::prepare(connection, "PRAGMA journal_mode = WAL");
    if (!journal) return fail(journal.error());
    if (auto row = journal->step(); !row) return fail(row.error());
  }

  for (const char* create : {kCreateKv, kCreateSecrets}) {
    auto statement = Statement::prepare(connection, create);
    if (!statement) return fail(statement.error());
    if (auto done = statement->run(); !done) return fail(done.error());
  }
  return database;
}

StateDatabase::~StateDatabase() { sqlite3_close_v2(connection_); }

Result<std::optional<std::string>> StateDatabase::get(std::string_view key) { return get_in(Table::Kv, key); }

Result<void> StateDatabase::set(std::string_view key, std::string_view value) { return set_in(Table::Kv, key, value); }

Result<std::vector<std::string>> StateDatabase::keys(std::string_view prefix) { return keys_in(Table::Kv, prefix); }

Result<void> StateDatabase::delete_key(std::string_view key) { return delete_in(Table::Kv, key); }

Result<std::optional<std::string>> StateDatabase::get_in(Table table, std::string_view key) {
  std::lock_guard lock(mutex_);
  auto statement = Statement::prepare(connection_, statements_of(table == Table::Secrets).get);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind_text(1, key); !bound) return fail(bound.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  // No row means no such key, which is a success holding nothing. A stored empty value differs: it
  // comes back as a present, empty string.
  if (*row == SQLITE_DONE) return std::optional<std::string>();
  return std::optional<std::string>(statement->column_text(0));
}

Result<void> StateDatabase::set_in(Table table, std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  auto statement = Statement::prepare(connection_, statements_of(table == Table::Secrets).set);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind_text(1, key); !bound) return fail(bound.error());
  if (auto bound = statement->bind_text(2, value); !bound) return fail(bound.error());
  return statement->run();
}

Result<std::vector<std::string>> StateDatabase::keys_in(Table table, std::string_view prefix) {
  std::lock_guard lock(mutex_);
  auto statement = Statement::prepare(connection_, statements_of(table == Table::Secrets).keys);
  if (!statement) return fail(statement.error());
  // Filtered here, byte for byte: LIKE would ignore case and read "_" as any character.
  std::vector<std::string> keys;
  // Rows come in whatever order SQLite gives, as the query has no ORDER BY. An error midway drops
  // the keys gathered so far, so a caller never gets a partial list.
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (*row == SQLITE_DONE) return keys;
    // A NULL key (SQLite lets a text primary key hold one) names nothing a get could reach.
    if (statement->column_is_null(0)) continue;
    std::string key = statement->column_text(0);
    // An empty prefix matches every key. With "companion.", the key "companion.7.computer" is kept
    // and "Companion.7.computer" is not.
    if (std::string_view(key).starts_with(prefix)) keys.push_back(std::move(key));
  }
}

Result<void> StateDatabase::delete_in(Table table, std::string_view key) {
  std::lock_guard lock(mutex_);
  auto statement = Statement::prepare(connection_, statements_of(table == Table::Secrets).remove);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind_text(1, key); !bound) return fail(bound.error());
  // Deleting a key that is not there also completes without a row, so it succeeds; forgetting a
  // computer id relies on this.
  return statement->run();
}

}  // namespace brivane_core
