/*
 * Checks run_command with fake commands that note their names and return an outcome the test
 * chooses. The fixture captures the error stream in a temporary file and places the install folder
 * inside a temporary directory, so a test can compare the exit code, the printed text and the log
 * on disk. The last test calls write_setup_log directly to reach the case where the folder cannot
 * be made.
 */
#include "core/sensors/src/program/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/testing/temp_dir.h"
#include "platform/testing/text_files.h"

namespace brivane_sensors::program {
namespace {

using brivane_platform::testing::TempDir;

// A file that cannot be opened gives an empty string, so a missing log shows up as zero lines in
// lines_of.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A final line feed adds no empty entry: "a\nb\n" gives two lines, so the size is the number of
// records.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct CommandLineTest : ::testing::Test {
  TempDir dir;
  std::vector<std::string> ran;
  CommandResult outcome;  // what every command gives

  Commands commands() {
    // The inner lambda reads outcome when it is called, so a test can change it between runs. It
    // copies name because the outer parameter is gone by then.
    auto run = [this](std::string name) {
      return [this, name] {
        ran.push_back(name);
        return outcome;
      };
    };
    return Commands{.install = run("install"),
                    .uninstall = run("uninstall"),
                    .remove = run("remove"),
                    .service = run("service"),
                    .install_folder = dir / "BRIVANE" / "Companion"};
  }

  // The exit code and what went to the standard error stream.
  std::pair<int, std::string> run(const std::vector<std::string_view>& arguments) {
    std::FILE* errors = std::tmpfile();
    int code = run_command(arguments, commands(), errors);
    std::fflush(errors);
    // Writing left the position at the end of the file, so reading has to start over from the
    // front.
    std::rewind(errors);
    std::string text;
    // c is an int so that EOF stays distinct from the byte 0xFF.
    for (int c; (c = std::fgetc(errors)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(errors);
    return {code, text};
  }

  std::filesystem::path setup_log() { return dir / "BRIVANE" / "Companion" / "setup.log"; }
};

TEST_F(CommandLineTest, CommandsAreMatchedExactly) {
  const std::string usage = "Usage: brivane-sensors install | uninstall | remove\n";
  struct Case {
    std::vector<std::string_view> arguments;
    std::vector<std::string> ran;
  };
  // No arguments and a single empty word both arrive as an empty command. The row with three words
  // shows that later words neither run nor disturb the first.
  const Case cases[] = {
      {{}, {}},
      {{"Install"}, {}},
      {{"INSTALL"}, {}},
      {{" install"}, {}},
      {{"help"}, {}},
      {{""}, {}},
      {{"install"}, {"install"}},
      {{"install", "--quiet", "uninstall"}, {"install"}},
      {{"uninstall"}, {"uninstall"}},
      {{"remove"}, {"remove"}},
      {{"service"}, {"service"}},
  };
  for (const auto& c : cases) {
    // The list belongs to the fixture and would otherwise carry the names of earlier cases.
    ran.clear();
    auto [code, errors] = run(c.arguments);
    EXPECT_EQ(ran, c.ran);
    // outcome is still its default, a success, so only an unmatched word can give 1 here.
    EXPECT_EQ(code, c.ran.empty() ? 1 : 0);
    EXPECT_EQ(errors, c.ran.empty() ? usage : "");
  }
  // A usage error is never recorded.
  EXPECT_FALSE(std::filesystem::exists(setup_log()));
}

TEST_F(CommandLineTest, AFailedInstallOrUninstallLeavesOneLineInSetupLog) {
  outcome = std::unexpected(std::string("PawnIO's installer failed with exit code 5"));
  auto [code, errors] = run({"install"});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(errors, "PawnIO's installer failed with exit code 5\n");
  // The folder did not exist before.
  auto lines = lines_of(read_text(setup_log()));
  ASSERT_EQ(lines.size(), 1u);
  // Only the end of the record is compared, so the test does not depend on what the log puts
  // before it.
  EXPECT_TRUE(lines[0].ends_with(
      "Z ERROR brivane_sensors::install: install failed: PawnIO's installer failed with exit code 5"))
      << lines[0];

  outcome = std::unexpected(std::string("the service cannot be stopped"));
  EXPECT_EQ(run({"uninstall"}).first, 1);
  lines = lines_of(read_text(setup_log()));
  // Two lines show that the second failure was added to the same file and did not replace the
  // first.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with("ERROR brivane_sensors::install: uninstall failed: the service cannot be stopped"));
}

TEST_F(CommandLineTest, RemoveAndServiceErrorsAreOnlyPrinted) {
  outcome = std::unexpected(std::string("brivane-sensors service is started by the service manager only: x"));
  for (std::string_view command : {"remove", "service"}) {
    auto [code, errors] = run({command});
    EXPECT_EQ(code, 1);
    EXPECT_EQ(errors, "brivane-sensors service is started by the service manager only: x\n");
  }
  // Checking the parent folder shows that not even the directories were made.
  EXPECT_FALSE(std::filesystem::exists(dir / "BRIVANE"));
}

TEST_F(CommandLineTest, AnInstallFolderThatCannotBeMadeIsSaidAndNothingElseWritten) {
  // A plain file in the parent's place stops the folder from being made whatever rights the test
  // runs with, which a permission setting would not do for root.
  brivane_platform::testing::write_text_file(dir / "BRIVANE", "a file where the folder should be");
  std::FILE* errors = std::tmpfile();
  write_setup_log(dir / "BRIVANE" / "Companion", "install", "boom", errors);
  std::rewind(errors);
  // The buffer starts as zeros and the read leaves its last byte alone, so the text is terminated.
  char text[512] = {};
  (void)!std::fread(text, 1, sizeof text - 1, errors);
  std::fclose(errors);
  EXPECT_EQ(std::string(text),
            (dir / "BRIVANE" / "Companion").string() + " cannot be made: Not a directory (os error 20)\n");
}

}  // namespace
}  // namespace brivane_sensors::program
