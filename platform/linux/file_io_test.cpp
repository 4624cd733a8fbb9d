/*
 * Checks the file calls against real files in a temporary folder: the size limit and error texts
 * of whole reads, truncation and exact permissions of writes, and the positioned reads of an open
 * file. The last test covers the kinds of path that an input file must refuse without blocking.
 */
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>

#include "platform/os_error.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/text_files.h"

namespace brivane_platform {
namespace {

namespace fs = std::filesystem;

TEST(FileIoTest, ReadsWholeFilesWithinTheirLimitAndNamesWhyOthersFail) {
  testing::TempDir dir;
  testing::write_text_file(dir / "ten", "0123456789");

  // The limit is inclusive: ten bytes fit a limit of 10, and one less refuses them.
  EXPECT_EQ(read_whole_file(dir / "ten", 10), "0123456789");
  const auto too_long = read_whole_file(dir / "ten", 9);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), std::errc::file_too_large);

  const auto missing = read_whole_file(dir / "missing", 10);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is_not_found(missing.error()));
  EXPECT_EQ(os_error_text(missing.error()), "No such file or directory (os error 2)");

  // Linux opens a folder for reading without complaint; it is the read that fails, with EISDIR.
  const auto folder = read_whole_file(dir.path(), 10);
  ASSERT_FALSE(folder);
  EXPECT_FALSE(is_not_found(folder.error()));
  EXPECT_EQ(os_error_text(folder.error()), "Is a directory (os error 21)");
}

TEST(FileIoTest, WritesReplaceTheContentAndSetExactPermissions) {
  testing::TempDir dir;
  const auto path = dir / "file";
  // Longer than what replaces it, so a write that did not truncate would leave a visible tail.
  testing::write_text_file(path, "a longer earlier content");

  ASSERT_FALSE(write_whole_file(path, "new", fs::perms::owner_read | fs::perms::owner_write));
  EXPECT_EQ(testing::file_bytes(path), "new");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // The umask does not narrow explicit bits.
  const mode_t earlier = ::umask(077);
  // The file exists with 0600 by now, so the mode given to open has no effect and 0644 can come
  // only from the explicit change of mode.
  const auto error = write_whole_file(path, "again", fs::perms(0644));
  ::umask(earlier);
  // Asserted only after the umask is back, since it belongs to the whole process and a failed
  // assertion leaves the test at once.
  ASSERT_FALSE(error);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));

  EXPECT_TRUE(is_not_found(write_whole_file(dir / "no" / "file", "x", std::nullopt)));
}

TEST(FileIoTest, InputFileReadsFromAnyOffsetAndSeesAppendedBytes) {
  testing::TempDir dir;
  const auto path = dir / "log";
  testing::write_text_file(path, "abcdef");

  auto file = InputFile::open(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 6u);
  ASSERT_FALSE(file->seek(4));
  std::array<char, 16> buffer{};
  EXPECT_EQ(file->read(buffer), 2u);
  EXPECT_EQ(std::string_view(buffer.data(), 2), "ef");
  // At the end a read gives zero bytes and no error, and the position stays at 6.
  EXPECT_EQ(file->read(buffer), 0u);

  testing::append_text_file(path, "gh");
  EXPECT_EQ(file->size(), 8u);
  // The same open file goes on from offset 6 and gets just the two new bytes, with no seek or
  // second open.
  EXPECT_EQ(file->read(buffer), 2u);
  EXPECT_EQ(std::string_view(buffer.data(), 2), "gh");

  EXPECT_FALSE(InputFile::open(dir / "missing"));
}

TEST(FileIoTest, InputFileOpensOnlyRegularFilesAndNeverWaits) {
  testing::TempDir dir;
  // A FIFO without a writer would block a plain open for good.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A character device behind a link: the open follows the link, so the type judged is the
  // device's.
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_directory(dir / "folder");
  testing::write_text_file(dir / "file", "x");
  fs::create_symlink(dir / "file", dir / "link");

  for (const char* name : {"fifo", "zero", "folder"}) {
    SCOPED_TRACE(name);
    auto file = InputFile::open(dir / name);
    ASSERT_FALSE(file);
    EXPECT_TRUE(is_not_regular_file(file.error()));
  }
  EXPECT_TRUE(InputFile::open(dir / "link")) << "a link to a regular file is that file";
  // A missing file must stay distinguishable from one of the wrong kind.
  EXPECT_FALSE(is_not_regular_file(InputFile::open(dir / "missing").error()));
}

}  // namespace
}  // namespace brivane_platform
