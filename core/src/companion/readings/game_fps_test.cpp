/*
 * Runs read_game_fps against a scripted front window and a scripted helper pipe and compares whole
 * results, errors included. in_front sets the program, pipe_->answer scripts the reply to one
 * exact question, and read() drives the coroutine to its end on the test's runtime. Where it
 * matters, pipe_->written() shows which questions really went out, so a null given without asking
 * differs from a null the helper caused.
 */
#include "core/src/companion/readings/game_fps.h"

#include <gtest/gtest.h>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/runtime/runtime.h"
#include "platform/testing/scripted_foreground_window.h"
#include "platform/testing/scripted_sensors_pipe.h"

namespace brivane_core::companion::readings {
namespace {

using GameReading = ReadingResult<std::optional<GameFps>>;

class GameFpsReading : public ::testing::Test {
 protected:
  // `path` is the program of process `pid`, which is in front.
  void in_front(std::uint32_t pid, std::string path, std::optional<std::string> description = std::nullopt) {
    // Descriptions are keyed by path, not by process, so a test can change the description later
    // without calling in_front again.
    window_.front = pid;
    window_.paths.emplace(pid, path);
    if (description) window_.descriptions[path] = *description;
  }
  GameReading read() { return rt_.block_on(read_game_fps(window_, client_)); }

  brivane_platform::testing::ScriptedForegroundWindow window_;
  std::shared_ptr<brivane_platform::testing::ScriptedSensorsPipe> pipe_ =
      std::make_shared<brivane_platform::testing::ScriptedSensorsPipe>();
  runtime::Runtime rt_{{.worker_threads = 1}};
  // Declared after pipe_ because it is initialised from it. No test moves the manual clock.
  sensors::SensorsClient client_{pipe_, std::make_shared<runtime::ManualClock>()};
};

TEST_F(GameFpsReading, TheProgramInFrontWithTheHelpersFrameRates) {
  in_front(4242, "/games/my.game.exe");
  // fps_low 47.25 is a half at one decimal: it rounds away from zero; fps stays as given.
  pipe_->answer("game.fps 4242", R"({"frames":{"fps":143.987,"fps_low":47.25}})");
  // Without a description the app is the file name less its last extension only, so the dot inside
  // my.game stays.
  EXPECT_EQ(read(), GameReading(GameFps{"my.game", 143.987, 47.3}));
  EXPECT_EQ(pipe_->written(), std::vector<std::string>{"game.fps 4242"});
}

TEST_F(GameFpsReading, TheAppIsTheTrimmedDescriptionCutTo256Units) {
  // Scripted once, this answer serves all three readings below. 58.04 rounds down to 58.0.
  pipe_->answer("game.fps 7", R"({"frames":{"fps":60.0,"fps_low":58.04}})");
  in_front(7, "/games/arena/arena.x86_64", "  Arena Champions \t");
  EXPECT_EQ(read(), GameReading(GameFps{"Arena Champions", 60.0, 58.0}));

  // 255 units and a character of two: the character would pass 256, so it is left out.
  window_.descriptions["/games/arena/arena.x86_64"] = std::string(255, 'A') + "\xF0\x9F\x8E\xAE" + " Deluxe";
  // The cut ends at the first character that does not fit: the space after it would fit as unit
  // 256 but is dropped too.
  EXPECT_EQ(read(), GameReading(GameFps{std::string(255, 'A'), 60.0, 58.0}));
  window_.descriptions["/games/arena/arena.x86_64"] = std::string(300, 'A');
  EXPECT_EQ(read(), GameReading(GameFps{std::string(256, 'A'), 60.0, 58.0}));
}

TEST_F(GameFpsReading, TheDesktopInFrontGivesNull) {
  // No window in front: the helper is not asked.
  window_.front = std::nullopt;
  EXPECT_EQ(read(), GameReading(std::nullopt));
  // Process id 0 counts as no program, just like an absent one.
  window_.front = 0;
  EXPECT_EQ(read(), GameReading(std::nullopt));
  // Covers both readings above.
  EXPECT_TRUE(pipe_->written().empty());

  // The desktop's own window: its process is asked about and presents no frames.
  in_front(1500, "/usr/bin/xfdesktop");
  // The answers are JSON values, here a bare string. This word means nothing yet and gives null,
  // not an error.
  pipe_->answer("game.fps 1500", R"("no_frames")");
  EXPECT_EQ(read(), GameReading(std::nullopt));
  EXPECT_EQ(pipe_->written(), std::vector<std::string>{"game.fps 1500"});
}

TEST_F(GameFpsReading, AProgramThatCannotBeOpenedGivesNullWithOneDebugLinePerReading) {
  brivane_log::ScopedLogCapture logs;
  window_.front = 31;  // no path: the process cannot be opened
  EXPECT_EQ(read(), GameReading(std::nullopt));
  // Read twice because nothing is remembered between readings: the second one must log the same
  // line again.
  EXPECT_EQ(read(), GameReading(std::nullopt));
  EXPECT_EQ(logs->lines_of("brivane_core::companion::readings::platform::game"),
            std::vector<std::string>(
                2, "DEBUG Companion: the foreground process cannot be opened: No such file or directory (os error 2)"));
  EXPECT_TRUE(pipe_->written().empty());
}

TEST_F(GameFpsReading, AHelperThatCannotSayFailsTheReadingWithItsText) {
  in_front(4242, "/games/arena");
  struct Case {
    const char* answer;
    const char* error;
  };
  const Case cases[] = {
      {R"("unreadable")", "the sensors helper could not read it this time"},
      {R"({"needs_setup":{"setup":"reinstall_helper"}})", "a file the sensors helper runs is missing or refused"},
      {R"("refused")", "the sensors helper installed does not take the question"},
      {R"("counting")", "the sensors helper answered another question"},
  };
  for (const auto& c : cases) {
    // The question stays the same, so each pass scripts a new answer to it before reading.
    pipe_->answer("game.fps 4242", c.answer);
    EXPECT_EQ(read(), GameReading(ReadingError(c.error))) << c.answer;
  }
  // The helper ends the connection without a word.
  pipe_->answer("game.fps 4242", "");
  const GameReading empty = read();
  ASSERT_FALSE(empty.has_value());
  // Only the start is compared, since the rest is the parser's own wording.
  EXPECT_TRUE(empty.error().starts_with("the sensors helper's pipe failed: the answer does not read: "))
      << empty.error();
  // Here the pipe cannot even be opened, which has a text of its own, apart from a pipe that fails
  // after opening.
  pipe_->refuse_opens(brivane_platform::PipeOpenFailure{brivane_platform::PipeOpenFailure::Kind::NotFound, {}});
  EXPECT_EQ(read(), GameReading(ReadingError("the sensors helper is not running")));
}

}  // namespace
}  // namespace brivane_core::companion::readings
