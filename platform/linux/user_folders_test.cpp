/*
 * Tests the folder lookups by setting environment variables for the length of a scope. Each test
 * first shows a usable value being taken, then goes through unusable ones and expects the
 * fallback, or none for the runtime folder.
 */
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace brivane_platform {
namespace {

namespace fs = std::filesystem;

TEST(HomeDirectoryTest, TakesAnAbsoluteHomeElseTheAccountsFolder) {
  {
    testing::ScopedEnv home("HOME", "/somewhere/else");
    EXPECT_EQ(home_directory(), fs::path("/somewhere/else"));
  }
  // Kept outside the scope because the loop below compares against it; the account's real folder
  // differs from machine to machine.
  std::optional<fs::path> from_account;
  {
    testing::ScopedEnv home("HOME", std::nullopt);
    from_account = home_directory();
  }
  ASSERT_TRUE(from_account);
  EXPECT_TRUE(from_account->is_absolute());
  for (const char* unusable : {"", "relative/home"}) {
    SCOPED_TRACE(unusable);
    testing::ScopedEnv home("HOME", unusable);
    EXPECT_EQ(home_directory(), from_account);
  }
}

TEST(UserConfigHomeTest, TakesAnAbsoluteVariableElseDotConfigInHome) {
  // A fixed home makes the fallback predictable: /home/someone gives /home/someone/.config.
  testing::ScopedEnv home("HOME", "/home/someone");
  {
    testing::ScopedEnv config("XDG_CONFIG_HOME", "/elsewhere/config");
    EXPECT_EQ(user_config_home(), fs::path("/elsewhere/config"));
  }
  for (const char* unusable : {"", "relative/config"}) {
    SCOPED_TRACE(unusable);
    testing::ScopedEnv config("XDG_CONFIG_HOME", unusable);
    EXPECT_EQ(user_config_home(), fs::path("/home/someone/.config"));
  }
}

TEST(UserRuntimeDirectoryTest, OnlyAPrivateFolderOfThisUserCounts) {
  testing::TempDir top;
  const auto folder = top / "runtime";
  fs::create_directory(folder);
  // The mode of a new folder depends on the umask, so it is set to exactly 0700 here.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  {
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.string());
    EXPECT_EQ(user_runtime_directory(), folder);
  }
  // Mode 0711: others may only pass through the folder, and that alone must rule it out.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::replace);
  // In order: a folder with too wide a mode, a path that does not exist, a relative path and an
  // empty value.
  for (const std::string& unusable :
       {folder.string(), (top / "missing").string(), std::string("relative"), std::string()}) {
    SCOPED_TRACE(unusable);
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", unusable);
    EXPECT_EQ(user_runtime_directory(), std::nullopt);
  }
}

}  // namespace
}  // namespace brivane_platform
