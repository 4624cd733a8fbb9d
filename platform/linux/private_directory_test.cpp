/*
 * Checks the creation functions on real folders below a temporary one, by the modes they leave and
 * the texts of their errors. The functions return an error code that is false on success, hence
 * ASSERT_FALSE around calls that should work. Giving a folder away needs the superuser and a
 * refused write needs an ordinary user, so no single run covers both cases.
 */
#include "platform/private_directory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/os_error.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"

namespace brivane_platform {
namespace {

namespace fs = std::filesystem;

// Includes the set-id and sticky bits, so a stray one fails the comparison too.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

TEST(PrivateDirectoryTest, CreatesEveryMissingFolderOwnerOnlyAndLeavesExistingParentsAlone) {
  testing::TempDir dir;
  fs::create_directory(dir / "shared");
  // 0750 differs from the 0700 of new folders, so a changed parent would show.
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

TEST(PrivateDirectoryTest, AnExistingFolderIsTightenedWhenItIsTheUsersAndRefusedWhenNot) {
  testing::TempDir dir;
  const auto state = dir / "state";
  fs::create_directory(state);
  // 0775, which has to come down to 0700.
  fs::permissions(state, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec);
  ASSERT_FALSE(create_private_directories(state));
  EXPECT_EQ(mode_of(state), fs::perms::owner_all);

  // Placed after the first half, so that every user runs the tightening checks.
  if (!testing::running_as_root()) GTEST_SKIP() << "only the superuser can give a folder to another user";
  const auto foreign = dir / "foreign";
  fs::create_directory(foreign);
  fs::permissions(foreign, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // An owner other than the caller is all that matters here.
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  auto error = create_private_directories(foreign);
  ASSERT_TRUE(error);
  EXPECT_EQ(os_error_text(error), "Operation not permitted (os error 1)");
  // The owner is checked before the mode is changed, so a refused folder stays as it was.
  EXPECT_EQ(mode_of(foreign), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST(PrivateDirectoryTest, APrivateFileIsCreatedOwnerOnlyWhateverTheUmask) {
  testing::TempDir dir;
  // The mask 0277 also takes the owner's write bit: 0600 would be created as 0400, and only the
  // later fchmod makes it 0600.
  for (const mode_t mask : {0000, 0022, 0277}) {
    SCOPED_TRACE(mask);
    const auto file = dir / fmt::format("file-{:o}", mask);
    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    const mode_t earlier = ::umask(mask);
    const auto error = create_private_file(file);
    ::umask(earlier);
    ASSERT_FALSE(error) << os_error_text(error);
    EXPECT_EQ(mode_of(file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(file), 0u);
  }
  // What exists stays as it is, links included.
  std::ofstream(dir / "kept") << "content";
  fs::permissions(dir / "kept", fs::perms(0640));
  EXPECT_FALSE(create_private_file(dir / "kept"));
  EXPECT_EQ(mode_of(dir / "kept"), fs::perms(0640));
  EXPECT_EQ(fs::file_size(dir / "kept"), 7u);
  fs::create_symlink(dir / "elsewhere", dir / "link");
  // The link points to nothing; opening through it would have created the target.
  EXPECT_FALSE(create_private_file(dir / "link"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(PrivateDirectoryTest, AFileInTheWayFailsWithTheSystemsText) {
  testing::TempDir dir;
  std::ofstream(dir / "taken") << "x";
  auto error = create_private_directories(dir / "taken");
  ASSERT_TRUE(error);
  EXPECT_EQ(os_error_text(error), "File exists (os error 17)");
  // The error is not that of a missing parent, so no parents are tried and it comes back
  // unchanged.
  error = create_private_directories(dir / "taken" / "below");
  ASSERT_TRUE(error);
  EXPECT_EQ(os_error_text(error), "Not a directory (os error 20)");
}

TEST(PrivateDirectoryTest, AFolderThatMayNotBeWrittenFailsWithPermissionDenied) {
  if (testing::running_as_root()) GTEST_SKIP() << "the superuser may write into any folder, so nothing is refused";
  testing::TempDir dir;
  fs::create_directory(dir / "closed");
  fs::permissions(dir / "closed", fs::perms::owner_read | fs::perms::owner_exec);
  // The first mkdir reports a missing parent; making that parent, `state`, is what is denied.
  auto error = create_private_directories(dir / "closed" / "state" / "x");
  // Reopened before the assertions, so a failure does not leave the folder closed.
  fs::permissions(dir / "closed", fs::perms::owner_all);
  ASSERT_TRUE(error);
  EXPECT_EQ(os_error_text(error), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace brivane_platform
