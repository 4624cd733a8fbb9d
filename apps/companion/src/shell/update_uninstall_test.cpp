/*
 * Tests the removal of the install root twice: by calling remove_install_root_of on a root made
 * with the staging functions, and by running the real program with the removal hook's argument.
 * Both work inside a temporary folder.
 */
#include "apps/companion/src/shell/update_uninstall.h"

#include <gtest/gtest.h>

#include <fstream>

#include "apps/companion/src/shell/update_install.h"
#include "apps/companion/src/shell/updater_hooks.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"

namespace brivane_companion {
namespace {

namespace fs = std::filesystem;

TEST(UninstallStepTest, RemovesTheInstallRootOnlyOfAProgramInTheLayout) {
  brivane_platform::testing::TempDir folder;
  const auto root = folder / "root";
  ASSERT_TRUE(stage_release(root, "0.1.2", "program"));
  ASSERT_TRUE(apply_staged_release(root, "0.1.2"));
  // Staged but not applied, so the root holds a second release that must go as well.
  ASSERT_TRUE(stage_release(root, "0.1.3", "next"));

  // A program elsewhere (a build tree) removes nothing, not even beside it.
  std::ofstream(folder / "brivane_companion") << "dev";
  // Doing nothing counts as success, so the next line has to show that the root is still there.
  EXPECT_TRUE(remove_install_root_of(folder / "brivane_companion"));
  EXPECT_TRUE(fs::exists(root));

  EXPECT_TRUE(remove_install_root_of(installed_program(root, "0.1.2")));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(fs::exists(folder / "brivane_companion"));
}

TEST(UninstallStepTest, TheInstalledProgramRunsTheRemovalHookThenLeavesNoInstallRoot) {
  brivane_platform::testing::TempDir folder;
  const auto root = folder / "root";
  fs::create_directories(root / "0.1.2");
  fs::copy_file(BRIVANE_COMPANION_PROGRAM, root / "0.1.2" / "brivane_companion");
  // A relative target is resolved from the link's own folder, so this names root/0.1.2.
  fs::create_directory_symlink("0.1.2", root / "current");
  std::ofstream(root / "manifest.json") << "{\"current\":\"0.1.2\"}\n";
  fs::create_directories(folder / "home");
  // The data, config, home, temporary and runtime folders are all set to places inside the test's
  // folder, which keeps the run away from the real user's files.
  EXPECT_EQ(brivane_platform::testing::run_program(
                {(root / "current" / "brivane_companion").string(), std::string(kUninstallHookArgument)},
                {"XDG_DATA_HOME=" + (folder / "data").string(), "XDG_CONFIG_HOME=" + (folder / "config").string(),
                 "HOME=" + (folder / "home").string(), "CLAUDE_CONFIG_DIR=" + (folder / "home" / ".claude").string(),
                 "TMPDIR=" + folder.path().string(), "XDG_RUNTIME_DIR=" + folder.path().string()}),
            0);
  EXPECT_FALSE(fs::exists(root));
  // The hook ran as the release app and logged there.
  std::ifstream log(folder / "data" / "BRIVANE Companion" / "logs" / "companion.log");
  // The log lies in the data folder, outside the root, so it outlives the removal. The extra
  // parentheses keep this line from being read as a function declaration.
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Companion: being removed"), std::string::npos) << text;
}

}  // namespace
}  // namespace brivane_companion
