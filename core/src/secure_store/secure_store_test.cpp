// The secure store over a real state database: with a scripted data protection for its own
// logic and failures, and with the real per-user protection (its key file in a temporary
// data folder) for what lies on disk and what a second process reads.
#include "core/src/secure_store/secure_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/runtime/runtime.h"
#include "core/src/secure_store/protected_value.h"
#include "core/src/storage/other_connection_for_tests.h"
#include "platform/testing/child_process.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/scripted_data_protection.h"
#include "platform/testing/temp_dir.h"

namespace brivane_core {
namespace {

namespace fs = std::filesystem;
using brivane_log::Level;
using brivane_platform::testing::file_bytes;
using brivane_platform::testing::ScriptedDataProtection;
using brivane_platform::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view kStoreTarget = "brivane_core::secure_store";

constexpr std::string_view kAccessToken =
    "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJhY2NvdW50LTEiLCJleHAiOjE3MDAwMDAwMDB9.c2lnbmF0dXJlLWJ5dGVz";

runtime::Runtime::Options small_runtime() { return {.worker_threads = 1, .blocking_threads = 1}; }

class SecureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto database = StateDatabase::open(dir_.path());
    ASSERT_TRUE(database);
    database_ = *database;
    auto store = SecureStore::create("brivane-test", database_, protection_);
    ASSERT_TRUE(store);
    store_ = *store;
    logs_->clear();
  }

  template <typename T>
  T run(boost::asio::awaitable<T> task) {
    return runtime_.block_on(std::move(task));
  }
  std::optional<std::string> stored(const std::string& key) { return StateFile(database_).get(key).value(); }
  void refuse_in_table(const std::string& operation, const std::string& key) {
    testing::OtherConnection(dir_ / "state.sqlite")
        .exec(fmt::format("CREATE TRIGGER refuse_{0} BEFORE {0} ON secrets WHEN {1}.key = '{2}' "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                          operation, operation == "DELETE" ? "old" : "new", key));
  }

  TempDir dir_;
  runtime::Runtime runtime_{small_runtime()};
  brivane_log::ScopedLogCapture logs_;
  std::shared_ptr<ScriptedDataProtection> protection_ = std::make_shared<ScriptedDataProtection>();
  std::shared_ptr<StateDatabase> database_;
  std::shared_ptr<SecureStore> store_;
};

TEST_F(SecureStoreTest, AKeyNeverWrittenReadsAsNone) {
  EXPECT_EQ(run(store_->read("auth.a.accessToken")).value(), std::nullopt);
  EXPECT_THAT(logs_->lines_of(kStoreTarget), ElementsAre("DEBUG Secrets: auth.a.accessToken is not stored"));
}

TEST_F(SecureStoreTest, AWrittenValueIsStoredProtectedAndReadsBack) {
  ASSERT_TRUE(run(store_->write("auth.a.accessToken", std::string(kAccessToken))));
  auto raw = stored("auth.a.accessToken");
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->starts_with("!protected:")) << *raw;
  EXPECT_EQ(secure_store::protected_bytes_of(*raw),
            protection_->protect(kAccessToken, "12:brivane-testauth.a.accessToken").value());
  EXPECT_EQ(run(store_->read("auth.a.accessToken")).value(), kAccessToken);

  // Writing again replaces it in place.
  ASSERT_TRUE(run(store_->write("auth.a.accessToken", "second")));
  EXPECT_EQ(run(store_->read("auth.a.accessToken")).value(), "second");
  EXPECT_THAT(logs_->lines_of(kStoreTarget),
              ElementsAre("DEBUG Secrets: wrote auth.a.accessToken", "DEBUG Secrets: read auth.a.accessToken",
                          "DEBUG Secrets: wrote auth.a.accessToken", "DEBUG Secrets: read auth.a.accessToken"));
  EXPECT_FALSE(logs_->mentions(kAccessToken));
  EXPECT_FALSE(logs_->mentions("second"));
}

TEST_F(SecureStoreTest, AnEarlierVersionsUnprotectedValueReadsUnchangedUntilWrittenAgain) {
  ASSERT_TRUE(StateFile(database_).set("browser_sign_in.pending", "eyJzdGF0ZSI6IngifQ"));
  EXPECT_EQ(run(store_->read("browser_sign_in.pending")).value(), "eyJzdGF0ZSI6IngifQ");
  EXPECT_EQ(protection_->unprotect_calls(), 0);

  ASSERT_TRUE(run(store_->write("browser_sign_in.pending", "eyJzdGF0ZSI6InkifQ")));
  auto raw = stored("browser_sign_in.pending");
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, secure_store::stored_form(
                      protection_->protect("eyJzdGF0ZSI6InkifQ", "12:brivane-testbrowser_sign_in.pending").value()));
  EXPECT_EQ(run(store_->read("browser_sign_in.pending")).value(), "eyJzdGF0ZSI6InkifQ");
}

TEST_F(SecureStoreTest, AValueThatCannotBeUnprotectedFailsTheReadAndStaysStored) {
  ScriptedDataProtection other_user("someone-else");
  const std::string theirs =
      secure_store::stored_form(other_user.protect(kAccessToken, "12:brivane-testauth.a.accessToken").value());
  ASSERT_TRUE(StateFile(database_).set("auth.a.accessToken", theirs));
  ASSERT_TRUE(StateFile(database_).set("device.a.d.blSecret", "!protected:not base64"));

  auto read = run(store_->read("auth.a.accessToken"));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(),
            CoreError::storage("the value cannot be unprotected: the value was protected for another user"));
  auto damaged = run(store_->read("device.a.d.blSecret"));
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), CoreError::storage("the value cannot be unprotected: it is not in Base64"));

  EXPECT_EQ(stored("auth.a.accessToken"), theirs);
  EXPECT_THAT(logs_->lines_of(kStoreTarget),
              ElementsAre("INFO Secrets: reading auth.a.accessToken failed: storage error (the value cannot be "
                          "unprotected: the value was protected for another user)",
                          "INFO Secrets: reading device.a.d.blSecret failed: storage error (the value cannot be "
                          "unprotected: it is not in Base64)"));
}

TEST_F(SecureStoreTest, AProtectedValueMovedToAnotherKeyOrStoreDoesNotOpenThere) {
  // Sealed under the real data protection, whose bytes carry what they were sealed for.
  auto real = brivane_platform::user_data_protection(
      {.service = "brivane-test", .data_home = dir_ / "data", .use_secret_service = false});
  auto store = SecureStore::create("brivane-test", database_, real).value();
  ASSERT_TRUE(run(store->write("auth.a.accessToken", "access")));
  ASSERT_TRUE(run(store->write("auth.a.refreshToken", "refresh")));

  // The two values swapped between their keys: each read fails rather than giving the other.
  const auto access = stored("auth.a.accessToken").value();
  const auto refresh = stored("auth.a.refreshToken").value();
  ASSERT_TRUE(StateFile(database_).set("auth.a.accessToken", refresh));
  ASSERT_TRUE(StateFile(database_).set("auth.a.refreshToken", access));
  for (const char* key : {"auth.a.accessToken", "auth.a.refreshToken"}) {
    auto read = run(store->read(key));
    ASSERT_FALSE(read) << key << " read as " << read->value_or("(none)");
    EXPECT_EQ(read.error(), CoreError::storage("the value cannot be unprotected: the value was protected under "
                                               "another key or for another place, or has been changed"));
  }

  // Put back, they read; another store's service under the same key does not open them.
  ASSERT_TRUE(StateFile(database_).set("auth.a.accessToken", access));
  EXPECT_EQ(run(store->read("auth.a.accessToken")).value(), "access");
  auto other = SecureStore::create("brivane-other", database_, real).value();
  EXPECT_FALSE(run(other->read("auth.a.accessToken")));
}

TEST_F(SecureStoreTest, FailuresOfProtectionAndOfTheTableAreLoggedAndReturned) {
  protection_->fail_next_protect("no key");
  auto unprotected = run(store_->write("auth.a.accessToken", "v"));
  ASSERT_FALSE(unprotected);
  EXPECT_EQ(unprotected.error(), CoreError::storage("the value cannot be protected: no key"));
  EXPECT_EQ(stored("auth.a.accessToken"), std::nullopt);

  refuse_in_table("INSERT", "auth.a.refreshToken");
  auto refused = run(store_->write("auth.a.refreshToken", "v"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::storage("refused"));

  testing::OtherConnection(dir_ / "state.sqlite").exec("DROP TABLE secrets");
  auto no_table = run(store_->read("auth.a.refreshToken"));
  ASSERT_FALSE(no_table);
  EXPECT_EQ(no_table.error(), CoreError::storage("no such table: secrets"));
  EXPECT_THAT(logs_->lines_of(kStoreTarget),
              ElementsAre("INFO Secrets: writing auth.a.accessToken failed: storage error (the value cannot be "
                          "protected: no key)",
                          "INFO Secrets: writing auth.a.refreshToken failed: storage error (refused)",
                          "INFO Secrets: reading auth.a.refreshToken failed: storage error (no such table: secrets)"));
}

TEST_F(SecureStoreTest, DeletingAKeyThatIsNotStoredSucceeds) {
  ASSERT_TRUE(run(store_->write("device.a.d.blSecret", "s")));
  EXPECT_TRUE(run(store_->delete_key("device.a.d.blSecret")));
  EXPECT_TRUE(run(store_->delete_key("device.a.d.blSecret")));
  EXPECT_EQ(stored("device.a.d.blSecret"), std::nullopt);
  EXPECT_THAT(logs_->lines_of(kStoreTarget),
              ElementsAre("DEBUG Secrets: wrote device.a.d.blSecret", "DEBUG Secrets: deleted device.a.d.blSecret",
                          "DEBUG Secrets: deleted device.a.d.blSecret"));
}

TEST_F(SecureStoreTest, DeletePrefixTakesOneAccountsKeysOnly) {
  for (const char* key : {"auth.a.accessToken", "auth.a.refreshToken", "auth.b.accessToken", "auth.ab.accessToken",
                          "auth_a.x", "Auth.a.x"}) {
    ASSERT_TRUE(run(store_->write(key, "v")));
  }
  logs_->clear();
  ASSERT_TRUE(run(store_->delete_prefix("auth.a.")));
  EXPECT_THAT(StateFile(database_).keys("").value(),
              ::testing::UnorderedElementsAre("auth.b.accessToken", "auth.ab.accessToken", "auth_a.x", "Auth.a.x"));
  EXPECT_THAT(logs_->lines_of(kStoreTarget),
              ElementsAre("DEBUG Secrets: deleting the 2 keys under auth.a.",
                          "DEBUG Secrets: deleted auth.a.accessToken", "DEBUG Secrets: deleted auth.a.refreshToken"));

  logs_->clear();
  ASSERT_TRUE(run(store_->delete_prefix("pairing.")));
  EXPECT_THAT(logs_->lines_of(kStoreTarget), ElementsAre("DEBUG Secrets: deleting the 0 keys under pairing."));
}

TEST_F(SecureStoreTest, DeletePrefixStopsAtTheFirstFailedDeletion) {
  for (const char* key : {"auth.a.1", "auth.a.2", "auth.a.3"}) ASSERT_TRUE(run(store_->write(key, "v")));
  refuse_in_table("DELETE", "auth.a.2");
  logs_->clear();

  auto result = run(store_->delete_prefix("auth.a."));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), CoreError::storage("refused"));
  EXPECT_THAT(StateFile(database_).keys("").value(), ElementsAre("auth.a.2", "auth.a.3"));
  EXPECT_THAT(logs_->lines_of(kStoreTarget),
              ElementsAre("DEBUG Secrets: deleting the 3 keys under auth.a.", "DEBUG Secrets: deleted auth.a.1",
                          "INFO Secrets: deleting auth.a.2 failed: storage error (refused)"));
}

TEST_F(SecureStoreTest, AFailedListingReturnsAtOnceWithoutALogLine) {
  testing::OtherConnection(dir_ / "state.sqlite").exec("DROP TABLE secrets");
  auto result = run(store_->delete_prefix("auth."));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), CoreError::storage("no such table: secrets"));
  EXPECT_THAT(logs_->lines_of(kStoreTarget), IsEmpty());
}

TEST(SecureStoreCreateTest, AnEmptyServiceNameIsRefused) {
  TempDir dir;
  auto database = StateDatabase::open(dir.path());
  ASSERT_TRUE(database);
  auto store = SecureStore::create("", *database, std::make_shared<ScriptedDataProtection>());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), CoreError::invalid_request("secure_store_service is empty"));
}

// ---- with the real per-user protection ----

std::shared_ptr<brivane_platform::DataProtection> key_file_protection(const fs::path& data_home) {
  return brivane_platform::user_data_protection(
      {.service = "brivane-test", .data_home = data_home, .use_secret_service = false});
}

std::shared_ptr<SecureStore> real_store(const fs::path& state, const fs::path& data_home) {
  auto database = StateDatabase::open(state);
  EXPECT_TRUE(database);
  if (!database) return nullptr;
  auto store = SecureStore::create("brivane-test", *database, key_file_protection(data_home));
  EXPECT_TRUE(store);
  return store ? *store : nullptr;
}

TEST(SecureStoreAtRestTest, TheTokensBytesAreNowhereInTheDatabaseFiles) {
  TempDir dir;
  runtime::Runtime runtime(small_runtime());
  const auto state = dir / "state";
  {
    auto store = real_store(state, dir / "data");
    ASSERT_TRUE(store);
    ASSERT_TRUE(runtime.block_on(store->write("auth.a.accessToken", std::string(kAccessToken))));
    ASSERT_TRUE(runtime.block_on(store->write("auth.a.refreshToken", "refresh-token-bytes-0123456789")));

    // While the database is open the rows sit in the write-ahead journal.
    const auto wal = file_bytes(state / "state.sqlite-wal");
    ASSERT_NE(wal.find("auth.a.accessToken"), std::string::npos) << "the journal holds the rows";
    ASSERT_NE(wal.find("!protected:"), std::string::npos);
    EXPECT_EQ(wal.find(kAccessToken), std::string::npos);
    EXPECT_EQ(wal.find("refresh-token-bytes"), std::string::npos);
    EXPECT_EQ(runtime.block_on(store->read("auth.a.accessToken")).value(), kAccessToken);
  }
  // Closed, the journal is folded into the database file.
  const auto main_file = file_bytes(state / "state.sqlite");
  ASSERT_NE(main_file.find("!protected:"), std::string::npos);
  EXPECT_EQ(main_file.find(kAccessToken), std::string::npos);
  EXPECT_EQ(main_file.find("refresh-token-bytes"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(state)) {
    EXPECT_EQ(file_bytes(entry.path()).find(kAccessToken), std::string::npos) << entry.path();
  }

  // The key file is the owner's alone, in a folder that is the owner's alone.
  const auto key_file = dir / "data" / "brivane-test" / "user.key";
  EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(key_file.parent_path()).permissions() & fs::perms::mask, fs::perms::owner_all);
}

TEST(SecureStoreAtRestTest, AValueProtectedUnderAnotherKeyFailsWithAStorageError) {
  TempDir dir;
  runtime::Runtime runtime(small_runtime());
  auto mine = real_store(dir / "state", dir / "my-data");
  auto theirs = real_store(dir / "state", dir / "their-data");
  ASSERT_TRUE(mine && theirs);
  ASSERT_TRUE(runtime.block_on(theirs->write("auth.a.accessToken", std::string(kAccessToken))));

  auto read = runtime.block_on(mine->read("auth.a.accessToken"));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), CoreError::storage("the value cannot be unprotected: the value was protected under "
                                             "another key or for another place, or has been changed"));
  EXPECT_EQ(runtime.block_on(theirs->read("auth.a.accessToken")).value(), kAccessToken);
}

constexpr const char* kSecondProcessFolder = "BRIVANE_TEST_SECURE_STORE_FOLDER";

TEST(SecureStoreAtRestTest, ASecondProcessOfTheSameUserReadsTheSameValues) {
  TempDir dir;
  runtime::Runtime runtime(small_runtime());
  auto store = real_store(dir / "state", dir / "data");
  ASSERT_TRUE(store);
  ASSERT_TRUE(runtime.block_on(store->write("auth.a.accessToken", std::string(kAccessToken))));

  // The database stays open here while the other process reads and writes it.
  int code = brivane_platform::testing::run_program(
      {brivane_platform::testing::this_program(), "--gtest_filter=SecureStoreSecondProcess.*"},
      {fmt::format("{}={}", kSecondProcessFolder, dir.path().native())});
  ASSERT_EQ(code, 0) << "the second process failed (its output is above)";
  EXPECT_EQ(runtime.block_on(store->read("auth.a.refreshToken")).value(), "written by the second process");
}

TEST(SecureStoreSecondProcess, ReadsWhatTheFirstWroteAndWritesBack) {
  const char* folder = std::getenv(kSecondProcessFolder);
  if (folder == nullptr) {
    GTEST_SKIP() << "runs only as the second process of "
                    "SecureStoreAtRestTest.ASecondProcessOfTheSameUserReadsTheSameValues";
  }
  runtime::Runtime runtime(small_runtime());
  auto store = real_store(fs::path(folder) / "state", fs::path(folder) / "data");
  ASSERT_TRUE(store);
  EXPECT_EQ(runtime.block_on(store->read("auth.a.accessToken")).value(), kAccessToken);
  EXPECT_TRUE(runtime.block_on(store->write("auth.a.refreshToken", "written by the second process")));
}

}  // namespace
}  // namespace brivane_core
