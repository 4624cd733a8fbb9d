#include "platform/private_directory.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/os_error.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"

namespace brivane_platform {
namespace {

namespace fs = std::filesystem;

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

TEST(PrivateDirectoryTest, CreatesEveryMissingFolderOwnerOnlyAndLeavesExistingOnesAlone) {
  testing::TempDir dir;
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const auto deep = dir / "shared" / "a" / "b" / "c";

  ASSERT_FALSE(create_private_directories(deep));

  EXPECT_EQ(mode_of(dir / "shared"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  for (const auto& made : {dir / "shared" / "a", dir / "shared" / "a" / "b", deep}) {
    EXPECT_EQ(mode_of(made), fs::perms::owner_all) << made;
  }
  // Existing folders are fine the second time.
  EXPECT_FALSE(create_private_directories(deep));
}

TEST(PrivateDirectoryTest, AFileInTheWayFailsWithTheSystemsText) {
  testing::TempDir dir;
  std::ofstream(dir / "taken") << "x";
  auto error = create_private_directories(dir / "taken");
  ASSERT_TRUE(error);
  EXPECT_EQ(os_error_text(error), "File exists (os error 17)");
  error = create_private_directories(dir / "taken" / "below");
  ASSERT_TRUE(error);
  EXPECT_EQ(os_error_text(error), "Not a directory (os error 20)");
}

TEST(PrivateDirectoryTest, AFolderThatMayNotBeWrittenFailsWithPermissionDenied) {
  if (testing::running_as_root()) GTEST_SKIP() << "the superuser may write into any folder, so nothing is refused";
  testing::TempDir dir;
  fs::create_directory(dir / "closed");
  fs::permissions(dir / "closed", fs::perms::owner_read | fs::perms::owner_exec);
  auto error = create_private_directories(dir / "closed" / "state" / "x");
  fs::permissions(dir / "closed", fs::perms::owner_all);
  ASSERT_TRUE(error);
  EXPECT_EQ(os_error_text(error), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace brivane_platform
