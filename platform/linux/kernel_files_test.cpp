/*
 * Checks KernelFile and KernelDirectory against real files in a temporary folder and against
 * procfs. Most tests keep one reader open while the file or folder behind it changes, then expect
 * the next reading to match what is at the path now. The order of the steps matters, because a
 * first reading is what leaves an open descriptor and a used buffer for the next one to deal with.
 */
#include "platform/linux/kernel_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/testing/text_files.h"

namespace brivane_platform::linux_backend {
namespace {

using brivane_platform::testing::TempDir;
using brivane_platform::testing::write_text_file;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

std::vector<std::string> listed(KernelDirectory& folder) {
  auto names = folder.list();
  EXPECT_TRUE(names.has_value()) << (names ? 0 : names.error());
  if (!names) return {};
  // Copies the names into strings, since the views last just until the folder's next listing.
  return {names->begin(), names->end()};
}

TEST(KernelFileTest, EachReadGivesTheFileAsItIsNow) {
  TempDir dir;
  const auto path = dir / "value";
  write_text_file(path, "12\n");
  KernelFile file(path, kAttributeLimit);
  EXPECT_EQ(file.u64_attribute(), 12u);

  // Replaced by a new file at the path, as a writer that renames into place does.
  write_text_file(dir / "next", "345\n");
  // The rename takes away the old file's link while the reader still has it open, so the next
  // reading has to notice and open the path again.
  std::filesystem::rename(dir / "next", path);
  EXPECT_EQ(file.u64_attribute(), 345u);

  // Rewritten in place, shorter than before: no tail of the old text.
  write_text_file(path, "7");
  // The buffer still has the bytes of "345\n" behind the new "7"; the length of the view must
  // leave them out.
  EXPECT_EQ(file.attribute(), "7");

  std::filesystem::remove(path);
  // This failure leaves the reader without a descriptor, and the reading below must open the new
  // file by itself.
  EXPECT_EQ(file.read().error(), ENOENT);
  write_text_file(path, "8\n");
  EXPECT_EQ(file.u64_attribute(), 8u);
}

TEST(KernelFileTest, ATextLongerThanItsLimitIsRefusedAndOneThatFitsIsWhole) {
  TempDir dir;
  const std::string text(10000, 'x');
  write_text_file(dir / "table", text);
  // One byte too small: the buffer grows from 4096 to 8192 to 10000 bytes, and the text fills it.
  KernelFile bounded(dir / "table", 9999);
  EXPECT_EQ(bounded.read().error(), EFBIG);
  KernelFile roomy(dir / "table", 10000);
  ASSERT_TRUE(roomy.read().has_value());
  // Reads a second time through the same descriptor, which must start from offset 0 again.
  EXPECT_EQ(*roomy.read(), text);
}

TEST(KernelFileTest, AProcTableIsReadWholeAgainAndAgain) {
  KernelFile stat("/proc/self/stat");
  for (int i = 0; i < 3; ++i) {
    auto text = stat.read();
    ASSERT_TRUE(text.has_value()) << text.error();
    // Asked after the read, as the kind of file is learnt when it opens.
    EXPECT_TRUE(stat.kernel_backed());
    EXPECT_EQ(text->back(), '\n');
    EXPECT_THAT(std::string(*text), ::testing::HasSubstr(") "));
  }
}

TEST(KernelDirectoryTest, EachListingGivesTheEntriesAsTheyAreNow) {
  TempDir dir;
  write_text_file(dir / "a", "");
  write_text_file(dir / "b", "");
  KernelDirectory folder(dir.path());
  EXPECT_THAT(listed(folder), UnorderedElementsAre("a", "b"));

  // The folder itself stays, so the open descriptor is still good and rewinding it must be enough
  // to show the change.
  std::filesystem::remove(dir / "a");
  write_text_file(dir / "c", "");
  EXPECT_THAT(listed(folder), UnorderedElementsAre("b", "c"));
}

TEST(KernelDirectoryTest, AFolderRemovedAndMadeAgainIsOpenedAgain) {
  TempDir dir;
  const auto path = dir / "supplies";
  write_text_file(path / "BAT0", "");
  KernelDirectory folder(path);
  EXPECT_THAT(listed(folder), UnorderedElementsAre("BAT0"));

  std::filesystem::remove_all(path);
  // The held descriptor outlives the folder; the error shows that the path was tried again.
  EXPECT_EQ(folder.list().error(), ENOENT);
  write_text_file(path / "AC", "");
  EXPECT_THAT(listed(folder), UnorderedElementsAre("AC"));
}

TEST(KernelDirectoryTest, AListingLargerThanOneBufferIsWhole) {
  TempDir dir;
  std::vector<std::string> names;
  // Far more than the first buffer of entries holds.
  for (int i = 0; i < 700; ++i) {
    names.push_back(std::string(80, 'n') + std::to_string(i));
    write_text_file(dir / names.back(), "");
  }
  // The names alone take over 700 * 80 = 56000 bytes against a first buffer of 32768, so the
  // listing has to start again in a larger one.
  KernelDirectory folder(dir.path());
  EXPECT_THAT(listed(folder), UnorderedElementsAreArray(names));
  // The second listing begins with the buffer already grown and must not repeat names from the
  // first.
  EXPECT_THAT(listed(folder), UnorderedElementsAreArray(names));
}

}  // namespace
}  // namespace brivane_platform::linux_backend
