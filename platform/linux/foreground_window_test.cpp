/*
 * Checks the path lookup on the test's own process and on an id that cannot exist, and that
 * without a display no process is reported in front.
 */
#include "platform/foreground_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace brivane_platform {
namespace {

TEST(SystemForegroundWindow, ReadsAProcesssProgramFile) {
  auto window = system_foreground_window();
  auto own = window->program_path(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(own) << own.error().text;
  EXPECT_EQ(*own, std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(window->file_description(*own), std::nullopt);

  // Past the largest process id the kernel hands out.
  auto gone = window->program_path(4194305);
  ASSERT_FALSE(gone);
  // The process has no folder in /proc, so the failure comes before its program link is read.
  EXPECT_EQ(gone.error().step, ProcessPathFailure::Step::Open);
}

TEST(SystemForegroundWindow, WithoutADisplayNothingIsInFront) {
  // With a display the answer would depend on the desktop the test runs on.
  if (const char* display = std::getenv("DISPLAY"); display && *display) GTEST_SKIP() << "a display exists here";
  EXPECT_EQ(system_foreground_window()->foreground_process_id(), std::nullopt);
}

}  // namespace
}  // namespace brivane_platform
