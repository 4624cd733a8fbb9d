// The state database against real SQLite files in temporary folders, with a second
// connection standing in for another process.
#include "core/src/storage/state_database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "core/src/storage/computer_id.h"
#include "core/src/storage/other_connection_for_tests.h"
#include "core/src/storage/state_file.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"

namespace brivane_core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using brivane_platform::testing::TempDir;
using ::testing::ElementsAre;
using testing::OtherConnection;

// A failed open is reported here and handed back as a null pointer, because EXPECT_TRUE does not
// end the calling test; callers therefore assert on the pointer before using it.
std::shared_ptr<StateDatabase> open_ok(const fs::path& dir) {
  auto database = StateDatabase::open(dir);
  EXPECT_TRUE(database) << database.error().to_string();
  return database ? *database : nullptr;
}

TEST(StateDatabaseTest, OpenCreatesAPrivateFolderAndBothTablesAndAReopenKeepsEveryValue) {
  TempDir dir;
  // Two levels are missing below the temporary folder, so the open has to make the parent "data"
  // as well, and its permissions are checked apart from those of the state folder.
  const auto state = dir / "data" / "api.example.com";
  {
    // The inner scope drops the last reference to the database, so the connection is closed before
    // the file is looked at and opened again. Values found later must have come from the file.
    auto database = open_ok(state);
    ASSERT_TRUE(database);
    ASSERT_TRUE(database->set("current_account", "account-1"));
    ASSERT_TRUE(StateFile(database).set("auth.account-1.accessToken", "sealed"));
  }
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::mask, fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir / "data").permissions() & fs::perms::mask, fs::perms::owner_all);

  OtherConnection other(state / "state.sqlite");
  EXPECT_THAT(other.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              ElementsAre("kv", "secrets"));
  // Write-ahead mode is recorded in the database file itself, which is why a connection that never
  // asked for it reports it too.
  EXPECT_THAT(other.column("PRAGMA journal_mode"), ElementsAre("wal"));

  auto reopened = open_ok(state);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->get("current_account").value(), std::optional<std::string>("account-1"));
  EXPECT_EQ(StateFile(reopened).get("auth.account-1.accessToken").value(), std::optional<std::string>("sealed"));
}

TEST(StateDatabaseTest, TheFileAndItsJournalsAreTheOwnersAloneWhateverTheUmask) {
  TempDir dir;
  const auto state = dir / "state";
  // With a umask of 0 nothing is masked out of the modes that the open asks for, so lax modes
  // would show. The umask belongs to the whole process and is put back before the first assertion
  // that could return early.
  const mode_t earlier = ::umask(0);
  auto database = open_ok(state);
  ::umask(earlier);
  ASSERT_TRUE(database);
  ASSERT_TRUE(database->set("current_account", "account-1"));
  // While the connection is open, the write-ahead log and its index exist beside the file.
  for (const char* name : {"state.sqlite", "state.sqlite-wal", "state.sqlite-shm"}) {
    ASSERT_TRUE(fs::exists(state / name)) << name;
    EXPECT_EQ(fs::status(state / name).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write)
        << name;
  }
}

TEST(StateDatabaseTest, AStateFolderThatExistsIsTightenedToItsOwner) {
  TempDir dir;
  const auto state = dir / "state";
  fs::create_directory(state);
  // Mode 0755 lets group and others read and enter; the open must bring an existing folder down to
  // 0700, not only folders it makes itself.
  fs::permissions(state, fs::perms(0755));
  ASSERT_TRUE(open_ok(state));
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::mask, fs::perms::owner_all);
}

TEST(StateDatabaseTest, GetSetAndDeleteInKv) {
  TempDir dir;
  auto database = open_ok(dir.path());
  ASSERT_TRUE(database);
  // A missing key is a success that holds no value, which callers can tell apart from a failed
  // read.
  EXPECT_EQ(database->get("never.stored").value(), std::optional<std::string>());

  ASSERT_TRUE(database->set("devices.snapshot.a", "[1]"));
  ASSERT_TRUE(database->set("devices.snapshot.a", "[1,2]"));
  EXPECT_EQ(database->get("devices.snapshot.a").value(), std::optional<std::string>("[1,2]"));
  // Values are texts byte for byte, empty and zero bytes included.
  ASSERT_TRUE(database->set("empty", ""));
  // The length 3 is given by hand because a view made from the bare literal would end at the zero
  // byte and store only "a".
  ASSERT_TRUE(database->set("zero", std::string_view("a\0b", 3)));
  // An empty text that was stored comes back as an empty text, not as none.
  EXPECT_EQ(database->get("empty").value(), std::optional<std::string>(""));
  EXPECT_EQ(database->get("zero").value(), std::optional<std::string>(std::string("a\0b", 3)));

  EXPECT_TRUE(database->delete_key("not.stored"));
  ASSERT_TRUE(database->delete_key("devices.snapshot.a"));
  EXPECT_EQ(database->get("devices.snapshot.a").value(), std::optional<std::string>());
}

TEST(StateDatabaseTest, KeysByPrefixCompareBytesNotPatterns) {
  TempDir dir;
  auto database = open_ok(dir.path());
  ASSERT_TRUE(database);
  // The keys are near misses of one another. Were "_" a wildcard, the prefix "browser_sign_in."
  // would also take "browserXsign_in.x"; were case ignored, "auth." would also take "Auth.upper".
  const std::vector<std::string> stored = {
      "auth.installMarker.v1",   "authentic",         "auth_x",           "Auth.upper", "auth.a.refreshToken",
      "browser_sign_in.pending", "browserXsign_in.x", "browser_sign_in.", "auth%",      "pairing.challenge.a.1"};
  for (const auto& key : stored) ASSERT_TRUE(database->set(key, "v"));

  struct Case {
    std::string prefix;
    std::vector<std::string> expected;  // in the order SQLite lists them
  };
  OtherConnection other(dir / "state.sqlite");
  // Puts the wanted keys in the order an unsorted SELECT lists them, so the cases with several
  // matches do not hard-code an order. The size check catches a wanted key that is not in the
  // table, which would otherwise just drop out of the expectation.
  auto in_sqlite_order = [&](std::vector<std::string> wanted) {
    std::vector<std::string> ordered;
    for (auto& key : other.column("SELECT key FROM kv")) {
      if (std::find(wanted.begin(), wanted.end(), key) != wanted.end()) ordered.push_back(key);
    }
    EXPECT_EQ(ordered.size(), wanted.size());
    return ordered;
  };
  const Case cases[] = {
      {"auth.", in_sqlite_order({"auth.installMarker.v1", "auth.a.refreshToken"})},
      {"Auth.", {"Auth.upper"}},
      {"AUTH.", {}},
      {"auth_", {"auth_x"}},
      {"auth%", {"auth%"}},
      {"browser_sign_in.", in_sqlite_order({"browser_sign_in.pending", "browser_sign_in."})},
      {"pairing.challenge.a.", {"pairing.challenge.a.1"}},
      {"nothing", {}},
      {"", in_sqlite_order(stored)},
  };
  for (const auto& c : cases) {
    auto keys = database->keys(c.prefix);
    ASSERT_TRUE(keys) << c.prefix;
    EXPECT_EQ(*keys, c.expected) << "prefix " << c.prefix;
  }
}

TEST(StateDatabaseTest, KvAndSecretsKeepApart) {
  TempDir dir;
  auto database = open_ok(dir.path());
  ASSERT_TRUE(database);
  StateFile secrets(database);
  ASSERT_TRUE(database->set("shared.key", "plain"));
  // The same key is already stored in `kv`, so finding none here shows that the lookup does not
  // fall through to the other table.
  EXPECT_EQ(secrets.get("shared.key").value(), std::optional<std::string>());
  ASSERT_TRUE(secrets.set("shared.key", "secret"));
  ASSERT_TRUE(secrets.set("only.secret", "s"));
  EXPECT_EQ(database->get("shared.key").value(), std::optional<std::string>("plain"));
  EXPECT_EQ(database->get("only.secret").value(), std::optional<std::string>());
  EXPECT_THAT(*database->keys(""), ElementsAre("shared.key"));
  // Two secrets are stored by now, "shared.key" and "only.secret"; only their number is compared,
  // so the order does not matter.
  EXPECT_EQ(secrets.keys("").value().size(), 2u);

  ASSERT_TRUE(secrets.delete_key("shared.key"));
  EXPECT_EQ(database->get("shared.key").value(), std::optional<std::string>("plain"));
  EXPECT_THAT(*secrets.keys(""), ElementsAre("only.secret"));
}

TEST(StateDatabaseTest, ComputerIdsAreKeptPerAccount) {
  TempDir dir;
  auto database = open_ok(dir.path());
  ASSERT_TRUE(database);
  EXPECT_EQ(computer_id_of(*database, "a").value(), std::optional<std::string>());
  ASSERT_TRUE(database->set(computer_id_key("a"), "computer-1"));
  ASSERT_TRUE(database->set(computer_id_key("b"), "computer-2"));
  // Reading through the literal key pins the spelling that computer_id_key builds. If that
  // spelling changed, ids already stored under the old one would no longer be found.
  EXPECT_EQ(database->get("companion.a.computer").value(), std::optional<std::string>("computer-1"));
  EXPECT_EQ(computer_id_of(*database, "a").value(), std::optional<std::string>("computer-1"));
  ASSERT_TRUE(forget_computer_id(*database, "a"));
  EXPECT_EQ(computer_id_of(*database, "a").value(), std::optional<std::string>());
  EXPECT_EQ(computer_id_of(*database, "b").value(), std::optional<std::string>("computer-2"));
}

// ---- failures ----

TEST(StateDatabaseTest, AFolderThatCannotBeMadeFailsWithTheSystemsText) {
  TempDir dir;
  std::ofstream(dir / "file") << "x";
  // The path itself is a plain file here, which gives error 17; in the next case the file stands
  // where a parent folder should be, which gives error 20.
  auto in_the_way = StateDatabase::open(dir / "file");
  ASSERT_FALSE(in_the_way);
  EXPECT_EQ(in_the_way.error(), CoreError::storage("File exists (os error 17)"));
  auto below_a_file = StateDatabase::open(dir / "file" / "state");
  ASSERT_FALSE(below_a_file);
  EXPECT_EQ(below_a_file.error(), CoreError::storage("Not a directory (os error 20)"));
}

TEST(StateDatabaseTest, AFolderWithoutWritePermissionFailsWithPermissionDenied) {
  if (brivane_platform::testing::running_as_root()) {
    GTEST_SKIP() << "the superuser may create folders anywhere, so the refusal cannot happen";
  }
  TempDir dir;
  fs::create_directory(dir / "closed");
  // Read and execute without write lets the folder be entered but refuses a new entry in it.
  fs::permissions(dir / "closed", fs::perms::owner_read | fs::perms::owner_exec);
  auto database = StateDatabase::open(dir / "closed" / "state");
  // Write permission returns before the assertions, so a failing one cannot leave the folder
  // closed.
  fs::permissions(dir / "closed", fs::perms::owner_all);
  ASSERT_FALSE(database);
  EXPECT_EQ(database.error(), CoreError::storage("Permission denied (os error 13)"));
  EXPECT_EQ(database.error().to_string(), "storage error (Permission denied (os error 13))");
}

TEST(StateDatabaseTest, AFileThatIsNotADatabaseFailsTheOpenWithSqlitesMessage) {
  TempDir dir;
  // The file is long enough to hold a SQLite header but does not begin with one, so its content is
  // refused, not its size.
  std::ofstream(dir / "state.sqlite") << std::string(4096, 'x');
  auto database = StateDatabase::open(dir.path());
  ASSERT_FALSE(database);
  EXPECT_EQ(database.error(), CoreError::storage("file is not a database"));
}

TEST(StateDatabaseTest, AFailedStatementLeavesTheConnectionUsable) {
  TempDir dir;
  auto database = open_ok(dir.path());
  ASSERT_TRUE(database);
  OtherConnection other(dir / "state.sqlite");
  // The trigger is part of the schema in the file, so it also acts on inserts made through the
  // database's own connection. It makes one chosen key fail inside SQLite with a known message,
  // while other keys pass.
  other.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON kv WHEN new.key = 'refused' "
      "BEGIN SELECT RAISE(ABORT, 'the test refuses this key'); END");
  auto refused = database->set("refused", "v");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::storage("the test refuses this key"));
  // A write and a read straight after the refusal show that the failed insert does not block later
  // operations on the same connection.
  EXPECT_TRUE(database->set("accepted", "v"));
  EXPECT_EQ(database->get("accepted").value(), std::optional<std::string>("v"));
  EXPECT_EQ(database->get("refused").value(), std::optional<std::string>());
}

TEST(StateDatabaseTest, ManyThreadsShareTheOneConnection) {
  TempDir dir;
  auto database = open_ok(dir.path());
  ASSERT_TRUE(database);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Even threads write to `kv` and odd ones to `secrets`: 4 threads times 50 keys gives the 200
  // expected in each table.
  for (int t = 0; t < 8; ++t) {
    // The number `t` is captured by value because the loop goes on changing it while the threads
    // run.
    threads.emplace_back([&, t] {
      StateFile secrets(database);
      for (int i = 0; i < 50; ++i) {
        auto key = fmt::format("t{}.{}", t, i);
        // Only the success of each call counts here. For even threads the key is not in `secrets`,
        // yet that get still succeeds, holding none.
        bool ok = (t % 2 == 0 ? database->set(key, key).has_value() : secrets.set(key, key).has_value()) &&
                  database->keys("t").has_value() && secrets.get(key).has_value();
        if (!ok) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(database->keys("t").value().size(), 200u);
  EXPECT_EQ(StateFile(database).keys("t").value().size(), 200u);
}

// ---- another connection holding the write lock ----

struct LockedWrite {
  Result<void> written;
  std::chrono::steady_clock::duration waited;
  // None means that the read succeeded and found no "k"; a failed read is turned into the text
  // "read failed", so the two cannot be confused.
  std::optional<std::string> read_while_locked;
};

// Writes "k" while a connection of its own, on a thread of its own, holds the write lock
// for `hold`.
LockedWrite write_while_locked(StateDatabase& database, const fs::path& file, std::chrono::milliseconds hold) {
  // Signals that the lock is really held. Without it the timed write could run first and succeed
  // at once.
  std::promise<void> taken;
  std::thread holder([&] {
    OtherConnection other(file);
    // IMMEDIATE takes the write lock at the BEGIN; a plain BEGIN would take none until the first
    // write, and this transaction makes no write.
    other.exec("BEGIN IMMEDIATE");
    taken.set_value();
    std::this_thread::sleep_for(hold);
    other.exec("COMMIT");
  });
  taken.get_future().wait();
  auto start = std::chrono::steady_clock::now();
  auto written = database.set("k", "v");
  auto waited = std::chrono::steady_clock::now() - start;
  // Reads go on in the write-ahead journal whoever holds the write lock.
  auto read = database.get("k");
  // The join comes after the read, so when the write gives up early the read still happens under
  // the lock. It also means that the lock is free once this function returns.
  holder.join();
  return {std::move(written), waited, read.value_or(std::optional<std::string>("read failed"))};
}

TEST(StateDatabaseBusyTest, AWriteWaitsForALockHeldTwoSeconds) {
  TempDir dir;
  auto database = open_ok(dir.path());
  ASSERT_TRUE(database);
  auto attempt = write_while_locked(*database, dir / "state.sqlite", 2s);
  EXPECT_TRUE(attempt.written) << attempt.written.error().to_string();
  // The lower bound lies a little under 2 s because the holder's sleep may begin before the clock
  // is started. The upper one stays below the 5 s timeout, so the write must have gone through
  // soon after the release.
  EXPECT_GE(attempt.waited, 1800ms);
  EXPECT_LT(attempt.waited, 4500ms);
  EXPECT_EQ(database->get("k").value(), std::optional<std::string>("v"));
}

TEST(StateDatabaseBusyTest, AWriteGivesUpAfterFiveSecondsOfALockHeldSix) {
  TempDir dir;
  auto database = open_ok(dir.path());
  ASSERT_TRUE(database);
  auto attempt = write_while_locked(*database, dir / "state.sqlite", 6s);
  ASSERT_FALSE(attempt.written);
  EXPECT_EQ(attempt.written.error(), CoreError::storage("database is locked"));
  // The timeout of 5 s runs out before the 6 s hold ends; a wait under 5.9 s shows that the write
  // gave up by itself and did not sit out the lock.
  EXPECT_GE(attempt.waited, 4900ms);
  EXPECT_LT(attempt.waited, 5900ms);
  // The read ran about 5 s into the 6 s hold, so it succeeded beside the held lock and saw nothing
  // of the refused write.
  EXPECT_EQ(attempt.read_while_locked, std::nullopt);
  // Once the other connection lets go, the same database writes again.
  EXPECT_TRUE(database->set("k", "v"));
}

}  // namespace
}  // namespace brivane_core
