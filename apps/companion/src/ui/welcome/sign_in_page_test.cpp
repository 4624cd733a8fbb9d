#include "apps/companion/src/ui/welcome/sign_in_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/log-file/src/capturing_logger.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/text_files.h"

namespace brivane_companion::welcome {
namespace {

using brivane_log::Level;
using brivane_platform::testing::ScopedEnv;
using brivane_platform::testing::TempDir;
using Strings = std::vector<std::string>;

// The escaped space and the ampersand would not survive decoding or an unquoted trip through a
// shell, so an exact match shows that the address arrived untouched.
constexpr char kAddress[] = "https://sign-in.example/authorize?state=a%20b&code_challenge=x";

// A browser: a shell script in a folder whose name holds spaces, which writes its arguments,
// one a line, and ends with $FAKE_BROWSER_EXIT.
struct FakeBrowser {
  // Declared first because the two paths below are built from it; it is also destroyed last.
  TempDir dir;
  std::filesystem::path program = dir / "my browsers" / "fake browser";
  std::filesystem::path out = dir / "arguments";

  FakeBrowser() {
    // "$@" in quotes keeps each argument whole, so an address split in two would show up as two
    // lines. The script's exit code is 0 unless the variable gives another.
    brivane_platform::testing::write_text_file(
        program,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_BROWSER_OUT\"\n"
        "exit \"${FAKE_BROWSER_EXIT:-0}\"\n");
    // The script needs its execute bit, or it could not be started as a program.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }

  Strings arguments() const {
    // A file that was never written does not open, and the result is then an empty list.
    std::ifstream in(out);
    Strings lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// Runs the browser's wait right away, where the program would hand it to its own thread.
void wait_here(std::unique_ptr<brivane_platform::ChildProgram> child) { wait_for_browser(std::move(child)); }

TEST(OpenSignInPage, BrowserIsTheWholeValueWithTheAddressAsItsOnlyArgument) {
  FakeBrowser browser;
  ScopedEnv env_browser("BROWSER", browser.program.string());
  ScopedEnv env_out("FAKE_BROWSER_OUT", browser.out.string());
  // Unset for the test, so a value from the surrounding environment cannot change the script's
  // exit code.
  ScopedEnv env_exit("FAKE_BROWSER_EXIT", std::nullopt);
  brivane_log::ScopedLogCapture logs;

  // wait_here returns only after the script has ended, so its output can be read on the next line
  // without a race.
  open_sign_in_page(kAddress, *brivane_platform::system_child_programs(), wait_here);
  EXPECT_EQ(browser.arguments(), Strings{kAddress});
  // An exit code of 0 is not logged.
  EXPECT_EQ(logs->lines_of("brivane_companion::welcome"),
            Strings{"DEBUG Companion: opening the sign-in page with $BROWSER"});
}

TEST(OpenSignInPage, ANonZeroExitOfTheBrowserIsLogged) {
  FakeBrowser browser;
  ScopedEnv env_browser("BROWSER", browser.program.string());
  ScopedEnv env_out("FAKE_BROWSER_OUT", browser.out.string());
  ScopedEnv env_exit("FAKE_BROWSER_EXIT", "3");
  brivane_log::ScopedLogCapture logs;

  open_sign_in_page(kAddress, *brivane_platform::system_child_programs(), wait_here);
  // The whole list is compared, so the exit code 3 must give one warning after the opening line
  // and nothing else.
  EXPECT_EQ(logs->lines_of("brivane_companion::welcome"),
            (Strings{"DEBUG Companion: opening the sign-in page with $BROWSER",
                     "WARN Companion: $BROWSER ended with exit code: 3"}));
}

TEST(OpenSignInPage, ABrowserThatCannotStartIsLoggedAndNothingWaits) {
  TempDir dir;
  // The folder is new and empty, so the path in it names no file.
  ScopedEnv env_browser("BROWSER", (dir / "no such browser").string());
  brivane_log::ScopedLogCapture logs;
  bool waited = false;
  // The waiter only sets a flag: being called at all would already be wrong, as there is no child
  // to wait for.
  open_sign_in_page(kAddress, *brivane_platform::system_child_programs(),
                    [&](std::unique_ptr<brivane_platform::ChildProgram>) { waited = true; });
  EXPECT_FALSE(waited);
  EXPECT_TRUE(
      logs->has(Level::Error, "Companion: $BROWSER could not be started: No such file or directory (os error 2)"))
      << ::testing::PrintToString(logs->messages());
}

TEST(OpenSignInPage, ABrowserValueIsNeverSplitOrGivenToAShell) {
  FakeBrowser browser;
  // As a command line this would run the script with an extra argument; as a program it
  // names no file.
  ScopedEnv env_browser("BROWSER", browser.program.string() + " --extra");
  ScopedEnv env_out("FAKE_BROWSER_OUT", browser.out.string());
  brivane_log::ScopedLogCapture logs;
  // Had the script been started, wait_here would have let it finish, so the missing output file
  // below shows that it did not run.
  open_sign_in_page(kAddress, *brivane_platform::system_child_programs(), wait_here);
  EXPECT_FALSE(std::filesystem::exists(browser.out));
  EXPECT_TRUE(logs->mentions("Companion: $BROWSER could not be started: "));
}

// Records what would be started instead of starting it.
class RecordingPrograms final : public brivane_platform::ChildPrograms {
 public:
  // A child that has already ended with code 0, so the reaping thread finishes at once and logs
  // nothing. It refers to nothing in the test, so that detached thread may outlast it.
  struct Ended final : brivane_platform::ChildProgram {
    std::expected<std::uint32_t, brivane_platform::OsError> wait() override { return 0u; }
  };
  std::expected<std::unique_ptr<brivane_platform::ChildProgram>, brivane_platform::OsError> start(
      const std::string& program, const std::vector<std::string>& arguments) override {
    // Program and arguments go into one flat list, program first, so a single comparison covers
    // both and their order.
    started.push_back(program);
    for (const auto& argument : arguments) started.push_back(argument);
    return std::make_unique<Ended>();
  }
  Strings started;
};

TEST(OpenSignInPage, WithoutBrowserTheDesktopsDefaultHandlerOpensTheAddress) {
  ScopedEnv env_browser("BROWSER", std::nullopt);
  brivane_log::ScopedLogCapture logs;
  RecordingPrograms programs;
  bool waited = false;
  open_sign_in_page(kAddress, programs, [&](std::unique_ptr<brivane_platform::ChildProgram>) { waited = true; });
  EXPECT_EQ(programs.started, (Strings{"xdg-open", kAddress}));
  // The default handler is reaped by its own thread and not handed to the waiter.
  EXPECT_FALSE(waited);
  EXPECT_TRUE(logs->has(Level::Debug, "Companion: opening the sign-in page in the default browser"));
}

}  // namespace
}  // namespace brivane_companion::welcome
