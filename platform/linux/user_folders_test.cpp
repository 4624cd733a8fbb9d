#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"

namespace brivane_platform {
namespace {

namespace fs = std::filesystem;

TEST(HomeDirectoryTest, TakesAnAbsoluteHomeElseTheAccountsFolder) {
  {
    testing::ScopedEnv home("HOME", "/somewhere/else");
    EXPECT_EQ(home_directory(), fs::path("/somewhere/else"));
  }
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

}  // namespace
}  // namespace brivane_platform
