#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/data_protection.h"
#include "platform/linux/aes_gcm.h"
#include "platform/linux/key_file.h"
#include "platform/linux/secret_service_vault.h"
#include "platform/linux/user_key.h"
#include "platform/testing/child_process.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace brivane_platform {
namespace {

namespace fs = std::filesystem;
using linux_backend::UserKey;
using linux_backend::VaultAnswer;

constexpr std::string_view kPlace = "3:svcauth.42.accessToken";
constexpr std::string_view kToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1c2VyLTEifQ.c2lnbmF0dXJl";

std::shared_ptr<DataProtection> key_file_protection(const fs::path& data_home, std::string service = "svc") {
  return user_data_protection({.service = std::move(service), .data_home = data_home, .use_secret_service = false});
}

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

TEST(DataProtectionTest, SealsUnderTheKeyFileAndOpensAgainInAFreshInstance) {
  testing::TempDir dir;
  auto first = key_file_protection(dir.path());
  auto sealed = first->protect(kToken, kPlace);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(sealed->find(kToken), std::string::npos);
  // A fresh nonce each time: the same value never seals to the same bytes.
  EXPECT_NE(*first->protect(kToken, kPlace), *sealed);

  const auto folder = dir / "svc";
  EXPECT_EQ(mode_of(folder), fs::perms::owner_all);
  EXPECT_EQ(mode_of(folder / "user.key"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::file_size(folder / "user.key"), linux_backend::kUserKeySize);

  auto again = key_file_protection(dir.path())->unprotect(*sealed, kPlace);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, kToken);
  EXPECT_EQ(*first->unprotect(*first->protect("", kPlace), kPlace), "");
}

TEST(DataProtectionTest, RefusesAnotherKeysValueAChangedValueAndOtherBytes) {
  testing::TempDir dir;
  auto mine = key_file_protection(dir / "me");
  auto theirs = key_file_protection(dir / "someone-else");
  auto sealed = theirs->protect(kToken, kPlace);
  ASSERT_TRUE(sealed);

  auto other_key = mine->unprotect(*sealed, kPlace);
  ASSERT_FALSE(other_key);
  EXPECT_EQ(other_key.error(), "the value was protected under another key or for another place, or has been changed");

  auto changed = *sealed;
  changed[changed.size() / 2] ^= 0x01;
  EXPECT_FALSE(theirs->unprotect(changed, kPlace));
  // Sealed for one place, it opens in no other.
  EXPECT_EQ(theirs->unprotect(*sealed, kPlace), kToken);
  EXPECT_EQ(theirs->unprotect(*sealed, "3:svcauth.42.refreshToken").error(),
            "the value was protected under another key or for another place, or has been changed");
  EXPECT_FALSE(theirs->unprotect(*sealed, ""));
  EXPECT_EQ(theirs->unprotect("short", kPlace).error(), "the value is not in the protected form");
  EXPECT_EQ(theirs->unprotect(std::string(40, '\x02'), kPlace).error(), "the value is not in the protected form");
}

TEST(DataProtectionTest, ProcessesRacingForTheFirstKeyAgreeOnOne) {
  testing::TempDir dir;
  constexpr int kRacers = 8;
  std::vector<std::string> sealed(kRacers);
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i) {
    racers.emplace_back([&, i] {
      // Each racer is its own instance, as a separate process would be.
      auto result = key_file_protection(dir.path())->protect(fmt::format("value {}", i), kPlace);
      if (result) sealed[i] = *result;
    });
  }
  for (auto& racer : racers) racer.join();
  auto reader = key_file_protection(dir.path());
  for (int i = 0; i < kRacers; ++i) {
    auto opened = reader->unprotect(sealed[i], kPlace);
    ASSERT_TRUE(opened) << i << ": " << opened.error();
    EXPECT_EQ(*opened, fmt::format("value {}", i));
  }
}

TEST(DataProtectionTest, ADamagedKeyFileFailsAndIsNotReplaced) {
  testing::TempDir dir;
  fs::create_directories(dir / "svc");
  std::ofstream(dir / "svc" / "user.key") << "short";
  auto result = key_file_protection(dir.path())->protect(kToken, kPlace);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), fmt::format("the key file {} is damaged", (dir / "svc" / "user.key").native()));
  EXPECT_EQ(testing::file_bytes(dir / "svc" / "user.key"), "short");

  fs::remove(dir / "svc" / "user.key");
  fs::create_symlink("/dev/null", dir / "svc" / "user.key");
  EXPECT_FALSE(key_file_protection(dir.path())->protect(kToken, kPlace));
}

TEST(DataProtectionTest, AServiceNameThatIsNotOneFolderNameFails) {
  testing::TempDir dir;
  for (std::string service : {"", "..", "a/../../b"}) {
    auto result = key_file_protection(dir.path(), service)->protect(kToken, kPlace);
    ASSERT_FALSE(result) << service;
    EXPECT_EQ(result.error(), fmt::format("the service name \"{}\" cannot name a key folder", service));
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// ---- where the key is found ----

class ScriptedVault final : public linux_backend::KeyVault {
 public:
  VaultAnswer answer;
  bool store_fails = false;
  std::optional<UserKey> stored;

  VaultAnswer look_up() override { return answer; }
  std::expected<void, std::string> store(const UserKey& key) override {
    if (store_fails) return std::unexpected(std::string("refused"));
    stored = key;
    return {};
  }
};

UserKey key_of(unsigned char fill) {
  UserKey key;
  key.fill(fill);
  return key;
}

TEST(UserKeyTest, TheSecretServicesKeyWinsAndNoKeyFileIsMade) {
  testing::TempDir dir;
  ScriptedVault vault;
  vault.answer = {VaultAnswer::Outcome::Found, key_of(7), false};
  auto key = linux_backend::resolve_user_key(&vault, dir / "svc");
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, key_of(7));
  EXPECT_FALSE(fs::exists(dir / "svc" / "user.key"));
  EXPECT_FALSE(vault.stored);
}

TEST(UserKeyTest, ALockedKeyInTheSecretServiceFailsRatherThanMakingASecondKey) {
  testing::TempDir dir;
  ScriptedVault vault;
  vault.answer = {VaultAnswer::Outcome::Locked, {}, false};
  auto key = linux_backend::resolve_user_key(&vault, dir / "svc");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "the Secret Service keeps the key locked");
  EXPECT_FALSE(fs::exists(dir / "svc" / "user.key"));
}

TEST(UserKeyTest, AnEmptySecretServiceGetsANewKeyOrTheKeyFilesKey) {
  testing::TempDir dir;
  ScriptedVault vault;
  vault.answer = {VaultAnswer::Outcome::Missing, {}, true};
  auto fresh = linux_backend::resolve_user_key(&vault, dir / "fresh");
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(vault.stored);
  EXPECT_EQ(*vault.stored, *fresh);
  EXPECT_FALSE(fs::exists(dir / "fresh" / "user.key"));

  // A key file from a time without Secret Service moves into it, so its values stay readable.
  auto from_file = linux_backend::load_or_create_key_file(dir / "moved" / "user.key");
  ASSERT_FALSE(from_file) << "the folder does not exist yet";
  fs::create_directories(dir / "moved");
  from_file = linux_backend::load_or_create_key_file(dir / "moved" / "user.key");
  ASSERT_TRUE(from_file);
  vault.stored.reset();
  auto moved = linux_backend::resolve_user_key(&vault, dir / "moved");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, *from_file);
  EXPECT_EQ(vault.stored, *from_file);
  EXPECT_FALSE(fs::exists(dir / "moved" / "user.key"));
}

TEST(UserKeyTest, TheKeyFileServesWhenTheSecretServiceCannotKeepAKey) {
  struct Case {
    const char* name;
    VaultAnswer answer;
    bool store_fails;
  };
  const Case cases[] = {
      {"no answer", {VaultAnswer::Outcome::NoAnswer, {}, false}, false},
      {"only a locked collection", {VaultAnswer::Outcome::Missing, {}, false}, false},
      {"the store fails", {VaultAnswer::Outcome::Missing, {}, true}, true},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    ScriptedVault vault;
    vault.answer = c.answer;
    vault.store_fails = c.store_fails;
    auto key = linux_backend::resolve_user_key(&vault, dir / "svc");
    ASSERT_TRUE(key) << c.name;
    auto on_disk = linux_backend::read_key_file(dir / "svc" / "user.key");
    ASSERT_TRUE(on_disk && *on_disk) << c.name;
    EXPECT_EQ(**on_disk, *key) << c.name;
    // And the next search finds the same file.
    EXPECT_EQ(*linux_backend::resolve_user_key(&vault, dir / "svc"), *key) << c.name;
  }
}

TEST(UserKeyTest, OnceTheKeyLivesInTheSecretServiceASilentOneIsAnErrorNotANewKey) {
  for (const bool stored_here : {true, false}) {
    SCOPED_TRACE(stored_here ? "stored by this search" : "found there");
    testing::TempDir dir;
    ScriptedVault vault;
    vault.answer = stored_here ? VaultAnswer{VaultAnswer::Outcome::Missing, {}, true}
                               : VaultAnswer{VaultAnswer::Outcome::Found, key_of(7), false};
    auto first = linux_backend::resolve_user_key(&vault, dir / "svc");
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(fs::exists(dir / "svc" / linux_backend::kKeyMarkerName));

    // At a later start it does not answer (not running yet, a failed search), holds the key
    // out of reach, or cannot take one: each is an error, and no key file appears.
    struct Case {
      const char* name;
      VaultAnswer answer;
      bool store_fails;
    };
    const Case silent[] = {
        {"no answer", {VaultAnswer::Outcome::NoAnswer, {}, false}, false},
        {"only a locked collection", {VaultAnswer::Outcome::Missing, {}, false}, false},
        {"the store fails", {VaultAnswer::Outcome::Missing, {}, true}, true},
    };
    for (const auto& c : silent) {
      vault.answer = c.answer;
      vault.store_fails = c.store_fails;
      auto key = linux_backend::resolve_user_key(&vault, dir / "svc");
      ASSERT_FALSE(key) << c.name;
      EXPECT_EQ(key.error(), "the Secret Service keeps the key but cannot give it now") << c.name;
      EXPECT_FALSE(fs::exists(dir / "svc" / "user.key")) << c.name;
    }
    auto without_vault = linux_backend::resolve_user_key(nullptr, dir / "svc");
    EXPECT_FALSE(without_vault);

    // Answering again, it gives the same key.
    vault.answer = {VaultAnswer::Outcome::Found, *first, false};
    vault.store_fails = false;
    EXPECT_EQ(linux_backend::resolve_user_key(&vault, dir / "svc"), *first);
  }
}

// ---- the Secret Service, in a private session bus with gnome-keyring ----

constexpr const char* kInPrivateSession = "BRIVANE_TEST_PRIVATE_SECRET_SERVICE";
constexpr int kNoSecretService = 77;

TEST(DataProtectionSecretServiceTest, KeepsTheKeyInAPrivateSecretService) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    if (!testing::find_on_path(tool)) {
      GTEST_SKIP() << tool << " is not installed, so no private Secret Service can run here";
    }
  }
  testing::TempDir dir;
  fs::create_directories(dir / "home" / ".local" / "share");
  fs::create_directory(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all);
  // gnome-keyring makes a login keyring with an empty password from the empty line it reads.
  const std::string script =
      "printf '\\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77; "
      "exec \"$1\" --gtest_filter='PrivateSecretService.*'";
  int code = testing::run_program(
      {"dbus-run-session", "--", "sh", "-c", script, "sh", testing::this_program()},
      {"HOME=" + (dir / "home").native(), "XDG_DATA_HOME=" + (dir / "home" / ".local" / "share").native(),
       "XDG_RUNTIME_DIR=" + (dir / "runtime").native(), "DISPLAY=", std::string(kInPrivateSession) + "=1"});
  if (code == kNoSecretService) GTEST_SKIP() << "gnome-keyring did not answer in a private session bus";
  EXPECT_EQ(code, 0) << "the tests inside the private session failed (their output is above)";
}

void require_private_session() {
  const char* flag = std::getenv(kInPrivateSession);
  if (flag == nullptr || std::string_view(flag) != "1") {
    GTEST_SKIP() << "runs only inside the private session that "
                    "DataProtectionSecretServiceTest.KeepsTheKeyInAPrivateSecretService starts";
  }
  if (linux_backend::secret_service_vault("probe")->look_up().outcome == VaultAnswer::Outcome::NoAnswer) {
    std::exit(kNoSecretService);  // NOLINT(concurrency-mt-unsafe): the test's own process, ending
  }
}

fs::path private_data_home() { return fs::path(std::getenv("XDG_DATA_HOME")) / "app"; }

TEST(PrivateSecretService, TheKeyLivesInTheSecretServiceAndNotOnDisk) {
  require_private_session();
  if (IsSkipped()) return;
  const auto home = private_data_home();
  auto protection = user_data_protection({.service = "svc-keyring", .data_home = home});
  auto sealed = protection->protect(kToken, kPlace);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_FALSE(fs::exists(home / "svc-keyring" / "user.key"));
  auto answer = linux_backend::secret_service_vault("svc-keyring")->look_up();
  ASSERT_EQ(answer.outcome, VaultAnswer::Outcome::Found);
  EXPECT_EQ(*linux_backend::open_sealed(answer.key, *sealed, kPlace), kToken);

  auto fresh = user_data_protection({.service = "svc-keyring", .data_home = home});
  EXPECT_EQ(*fresh->unprotect(*sealed, kPlace), kToken);
  // Another service name is another key.
  auto other = user_data_protection({.service = "svc-other", .data_home = home});
  EXPECT_FALSE(other->unprotect(*sealed, kPlace));
  EXPECT_TRUE(linux_backend::remove_secret_service_key("svc-keyring"));
  EXPECT_EQ(linux_backend::secret_service_vault("svc-keyring")->look_up().outcome, VaultAnswer::Outcome::Missing);
}

TEST(PrivateSecretService, AKeyFileFromBeforeMovesIntoTheSecretService) {
  require_private_session();
  if (IsSkipped()) return;
  const auto home = private_data_home();
  auto sealed = key_file_protection(home, "svc-moved")->protect(kToken, kPlace);
  ASSERT_TRUE(sealed);
  ASSERT_TRUE(fs::exists(home / "svc-moved" / "user.key"));

  auto protection = user_data_protection({.service = "svc-moved", .data_home = home});
  auto opened = protection->unprotect(*sealed, kPlace);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, kToken);
  EXPECT_FALSE(fs::exists(home / "svc-moved" / "user.key"));
  EXPECT_EQ(linux_backend::secret_service_vault("svc-moved")->look_up().outcome, VaultAnswer::Outcome::Found);
}

}  // namespace
}  // namespace brivane_platform
