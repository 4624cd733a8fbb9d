// For tests: a real Claude Code configuration folder in a temporary folder, named by
// CLAUDE_CONFIG_DIR for the test's lifetime.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/companion/claude_code/claude_code_paths.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/text_files.h"

namespace brivane_core::companion::claude_code {

// Members are built in the order of their declaration and destroyed in reverse, and the order
// matters: the folder's path needs the temporary folder, and the variable needs the path. At the
// end the variable goes back before the temporary folder does.
class ClaudeCodeFolderTest : public ::testing::Test {
 protected:
  ClaudeCodeFolderTest() { std::filesystem::create_directory(folder); }

  // The name may contain a slash: "settings.json/kept" puts a folder in the place of the settings
  // file.
  std::filesystem::path file(std::string_view name) const { return folder / name; }
  std::filesystem::path settings_path() const { return file(kSettingsFileName); }
  std::filesystem::path record_path() const { return file(kStatusLineRecordFileName); }
  std::filesystem::path usage_path() const { return file(kUsageFileName); }

  void write(std::string_view name, std::string_view text) const {
    brivane_platform::testing::write_text_file(file(name), text);
  }
  std::string read(std::string_view name) const { return brivane_platform::testing::file_bytes(file(name)); }
  bool exists(std::string_view name) const { return std::filesystem::exists(file(name)); }

  brivane_platform::testing::TempDir dir;
  // Read while `config_dir` is being built, so it has to stay above it.
  const std::filesystem::path folder = dir / ".claude";
  brivane_platform::testing::ScopedEnv config_dir{"CLAUDE_CONFIG_DIR", folder.string()};
  brivane_log::ScopedLogCapture logs;
};

}  // namespace brivane_core::companion::claude_code
