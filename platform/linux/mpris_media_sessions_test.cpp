/*
 * Runs the MPRIS session source against a private D-Bus bus on which test player processes claim
 * bus names. The fixture supplies the bus and keeps the players; a test starts players with the
 * properties it wants told, asks for a manager and compares the session it gets. A player has to
 * own its name before the session is asked for, so starting one blocks until it reports ready. The
 * last two tests need no bus, since they check the errors for a bus that cannot be reached or is
 * not configured.
 */
#include "platform/linux/mpris_media_sessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/test_process.h"

namespace brivane_platform::linux_backend {
namespace {

using testing::PrivateSessionBus;
using testing::TestProcess;

class MprisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip is decided here rather than in a test body, so that without a bus the body never
    // runs and no player is started.
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon does not start here";
  }

  // Starts a test player and waits until it owns its name.
  void start_player(std::vector<std::string> options) {
    std::vector<std::string> argv{BRIVANE_MPRIS_TEST_PLAYER};
    argv.insert(argv.end(), options.begin(), options.end());
    // The process is stored before it is checked, so it lives as long as the fixture. A failed
    // ASSERT leaves this helper only; the calling test goes on and fails at its own checks.
    auto& player = players.emplace_back(std::make_unique<TestProcess>(argv, bus.environment()));
    ASSERT_TRUE(player->started());
    ASSERT_EQ(player->read_line(), "ready");
  }

  // Connects in two steps that can each fail: making the request, then waiting for its result. The
  // checks are EXPECT because gtest's fatal assertions cannot be used in a function that returns a
  // value.
  std::shared_ptr<MediaSessionManager> manager() {
    auto asking = mpris_media_sessions(bus.address())->request_manager_async();
    EXPECT_TRUE(asking) << asking.error();
    auto manager = (*asking)->wait();
    EXPECT_TRUE(manager) << manager.error();
    return *manager;
  }

  // Declared before the players because members are destroyed in reverse order: the bus outlives
  // the process objects connected to it.
  PrivateSessionBus bus;
  std::vector<std::unique_ptr<TestProcess>> players;
};

TEST_F(MprisTest, TheCurrentSessionIsThePlayingThenThePausedThenTheFirstPlayer) {
  auto sessions = manager();
  auto none = sessions->current_session();
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, nullptr) << "no player, no session";

  // Asks the same manager again at each call, so a player that started after the manager was made
  // must still be found. A missing title reads as "(none)" and a missing session as "(no
  // session)", which keeps the two apart in a failure message.
  const auto current_title = [&]() -> std::string {
    auto session = sessions->current_session();
    if (!session || !*session) return "(no session)";
    auto properties = (*session)->try_get_media_properties_async().value()->wait().value();
    return properties.title.value_or("(none)");
  };

  // c starts before b and b is still expected, so the order is that of the names and not of the
  // starts.
  start_player({"--name", "c", "--status", "Stopped", "--title", "stopped c"});
  start_player({"--name", "b", "--status", "Stopped", "--title", "stopped b"});
  EXPECT_EQ(current_title(), "stopped b") << "the first by bus name";
  start_player({"--name", "d", "--status", "Paused", "--title", "paused d"});
  EXPECT_EQ(current_title(), "paused d");
  // Both rules are set against each other here: a sorts before the others but is merely paused,
  // and e sorts last but plays, so the status has to outweigh the name.
  start_player({"--name", "e", "--status", "Playing", "--title", "playing e"});
  start_player({"--name", "a", "--status", "Paused", "--title", "paused a"});
  EXPECT_EQ(current_title(), "playing e");
}

TEST_F(MprisTest, ASessionTellsWhatItsPlayerSaid) {
  start_player({"--name",        "full.instance_1_84",
                "--status",      "Paused",
                "--title",       "Title",
                "--artist",      "One",
                "--artist",      "Two",
                "--album",       "Album",
                "--length-us",   "200000000",
                "--position-us", "42000000",
                "--art-url",     "file:///nowhere/cover.png",
                "--identity",    "Test Player"});
  // The two clock readings enclose the call that chooses the session, because that call is also
  // the one that reads the position. The manager is a temporary that the test drops at the end of
  // the statement, so the session has to work without the test holding it.
  const auto before = std::chrono::system_clock::now();
  auto session = manager()->current_session();
  const auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(session && *session);
  MediaSession& s = **session;

  EXPECT_EQ(s.playback_status(), playback_status::kPaused);
  EXPECT_EQ(s.source_app_user_model_id(), "full") << "the instance suffix is not the app";
  EXPECT_EQ(s.app_display_name(), "Test Player");

  auto timeline = s.timeline_properties();
  ASSERT_TRUE(timeline);
  EXPECT_EQ(timeline->start_time, 0);
  // Times are in ticks of 100 ns while the player speaks microseconds, hence a factor of 10:
  // 200,000,000 us become 2,000,000,000 ticks, and the position of 42,000,000 us becomes
  // 420,000,000.
  EXPECT_EQ(timeline->end_time, 2'000'000'000);
  EXPECT_EQ(timeline->position, 420'000'000);
  const auto ticks = [](std::chrono::system_clock::time_point t) {
    return kUnixEpochTicks + std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() * 10;
  };
  ASSERT_TRUE(timeline->last_updated_time);
  // The ten ticks of slack are one microsecond, the precision to which the helper above cuts the
  // clock readings.
  EXPECT_GE(*timeline->last_updated_time, ticks(before) - 10);
  EXPECT_LE(*timeline->last_updated_time, ticks(after) + 10);

  auto properties = s.try_get_media_properties_async().value()->wait();
  ASSERT_TRUE(properties);
  EXPECT_EQ(properties->title, "Title");
  EXPECT_EQ(properties->artist, "One, Two");
  EXPECT_EQ(properties->album_title, "Album");
  ASSERT_TRUE(properties->thumbnail);
  // The thumbnail is the art URL: opening it reads that file.
  auto opened = (*properties->thumbnail)->open_read_async().value()->wait();
  // The file is missing on purpose. The thumbnail is present all the same, and the failure appears
  // when it is opened, with the text of ENOENT.
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "No such file or directory (os error 2)");
}

TEST_F(MprisTest, WhatAPlayerLeavesOutReadsAsAFailure) {
  // An unknown status must not hide the player: as the only one on the bus it is still the current
  // session. Its desktop entry differs from its bus name, so the id below shows which of the two
  // wins.
  start_player({"--name", "bare", "--status", "Buffering", "--desktop-entry", "bare-player"});
  auto session = manager()->current_session();
  ASSERT_TRUE(session && *session);
  MediaSession& s = **session;
  EXPECT_EQ(s.playback_status().error(),
            "the player's PlaybackStatus Buffering is none of Playing, Paused and Stopped");
  EXPECT_EQ(s.source_app_user_model_id(), "bare-player");
  // The timeline as a whole succeeds and just the missing length fails inside it, so one absent
  // value does not cost the caller the others. The same holds for the media properties.
  auto timeline = s.timeline_properties().value();
  EXPECT_EQ(timeline.end_time.error(), "the player gives no mpris:length");
  EXPECT_EQ(timeline.position, 0);
  auto properties = s.try_get_media_properties_async().value()->wait().value();
  EXPECT_EQ(properties.title.error(), "the player gives no xesam:title");
  EXPECT_EQ(properties.artist.error(), "the player gives no xesam:artist");
  EXPECT_EQ(properties.thumbnail.error(), "the player gives no mpris:artUrl");
}

TEST(MprisSourceTest, ABusThatIsNotThereIsNotGiven) {
  testing::TempDir folder;
  // The folder is new and nothing creates the socket in it, so the address is well formed but has
  // no listener.
  auto asking = mpris_media_sessions("unix:path=" + (folder / "no-bus").native())->request_manager_async();
  // The connection fails either when it starts or while it is awaited.
  std::string why;
  if (asking) {
    auto manager = (*asking)->wait();
    ASSERT_FALSE(manager);
    why = manager.error();
  } else {
    why = asking.error();
  }
  EXPECT_THAT(why, ::testing::StartsWith("the session bus cannot be reached: "));
}

TEST(MprisSourceTest, WithoutASessionBusTheErrorSaysSo) {
  // Both variables have to be unset, as the expected message names both as sources of the address.
  // They stay unset until the test ends, which covers the request made with the default, empty
  // address.
  testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", std::nullopt);
  auto asking = mpris_media_sessions()->request_manager_async();
  ASSERT_FALSE(asking);
  EXPECT_EQ(asking.error(), "there is no session bus: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set");
}

}  // namespace
}  // namespace brivane_platform::linux_backend
