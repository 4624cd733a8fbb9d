/*
 * Runs the file functions against a real temporary folder and checks what is left on disk: bytes,
 * permission bits, and whether a partial file stayed behind. Failures are provoked by putting a
 * folder where a file belongs or by naming a parent that does not exist, and their texts are
 * compared whole, with the system's error number. One test sets four writers against a reader in
 * the same process. The last test needs no fixture, because it sets the environment variables
 * itself.
 */
#include "core/src/companion/claude_code/claude_code_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "core/src/companion/claude_code/claude_code_test_folder.h"
#include "core/src/json/writer.h"

namespace brivane_core::companion::claude_code {
namespace {

namespace fs = std::filesystem;
using brivane_platform::testing::ScopedEnv;
using brivane_platform::testing::TempDir;

class ClaudeCodeFilesTest : public ClaudeCodeFolderTest {};

TEST_F(ClaudeCodeFilesTest, WritesGoThroughAPartialFileNamedByTheProcess) {
  EXPECT_EQ(partial_file_path(settings_path()), folder / fmt::format("settings.json.{}.brivane-partial", ::getpid()));

  json::Object value;
  // "b" goes in before "a", so the expected text tells insertion order from sorted order.
  value["b"] = 1;
  value["a"] = json::Array{true, nullptr};
  ASSERT_TRUE(write_file_atomically(settings_path(), value));
  EXPECT_EQ(read(kSettingsFileName), "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null\n  ]\n}\n");
  EXPECT_FALSE(fs::exists(partial_file_path(settings_path())));
}

TEST_F(ClaudeCodeFilesTest, AReplacedFileKeepsItsPermissions) {
  write(kSettingsFileName, "{}");
  // Owner-only bits differ from what a new file gets under a usual umask, so a rename that did not
  // carry the bits over would show here.
  fs::permissions(settings_path(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_file_atomically(settings_path(), json::Object()));
  EXPECT_EQ(fs::status(settings_path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ClaudeCodeFilesTest, AFailedWriteLeavesTheTargetAndNoPartialFile) {
  // A folder in the target's place cannot be replaced by a file.
  write("settings.json/kept", "");
  // The partial file is written in full before the rename fails, so this case covers the clean-up
  // after the later of the two steps.
  EXPECT_EQ(write_file_atomically(settings_path(), json::Object()).error(),
            CoreError::storage("a file of Claude Code's cannot be replaced: Is a directory (os error 21)"));
  EXPECT_TRUE(exists("settings.json/kept"));
  EXPECT_FALSE(fs::exists(partial_file_path(settings_path())));

  // Here the parent folder is missing, so the earlier step fails already, with its own wording.
  EXPECT_EQ(write_file_atomically(folder / "missing" / "x.json", json::Object()).error(),
            CoreError::storage("a file of Claude Code's cannot be written: No such file or directory (os error 2)"));
  EXPECT_TRUE(logs->records().empty());
}

TEST_F(ClaudeCodeFilesTest, WritersInOneProcessNeverPutAHalfWrittenFileInPlace) {
  // Values large enough that a write takes many system calls.
  std::vector<std::string> texts;
  std::vector<json::Value> values;
  for (int writer = 0; writer < 4; ++writer) {
    json::Object value;
    value["writer"] = writer;
    // Each writer fills 262,144 bytes with its own letter, so a mixture of two writes matches none
    // of the expected texts.
    value["filler"] = std::string(256 * 1024, static_cast<char>('a' + writer));
    texts.push_back(json::write_pretty(value) + "\n");
    values.emplace_back(std::move(value));
  }
  const std::set<std::string> whole(texts.begin(), texts.end());
  // The file has to exist before the reader starts, because the reader takes a failed read as a
  // test failure.
  ASSERT_TRUE(write_file_atomically(settings_path(), values[0]));

  std::atomic<bool> writing = true;
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 4; ++writer) {
    writers.emplace_back([&, writer] {
      for (int i = 0; i < 20; ++i) EXPECT_TRUE(write_file_atomically(settings_path(), values[writer]));
    });
  }
  std::size_t reads = 0;
  std::thread reader([&] {
    // The flag falls only after every writer has been joined, so reading goes on for as long as
    // anything is written.
    while (writing) {
      auto content = read_claude_code_file(settings_path());
      ASSERT_TRUE(content);
      EXPECT_TRUE(whole.contains(*content)) << "a read saw " << content->size() << " bytes";
      ++reads;
    }
  });
  for (auto& writer : writers) writer.join();
  writing = false;
  reader.join();
  // Without this the test could pass with a reader that never got a turn.
  EXPECT_GT(reads, 0u);
}

TEST_F(ClaudeCodeFilesTest, ReadFailuresNameTheFile) {
  // A file written below the record's name turns that name into a folder, which exists but cannot
  // be read as a file.
  write("brivane-companion-status-line.json/x", "");
  EXPECT_EQ(read_status_line_record(folder).error(),
            CoreError::storage("brivane-companion-status-line.json cannot be read: Is a directory (os error 21)"));
  fs::remove_all(record_path());
  const auto record = read_status_line_record(folder);
  ASSERT_TRUE(record);
  // The outer result holds a value and the inner optional is empty: a missing record is an answer,
  // not an error.
  EXPECT_FALSE(*record);
  const auto settings = read_claude_settings(folder);
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->empty());
}

TEST(ClaudeCodePathsTest, TheFolderComesFromTheVariableOrTheHomeFolder) {
  TempDir home;
  ScopedEnv home_variable("HOME", home.path().string());
  {
    ScopedEnv config("CLAUDE_CONFIG_DIR", "relative/claude");
    EXPECT_EQ(claude_code_paths(), fs::path("relative/claude"));
  }
  {
    ScopedEnv config("CLAUDE_CONFIG_DIR", "");
    EXPECT_EQ(claude_code_paths(), home.path() / ".claude");
  }
  ScopedEnv config("CLAUDE_CONFIG_DIR", std::nullopt);
  EXPECT_EQ(claude_code_paths(), home.path() / ".claude");
}

}  // namespace
}  // namespace brivane_core::companion::claude_code
