#include "platform/append_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/testing/temp_dir.h"

namespace brivane_platform {
namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AppendFileTest, CreatesAppendsAndReportsSizeAndIdentity) {
  testing::TempDir dir;
  const auto path = dir / "a.log";
  std::ofstream(path) << "kept\n";

  auto file = AppendFile::open(path);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("one\n"));
  // Appending means the end of the file at each write, even after another writer added to it.
  std::ofstream(path, std::ios::app) << "other\n";
  ASSERT_TRUE(file->write("two\n"));
  EXPECT_EQ(contents(path), "kept\none\nother\ntwo\n");

  const auto status = file->status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->size, contents(path).size());
  EXPECT_EQ(file_identity(path), status->identity);

  auto created = AppendFile::open(dir / "new.log");
  ASSERT_TRUE(created);
  EXPECT_TRUE(std::filesystem::exists(dir / "new.log"));
  EXPECT_NE(created->status()->identity, status->identity);
}

TEST(AppendFileTest, OpenFailsInAMissingFolder) {
  testing::TempDir dir;
  EXPECT_FALSE(AppendFile::open(dir / "missing" / "a.log"));
  EXPECT_FALSE(file_identity(dir / "missing" / "a.log"));
}

TEST(AppendFileTest, RenameReplacesTheTargetAndTheHandleFollowsTheFile) {
  testing::TempDir dir;
  const auto path = dir / "a.log";
  const auto old = dir / "a.log.old";
  std::ofstream(old) << "older\n";

  auto file = AppendFile::open(path);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("first\n"));
  const auto identity = file->status()->identity;

  ASSERT_TRUE(rename_file(path, old));
  EXPECT_FALSE(file_identity(path));
  EXPECT_EQ(file_identity(old), identity);
  ASSERT_TRUE(file->write("second\n"));
  EXPECT_EQ(contents(old), "first\nsecond\n");

  EXPECT_FALSE(rename_file(dir / "missing", old));
}

}  // namespace
}  // namespace brivane_platform
