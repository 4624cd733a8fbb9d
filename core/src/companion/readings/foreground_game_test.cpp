/*
 * Checks foreground_game with a scripted window that holds the process in front, the paths by
 * process and the descriptions by path. The first test runs a table of names, the second walks
 * through the ways to get none and the log lines that go with them, and the last fixes the format
 * of the request line.
 */
#include "core/src/companion/readings/foreground_game.h"

#include <gtest/gtest.h>

#include "core/log-file/src/capturing_logger.h"
#include "platform/testing/scripted_foreground_window.h"

namespace brivane_core::companion::readings {
namespace {

using brivane_log::Level;
using brivane_platform::ProcessPathFailure;
using brivane_platform::testing::ScriptedForegroundWindow;

TEST(ForegroundGame, NamesTheProgramByItsDescriptionOrElseItsFileStem) {
  ScriptedForegroundWindow window;
  window.front = 4242;
  struct Case {
    std::string path;
    std::optional<std::string> description;
    std::optional<std::string> app;
  };
  // The description with an inner NUL is built with its length, 9, because a string made from the
  // bare literal would end at the NUL.
  const Case cases[] = {
      {"/games/arena/arena.x86_64", std::string(" \t Arena Champions\xE2\x80\x83\n"), "Arena Champions"},
      {"/games/my.game.exe", std::nullopt, "my.game"},
      {"/usr/games/supertux2", std::nullopt, "supertux2"},
      {"/games/blank.bin", std::string("  \xE3\x80\x80 "), "blank"},  // white space only: the stem
      {"/games/cut.bin", std::string("Cut\0after", 9), "Cut"},        // up to the first NUL
      {"/games/caf\xE9.bin", std::nullopt, "caf\xEF\xBF\xBD"},        // a byte that is no UTF-8
      {"/", std::nullopt, std::nullopt},                              // no file stem
  };
  for (const auto& c : cases) {
    // Every case uses process 4242 on the same window, so the path and description of the case
    // before must go first.
    window.paths.clear();
    window.descriptions.clear();
    window.paths.emplace(4242, c.path);
    // Keyed by the raw path, malformed bytes included, as foreground_game looks it up.
    if (c.description) window.descriptions[c.path] = *c.description;
    auto program = foreground_game(window);
    if (!c.app) {
      EXPECT_EQ(program, std::nullopt) << c.path;
    } else {
      // The extra parentheses keep the commas within the braces from splitting the macro's
      // arguments.
      EXPECT_EQ(program, (ForegroundProgram{4242, *c.app})) << c.path;
    }
  }
}

TEST(ForegroundGame, NoWindowOrNoProcessGivesNone) {
  brivane_log::ScopedLogCapture logs;
  ScriptedForegroundWindow window;
  // The desktop in front: no active window.
  window.front = std::nullopt;
  EXPECT_EQ(foreground_game(window), std::nullopt);
  window.front = 0;
  EXPECT_EQ(foreground_game(window), std::nullopt);
  // No window and process 0 are ordinary states and must stay silent. This has to be checked
  // before the failures below add records.
  EXPECT_TRUE(logs->records().empty());

  // Process 77 has no path scripted yet, which the window reports as a failure to open it.
  window.front = 77;
  EXPECT_EQ(foreground_game(window), std::nullopt);
  EXPECT_TRUE(logs->has(Level::Debug,
                        "Companion: the foreground process cannot be opened: No such file or directory (os error 2)"));
  // The same process now fails at the Read step, which must choose the other message.
  window.paths.emplace(
      77, std::unexpected(ProcessPathFailure{ProcessPathFailure::Step::Read, "Permission denied (os error 13)"}));
  EXPECT_EQ(foreground_game(window), std::nullopt);
  EXPECT_TRUE(logs->has(Level::Debug,
                        "Companion: the foreground program's path cannot be read: Permission denied (os error 13)"));
  // Pins the log target, a name that log filters may depend on.
  EXPECT_EQ(logs->records().back().target, "brivane_core::companion::readings::platform::game");
}

TEST(ForegroundGame, TheRequestLineNamesTheProcess) { EXPECT_EQ(game_fps_request(1234), "game.fps 1234"); }

}  // namespace
}  // namespace brivane_core::companion::readings
