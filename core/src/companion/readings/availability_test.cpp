/*
 * Checks how answers from probes and from the sensors helper turn into availability words, and how
 * a session keeps those words current. The first tests pass hand-made results to free functions
 * and compare both the returned word and the log lines. The later ones share a fixture that starts
 * from stored words, scripts the helper's answers and runs refresh_availability(), which puts its
 * questions to the helper one after another, then stores and logs what changed. The captured log
 * is part of what is tested, so a changed wording, level or order of lines fails here.
 */
#include "core/src/companion/readings/availability.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/companion/claude_code/claude_code_usage.h"
#include "core/src/companion/readings/scripted_readings.h"

namespace brivane_core::companion::readings {
namespace {

using ::testing::ElementsAre;

// A kind without a log name appears as "-", here the 5th, 7th and 10th of 19. The list also pins
// the order of ReadingKind::all(), so a kind that is added or moved must be entered here at the
// same place.
TEST(ReadingAvailability, EveryKindButThreeHasALogName) {
  std::vector<std::string> names;
  for (ReadingKind kind : ReadingKind::all()) names.push_back(std::string(log_name(kind).value_or("-")));
  EXPECT_THAT(names, ElementsAre("the processor's load", "the processor's clock", "the processor's temperature",
                                 "the processor's power", "-", "the graphics processors", "-", "the disks' activity",
                                 "the network's rate", "-", "the boot time", "the fans' speed", "what plays",
                                 "whether a microphone is in use", "whether a camera is in use",
                                 "whether someone is at the computer", "the frame rate", "Claude Code's usage",
                                 "Codex's usage"));
}

// Only a failed reply gives no word at all: the question stays open, and the caller can keep what
// it knew before. The other three replies settle it.
TEST(ReadingAvailability, AHelperReplyGivesItsWordOrNoneWithItsLine) {
  brivane_log::ScopedLogCapture logs;
  using Reply = HelperReply<int>;
  EXPECT_EQ(availability_of(Reply::value(1), "the frame rate"), Availability::Available);
  EXPECT_EQ(availability_of(Reply::needs_setup("the sensors helper is not running"), "the frame rate"),
            Availability::NeedsSetup);
  EXPECT_EQ(availability_of(Reply::unsupported("no chip"), "the fans' speed"), Availability::Unsupported);
  EXPECT_EQ(availability_of(Reply::failed("the sensors helper did not answer in time"), "the processor's power"),
            std::nullopt);
  // Four replies leave three lines, since a value is not logged. The two settled refusals are
  // DEBUG, while the failure is WARN.
  EXPECT_THAT(logs->lines_of(kReadingsTarget),
              ElementsAre("DEBUG Companion: the frame rate needs setting up: the sensors helper is not running",
                          "DEBUG Companion: the fans' speed is not read here: no chip",
                          "WARN Companion: the processor's power was not checked: the sensors helper did not answer "
                          "in time"));
}

// The two helpers differ in level and result: readable_or_log() hands on the value and warns on an
// error, while available_or_log() reduces the result to a word and logs an error as INFO.
TEST(ReadingAvailability, AProbesResultIsItsValueOrAnUnreadableLine) {
  brivane_log::ScopedLogCapture logs;
  EXPECT_EQ(readable_or_log("the boot time", ReadingResult<int>(7)), 7);
  EXPECT_EQ(readable_or_log("the boot time", ReadingResult<int>(std::unexpect, "the clock is before 1970")),
            std::nullopt);
  // A result without a value comes back as a plain yes or no, because there is nothing to hand on.
  EXPECT_TRUE(readable_or_log("the network's rate", ReadingResult<void>()));
  EXPECT_FALSE(readable_or_log("the network's rate", ReadingResult<void>(std::unexpect, "no interface")));
  // The value false still means available: what counts is that the probe could be read, not what
  // it said.
  EXPECT_EQ(available_or_log("whether a camera is in use", ReadingResult<bool>(false)), Availability::Available);
  EXPECT_EQ(available_or_log("whether a camera is in use", ReadingResult<bool>(std::unexpect, "error 5")),
            Availability::Unsupported);
  EXPECT_THAT(logs->lines_of(kReadingsTarget),
              ElementsAre("WARN Companion: the boot time cannot be read here: the clock is before 1970",
                          "WARN Companion: the network's rate cannot be read here: no interface",
                          "INFO Companion: whether a camera is in use cannot be read here: error 5"));
}

// Each test gets its own scripted helper, sources and log, so stored words and lines never carry
// over from one test to another.
class Availabilities : public ::testing::Test {
 protected:
  Availabilities() {
    // What a session with the helper not yet set up stored.
    KindAvailability& stored = sources.kind_availability;
    // Kinds not set in this constructor keep their defaults. The first test below shows that the
    // battery, the disks and others then read as unsupported.
    stored.cpu_temp = stored.cpu_power = stored.fans = stored.game_fps = Availability::NeedsSetup;
    stored.ai_claude_usage = stored.ai_codex_usage = Availability::NeedsSetup;
    stored.media_now_playing = Availability::Available;
  }

  // Runs the refresh to its end before returning. The result is true when at least one stored word
  // changed, and false when all stayed the same, even if every question failed.
  bool refresh() { return r.run(sources.refresh_availability()); }

  // The helper answers every question of the refresh.
  void helper_answers(const sensors::Answer& temp, const sensors::Answer& energy, const sensors::Answer& fans,
                      const sensors::Answer& frames) {
    r.answer("cpu.temp", temp);
    r.answer("cpu.energy", energy);
    r.answer("fans", fans);
    r.answer("frames", frames);
  }

  testing::ScriptedReadings r;
  // Must stay declared after r: members are initialised in the order of declaration, and the
  // sources take their context from r.
  ReadingSources sources{r.context()};
  brivane_log::ScopedLogCapture logs;
};

TEST_F(Availabilities, SomeKindsFollowTheirSourcesPresenceAndTheOthersTheStoredWord) {
  std::string words;
  // Joins the words in the order of ReadingKind::all(), so position tells the kind: the 3rd and
  // 4th are the temperature and power set to needs_setup above. The 5th is available although the
  // fixture sets nothing for it.
  for (ReadingKind kind : ReadingKind::all()) words += std::string(availability_word(sources.availability(kind))) + " ";
  EXPECT_EQ(words,
            "unsupported unsupported needs_setup needs_setup available unsupported unsupported unsupported "
            "unsupported unsupported unsupported needs_setup available unsupported unsupported unsupported "
            "needs_setup needs_setup needs_setup ");

  // From here on sources are put in place by hand, without a refresh, to show that availability()
  // looks at them at the time of the call.
  auto load = Pdh::open_query(*r.pdh, kCpuLoadPaths);
  ASSERT_TRUE(load);
  sources.cpu_load.emplace(std::move(*load));
  sources.network.emplace();
  // A boot time of zero still counts as present, so the check must be for a stored value and not
  // for a value other than zero.
  sources.boot_time = 0;
  sources.kind_availability.battery = Availability::Available;
  EXPECT_EQ(sources.availability(ReadingKind::CpuLoad), Availability::Available);
  // The load's query says nothing about the clock, which stays unsupported without a source of its
  // own.
  EXPECT_EQ(sources.availability(ReadingKind::CpuClock), Availability::Unsupported);
  EXPECT_EQ(sources.availability(ReadingKind::NetRate), Availability::Available);
  EXPECT_EQ(sources.availability(ReadingKind::Uptime), Availability::Available);
  EXPECT_EQ(sources.availability(ReadingKind::Battery), Availability::Available);
}

// Uses two refreshes to show that a failure neither changes a word nor stops later questions,
// within one refresh or in the next.
TEST_F(Availabilities, AHelperThatKeepsFailingKeepsTheStoredWords) {
  helper_answers(sensors::Unreadable{}, sensors::Unreadable{}, sensors::Unreadable{}, sensors::Unreadable{});
  EXPECT_FALSE(refresh());
  EXPECT_FALSE(refresh());
  EXPECT_EQ(sources.availability(ReadingKind::CpuTemp), Availability::NeedsSetup);
  EXPECT_EQ(sources.availability(ReadingKind::GameFps), Availability::NeedsSetup);
  const std::string failed = "was not checked: the sensors helper could not read it this time";
  const std::vector<std::string> one_refresh = {
      "WARN Companion: the processor's temperature " + failed, "WARN Companion: the processor's power " + failed,
      "WARN Companion: the fans' speed " + failed, "WARN Companion: the frame rate " + failed};
  // The warnings are not held back on repetition: four failures in each of two refreshes make
  // eight lines.
  std::vector<std::string> two_refreshes = one_refresh;
  two_refreshes.insert(two_refreshes.end(), one_refresh.begin(), one_refresh.end());
  EXPECT_EQ(logs->lines_of(kReadingsTarget), two_refreshes);
  // The written questions prove that the helper is asked again each time, in a fixed order,
  // although the stored words never changed.
  EXPECT_EQ(r.pipe->written(), (std::vector<std::string>{"cpu.temp", "cpu.energy", "fans", "frames", "cpu.temp",
                                                         "cpu.energy", "fans", "frames"}));
}

TEST_F(Availabilities, EachQuestionsLineComesBeforeTheNextQuestion) {
  helper_answers(sensors::Unreadable{}, sensors::Unreadable{}, sensors::Unreadable{}, sensors::Unreadable{});
  // The lines logged by the time each question goes out.
  std::vector<std::size_t> lines_before;
  r.pipe->on_write([&](const std::string&) { lines_before.push_back(logs->lines_of(kReadingsTarget).size()); });
  EXPECT_FALSE(refresh());
  // Were all the questions sent before the first answer was logged, this would be 0, 0, 0, 0. The
  // fourth line follows the last question, so only the total below sees it.
  EXPECT_EQ(lines_before, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(logs->lines_of(kReadingsTarget).size(), 4u);
}

// Covers changes in both directions, to available and to unsupported, in a single refresh.
TEST_F(Availabilities, EachChangeIsStoredAndLoggedInTheOrderAsked) {
  // The helper was installed and Codex was run since the session started.
  helper_answers(sensors::Temperature{40, {}}, sensors::Energy{7, 0.5}, sensors::NoFanChip{}, sensors::Counting{});
  // The empty directory is enough for Codex's usage to count as available; no session file is
  // needed.
  std::filesystem::create_directories(r.home / ".codex" / "sessions");
  EXPECT_TRUE(refresh());
  const std::string no_fan =
      "DEBUG Companion: the fans' speed is not read here: neither the board nor a graphics processor here gives a fan";
  // The fans' line comes first because it is logged while the helper is being asked; the changes
  // follow once the questions are done. Claude Code's usage has no line, as its word stayed
  // needs_setup.
  EXPECT_THAT(logs->lines_of(kReadingsTarget),
              ElementsAre(no_fan, "INFO Companion: the processor's temperature went from needs_setup to available",
                          "INFO Companion: the processor's power went from needs_setup to available",
                          "INFO Companion: the fans' speed went from needs_setup to unsupported",
                          "INFO Companion: the frame rate went from needs_setup to available",
                          "INFO Companion: Codex's usage went from needs_setup to available"));
  EXPECT_EQ(sources.availability(ReadingKind::Fans), Availability::Unsupported);
  EXPECT_EQ(sources.availability(ReadingKind::AiCodexUsage), Availability::Available);
  // The energy question moved the session's total on.
  EXPECT_EQ(sources.energy_total.previous_count, 7u);

  // Nothing new: nothing changes, and the fans' word comes with its line each time.
  logs->clear();
  EXPECT_FALSE(refresh());
  EXPECT_THAT(logs->lines_of(kReadingsTarget), ElementsAre(no_fan));
}

// The helper fails throughout and Codex has no directory, so a refresh that returns true can only
// owe it to Claude Code's usage.
TEST_F(Availabilities, TurningOnClaudeCodesStatusLineMakesItsUsageAvailable) {
  helper_answers(sensors::Unreadable{}, sensors::Unreadable{}, sensors::Unreadable{}, sensors::Unreadable{});
  std::filesystem::create_directory(r.home / ".claude");
  // The .claude directory alone does not make the usage available; the status line has to be
  // turned on as well.
  EXPECT_FALSE(refresh());
  ASSERT_TRUE(claude_code::claude_code_usage_on("/opt/BRIVANE/Companion/brivane_companion", {"--claude-status-line"},
                                                {"--claude-status-line", "--pass-on"}));
  logs->clear();
  EXPECT_TRUE(refresh());
  // Looks for one line instead of comparing the whole log, which also holds the four warnings of
  // the failing helper.
  EXPECT_TRUE(logs->has(brivane_log::Level::Info, "Companion: Claude Code's usage went from needs_setup to available"));
  EXPECT_EQ(sources.availability(ReadingKind::AiClaudeUsage), Availability::Available);
  // What plays keeps the word of the session's start.
  EXPECT_EQ(sources.availability(ReadingKind::MediaNowPlaying), Availability::Available);
}

}  // namespace
}  // namespace brivane_core::companion::readings
