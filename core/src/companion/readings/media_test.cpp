/*
 * Checks the media reading, its cover steps and its helpers against scripted sessions and a clock
 * moved by hand, so that times and log texts can be compared exactly. The fixture joins a manager,
 * a session, a red thumbnail and one cache; a test changes the script, reads, and compares the
 * record. The cache lives as long as its test, so the order of readings matters: a later record
 * can keep the position pair or the cover of an earlier one. Open counts on the thumbnails tell
 * whether a cover was read again. The tests outside the fixture call their functions directly,
 * without a runtime.
 */
#include "core/src/companion/readings/media.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/companion/readings/cover_image.h"
#include "core/src/companion/readings/cover_png.h"
#include "core/src/companion/readings/media_cover.h"
#include "core/src/encoding/base64.h"
#include "core/src/runtime/runtime.h"
#include "platform/testing/scripted_media_sessions.h"

namespace brivane_core::companion::readings {
namespace {

using brivane_platform::kUnixEpochTicks;
using brivane_platform::MediaProperties;
using brivane_platform::MediaTimeline;
using brivane_platform::testing::ScriptedMediaSession;
using brivane_platform::testing::ScriptedMediaSessionManager;
using brivane_platform::testing::ScriptedMediaSessionSource;
using brivane_platform::testing::ScriptedThumbnail;
namespace playback = brivane_platform::playback_status;
using Reading = std::expected<std::optional<MediaNowPlaying>, std::string>;

constexpr std::int64_t kStartMs = 1'700'000'000'000;
// The scripted timelines count in ticks of 100 ns, so 10,000 of them make a millisecond.
constexpr std::int64_t kTicksPerMs = 10000;

// A 2 x 2 picture of one colour, made of 12 bytes of RGB. PNG loses nothing, so tests can tell
// covers apart by the exact colour of a pixel.
std::vector<std::uint8_t> solid_png(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < 4; ++i) rgb.insert(rgb.end(), {r, g, b});
  return encode_png_rgb(2, 2, rgb).value();
}

// The first pixel of an artwork, as RGB.
std::vector<std::uint8_t> artwork_colour(const std::string& artwork) {
  // Both steps use value(), so artwork that is not base64 or not a PNG throws and fails the test
  // at once.
  auto png = encoding::base64_decode(artwork).value();
  auto image = decode_picture(std::vector<std::uint8_t>(png.begin(), png.end()), PictureFormat::Png).value();
  return {image.pixels[0], image.pixels[1], image.pixels[2]};
}

// The starting state of each reading test: a session at 10 s of a 200 s track, with a red cover
// and an empty cache. Tests change the shared session, manager and thumbnail in place, and the
// next reading sees the change through the same pointers.
class MediaReadingTest : public ::testing::Test {
 protected:
  MediaReadingTest() {
    // The constructor body runs after the default initialisers of the members below, so the
    // session and the thumbnail already exist here.
    manager->current = session;
    session->app_id = std::string("org.example.Player");
    session->properties = track("Song", "Artist", "Album", red);
    play(10'000, kStartMs);
  }

  static MediaProperties track(std::string title, std::string artist, std::string album,
                               std::shared_ptr<ScriptedThumbnail> cover) {
    MediaProperties properties;
    properties.title = std::move(title);
    properties.artist = std::move(artist);
    properties.album_title = std::move(album);
    // A null cover leaves the field as a new MediaProperties has it, which the reading takes as no
    // thumbnail.
    if (cover) properties.thumbnail = std::shared_ptr<brivane_platform::Thumbnail>(std::move(cover));
    return properties;
  }

  // The timeline of a 200 s item at `position_ms`, as the platform last updated it at
  // `updated_ms` (milliseconds since 1970).
  void play(std::int64_t position_ms, std::int64_t updated_ms, std::int64_t length_ms = 200'000) {
    // The fields are start, end, position and moment of update, all in ticks. With 10,000 ms and
    // the default length, the position is 100,000,000 ticks and the end 2,000,000,000. The moment
    // is shifted by the epoch constant because the platform's ticks do not start at 1970.
    session->timeline = MediaTimeline{0, length_ms * kTicksPerMs, position_ms * kTicksPerMs,
                                      kUnixEpochTicks + updated_ms * kTicksPerMs};
  }

  // The context is a temporary taken by reference. It lives until the end of this full expression,
  // and block_on finishes the coroutine within it; keeping the awaitable for later would leave
  // that reference dangling.
  Reading read() { return runtime.block_on(read_media_now_playing(cache, {runtime.blocking_executor(), clock})); }

  // For tests that expect a record. ASSERT macros cannot be used in a function that returns a
  // value, so a failure is noted with EXPECT and an empty record is returned, which keeps the
  // caller from reading through an error or a null.
  MediaNowPlaying read_record() {
    auto reading = read();
    EXPECT_TRUE(reading) << reading.error();
    EXPECT_TRUE(reading && *reading) << "null";
    return reading && *reading ? **reading : MediaNowPlaying{};
  }

  std::int64_t now() const { return clock->unix_ms(); }
  void advance_ms(std::int64_t ms) { clock->advance(std::chrono::milliseconds(ms)); }

  runtime::Runtime runtime{runtime::Runtime::Options{.worker_threads = 1, .blocking_threads = 1}};
  // Time stands still unless a test moves it, which is why a cover can be expected to take exactly
  // 0 ms.
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>(kStartMs);
  std::shared_ptr<ScriptedMediaSessionManager> manager = std::make_shared<ScriptedMediaSessionManager>();
  // Must stay declared after the manager, since members are initialised in the order of their
  // declaration and the cache copies that pointer.
  MediaCache cache{manager};
  std::shared_ptr<ScriptedMediaSession> session = std::make_shared<ScriptedMediaSession>();
  std::shared_ptr<ScriptedThumbnail> red = std::make_shared<ScriptedThumbnail>(solid_png(255, 0, 0));
};

TEST_F(MediaReadingTest, GivesTheRecordOfWhatPlays) {
  brivane_log::ScopedLogCapture logs;
  const MediaNowPlaying record = read_record();
  EXPECT_EQ(record.app, "org.example.Player");
  EXPECT_EQ(record.title, "Song");
  EXPECT_EQ(record.artist, "Artist");
  EXPECT_EQ(record.album, "Album");
  EXPECT_EQ(record.state, MediaNowPlayingState::Playing);
  EXPECT_EQ(record.position_ms, 10'000u);
  EXPECT_EQ(record.position_at, kStartMs);
  EXPECT_EQ(record.duration_ms, 200'000u);
  ASSERT_TRUE(record.artwork);
  EXPECT_EQ(artwork_colour(*record.artwork), (std::vector<std::uint8_t>{255, 0, 0}));
  // The cover task logs its duration even when the cover was made without trouble.
  EXPECT_TRUE(logs->has(brivane_log::Level::Debug, "Companion: the cover of what plays took 0 ms"));
}

TEST_F(MediaReadingTest, SteadyPlayKeepsItsPositionPairAndASeekChangesIt) {
  const MediaNowPlaying first = read_record();

  // A minute of steady play, read every 5 s: the platform's pair moves on, the record not.
  for (int i = 0; i < 12; ++i) {
    advance_ms(5'000);
    // The platform's update is 300 ms old at each reading. In the first round it says 14,700 ms at
    // start + 4,700 ms, which implies 10,000 ms at the start, just as the first record does, so
    // the old pair must stay.
    play(10'000 + (i + 1) * 5'000 - 300, now() - 300);
    const MediaNowPlaying later = read_record();
    EXPECT_EQ(later.position_ms, first.position_ms) << "after " << (i + 1) * 5 << " s";
    EXPECT_EQ(later.position_at, first.position_at);
  }

  // A seek of 30 s.
  play(70'000 + 30'000, now());
  const MediaNowPlaying sought = read_record();
  EXPECT_EQ(sought.position_ms, 100'000u);
  EXPECT_EQ(sought.position_at, now());

  // Drift just under 2 s keeps the pair; 2 s or more does not.
  play(100'000 + 1'999, now());
  EXPECT_EQ(read_record().position_at, sought.position_at);
  // The distance is measured from the pair that was kept, 100,000 ms, and not from the 101,999 ms
  // read just before. Measured from the latter it would be 1 ms and the record would not change.
  play(100'000 + 2'000, now());
  EXPECT_EQ(read_record().position_ms, 102'000u);
}

TEST_F(MediaReadingTest, PausedKeepsItsValuesAndResumingGivesNewOnes) {
  // The status is set before the first reading, so the reference record is itself a paused one.
  session->status = playback::kPaused;
  play(42'000, kStartMs);
  const MediaNowPlaying paused = read_record();
  EXPECT_EQ(paused.state, MediaNowPlayingState::Paused);

  advance_ms(60'000);
  play(42'000, now());  // the platform may touch the moment while paused
  const MediaNowPlaying still = read_record();
  EXPECT_EQ(still.position_ms, 42'000u);
  // While paused the position does not grow with the clock, so the same 42,000 ms a minute later
  // is no change, and the moment of the first reading stays.
  EXPECT_EQ(still.position_at, kStartMs);

  session->status = playback::kPlaying;
  const MediaNowPlaying resumed = read_record();
  EXPECT_EQ(resumed.state, MediaNowPlayingState::Playing);
  // The position is still 42,000 ms, but the change of state alone calls for a new pair. With the
  // old moment, a viewer would count the paused minute as played.
  EXPECT_EQ(resumed.position_at, now());
}

TEST_F(MediaReadingTest, NothingPlayingGivesNullAndForgetsThePreviousRecord) {
  const MediaNowPlaying first = read_record();

  // These states are successful readings without a record. Callers must tell this null from an
  // error.
  for (auto status : {playback::kStopped, playback::kClosed, playback::kOpened, playback::kChanging}) {
    session->status = status;
    auto reading = read();
    ASSERT_TRUE(reading);
    EXPECT_FALSE(*reading) << "status " << status;
  }
  // An empty pointer is the manager's successful answer that there is no session; an error would
  // be set with std::unexpected.
  manager->current = std::shared_ptr<brivane_platform::MediaSession>();
  auto none = read();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // The next track is compared against no previous record: its own pair, even though it
  // implies the same position.
  manager->current = session;
  session->status = playback::kPlaying;
  advance_ms(3'000);
  // 13,000 ms at start + 3,000 ms implies 10,000 ms at the start, exactly what the first record
  // said. Had that record been remembered, its older moment would have been kept.
  play(13'000, now());
  const MediaNowPlaying again = read_record();
  EXPECT_EQ(again.position_ms, 13'000u);
  EXPECT_NE(again.position_at, first.position_at);
}

// Position and moment come as a pair: both are given or both are absent. The duration stands apart
// and can be given without them, as in the case of the moment at 1970.
TEST_F(MediaReadingTest, TimelineGivesPositionOnlyWithALengthAndAMomentAfter1970) {
  struct Case {
    const char* name;
    MediaTimeline timeline;
    std::optional<std::uint64_t> position_ms;
    std::optional<std::int64_t> position_at;
    std::optional<std::uint64_t> duration_ms;
  };
  const std::int64_t updated = kUnixEpochTicks + kStartMs * kTicksPerMs;
  // Positions and lengths count from the start of the timeline. A start of 2,000 ms and an end of
  // 9,000 ms give 7,000 ms, and a position before the start becomes 0. Parts of a millisecond are
  // dropped: 12,345 ticks give 1 ms, and 99,999 give 9 ms. An end that cannot be read costs the
  // position and the duration, but the reading still succeeds.
  const Case cases[] = {
      {"no length", {0, 0, 5'000 * kTicksPerMs, updated}, {}, {}, {}},
      {"moment at 1970", {0, 9'000 * kTicksPerMs, 5'000 * kTicksPerMs, kUnixEpochTicks}, {}, {}, 9'000},
      {"position before the start",
       {2'000 * kTicksPerMs, 9'000 * kTicksPerMs, 1'000 * kTicksPerMs, updated},
       0,
       kStartMs,
       7'000},
      {"rounded down", {0, 99'999, 12'345, updated + 9'999}, 1, kStartMs, 9},
      {"end fails to read", {0, std::unexpected(std::string("no end")), 5'000 * kTicksPerMs, updated}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must stand alone; otherwise the pair of the case before could be kept in place of
    // the one under test.
    cache.previous.reset();
    session->timeline = c.timeline;
    const MediaNowPlaying record = read_record();
    EXPECT_EQ(record.position_ms, c.position_ms);
    EXPECT_EQ(record.position_at, c.position_at);
    EXPECT_EQ(record.duration_ms, c.duration_ms);
  }
}

TEST_F(MediaReadingTest, TextsAreCutBlankOnesAbsentAndTheAppNamed) {
  std::string long_title;
  // Each emoji takes 4 bytes in UTF-8 and 2 units in UTF-16. The limit of 256 units therefore
  // keeps 128 of the 200, which are 512 bytes, and splits none of them.
  for (int i = 0; i < 200; ++i) long_title += "\xF0\x9F\x8E\xB5";
  // Texts made only of spaces or tabs count as absent, not as empty strings.
  session->properties = track(long_title, "   ", "\t", nullptr);
  session->display_name = std::string("Example Player");
  const MediaNowPlaying record = read_record();
  EXPECT_EQ(record.title->size(), 128u * 4) << "128 emoji";
  EXPECT_EQ(record.artist, std::nullopt);
  EXPECT_EQ(record.album, std::nullopt);
  EXPECT_EQ(record.app, "Example Player");

  MediaProperties unreadable;
  // One text that cannot be read is left out, and the rest of the record is still given.
  unreadable.title = std::unexpected(std::string("gone"));
  unreadable.artist = std::string(" Spaced ");
  session->properties = unreadable;
  const MediaNowPlaying spaced = read_record();
  EXPECT_EQ(spaced.title, std::nullopt);
  EXPECT_EQ(spaced.artist, " Spaced ") << "kept untrimmed";
}

TEST(MediaAppNameTest, FallsBackToTheIdWithoutItsProgramEnding) {
  struct Case {
    brivane_platform::MediaResult<std::string> id;
    brivane_platform::MediaResult<std::string> display_name;
    std::string app;
  };
  const auto no = [](const char* why) { return std::unexpected(std::string(why)); };
  // The ending is taken off only when it is all lower or all upper case, so ".Exe" stays. An empty
  // display name counts as none and the id is used. Without an id the result is "Media" even
  // though a display name is there, so the id is needed first.
  const Case cases[] = {
      {std::string("C:\\Apps\\PLAYER.EXE"), no("no app info"), "C:\\Apps\\PLAYER"},
      {std::string("player.exe"), no("no app info"), "player"},
      {std::string("C:\\Apps\\Player.Exe"), no("no app info"), "C:\\Apps\\Player.Exe"},
      {std::string("vlc"), std::string(""), "vlc"},
      {std::string("vlc"), std::string("VLC media player"), "VLC media player"},
      {no("no id"), std::string("Named"), "Media"},
  };
  for (const Case& c : cases) {
    ScriptedMediaSession session;
    session.app_id = c.id;
    session.display_name = c.display_name;
    EXPECT_EQ(media_app_name(session), c.app);
  }
}

TEST_F(MediaReadingTest, ReadsACoverOncePerTrackWhileItsThumbnailStaysOffered) {
  EXPECT_TRUE(read_record().artwork);
  EXPECT_TRUE(read_record().artwork);
  // Two readings of one track open the thumbnail once; the second takes its artwork from the
  // cache.
  EXPECT_EQ(red->opens, 1);

  // A reading without a thumbnail, then the thumbnail again: read again.
  session->properties = track("Song", "Artist", "Album", nullptr);
  // This reading has the same texts but no thumbnail, and it must drop the cached cover. Were the
  // red artwork kept, the record would show a cover that is no longer offered.
  EXPECT_FALSE(read_record().artwork);
  session->properties = track("Song", "Artist", "Album", red);
  EXPECT_TRUE(read_record().artwork);
  EXPECT_EQ(red->opens, 2);

  // Another track is another cover; an album that differs only in case is another track.
  auto blue = std::make_shared<ScriptedThumbnail>(solid_png(0, 0, 255));
  // Tracks are compared byte for byte, so "ALBUM" is not "Album" and the blue cover replaces the
  // red one.
  session->properties = track("Song", "Artist", "ALBUM", blue);
  EXPECT_EQ(artwork_colour(*read_record().artwork), (std::vector<std::uint8_t>{0, 0, 255}));
  EXPECT_EQ(blue->opens, 1);
}

TEST_F(MediaReadingTest, AnUndecodableCoverIsCachedAsNoneForItsTrack) {
  brivane_log::ScopedLogCapture logs;
  // Four bytes that start no known picture format: they are read without error, and the conversion
  // is what fails.
  auto broken = std::make_shared<ScriptedThumbnail>(std::vector<std::uint8_t>{'n', 'o', 'p', 'e'});
  session->properties = track("Song", "Artist", "Album", broken);
  EXPECT_FALSE(read_record().artwork);
  EXPECT_FALSE(read_record().artwork);
  // The failure is remembered like a cover, so a bad picture is not fetched and logged again at
  // each reading of the same track.
  EXPECT_EQ(broken->opens, 1);
  EXPECT_TRUE(logs->has(brivane_log::Level::Info,
                        "Companion: the cover of what plays is left out: its format is not told: "
                        "no picture format known here begins with these bytes"));
}

// The cover belongs to the track that was sampled, even when another app's session
// becomes current between the reading and its cover task.
TEST_F(MediaReadingTest, ReadsTheCoverOfTheSampledSession) {
  auto other = std::make_shared<ScriptedMediaSession>();
  other->properties =
      track("Other song", "Other artist", "Other album", std::make_shared<ScriptedThumbnail>(solid_png(0, 255, 0)));
  // Makes the other session current once the manager has answered. A cover task that asked the
  // manager again would get the green cover.
  manager->after_answer = [&] { manager->current = other; };

  const MediaNowPlaying record = read_record();
  EXPECT_EQ(record.title, "Song");
  ASSERT_TRUE(record.artwork);
  EXPECT_EQ(artwork_colour(*record.artwork), (std::vector<std::uint8_t>{255, 0, 0}));
  // A count of zero shows that the other session was not even asked for its texts.
  EXPECT_EQ(other->properties_asked, 0);
}

TEST_F(MediaReadingTest, ACoverTaskThatEndsAbnormallyFailsTheReadingAndLeavesTheCache) {
  // An exception, unlike a returned error, is not turned into a missing cover. It leaves the cover
  // task and comes back as the error of the whole reading.
  red->on_open = [] { throw std::runtime_error("the stream broke"); };
  auto reading = read();
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error(), "reading the cover of what plays ended: the task panicked: the stream broke");
  // Neither the track nor the record is stored when the task breaks off, so the next reading
  // starts afresh and tries the cover again.
  EXPECT_FALSE(cache.cover_key);
  EXPECT_FALSE(cache.previous);
}

TEST_F(MediaReadingTest, ReadingFailuresNameTheirStepAndKeepThePreviousRecord) {
  // A good reading first, so that there is a previous record which the failures below could lose.
  const MediaNowPlaying first = read_record();
  struct Case {
    std::function<void()> break_it;
    std::string error;
  };
  const Case cases[] = {
      {[&] { manager->current = std::unexpected(std::string("E1")); }, "the current media session is not given: E1"},
      {[&] { session->status = std::unexpected(std::string("E2")); }, "the playback state is not given: E2"},
      {[&] { session->properties_start_error = "E3"; }, "what plays cannot be asked for: E3"},
      {[&] { session->properties = std::unexpected(std::string("E4")); }, "what plays is not given: E4"},
      {[&] { session->timeline = std::unexpected(std::string("E5")); }, "the playback position is not given: E5"},
  };
  for (const Case& c : cases) {
    // All that a case can break is put back first, so each error comes from its own step. Without
    // this the failed session of the first case would hide all the later ones.
    manager->current = session;
    session->status = playback::kPlaying;
    session->properties_start_error.clear();
    session->properties = track("Song", "Artist", "Album", red);
    play(10'000, kStartMs);
    c.break_it();
    auto reading = read();
    ASSERT_FALSE(reading);
    EXPECT_EQ(reading.error(), c.error);
    // A failed reading differs from one where nothing plays: it leaves the previous record, so a
    // passing error does not disturb the position pair of steady play.
    EXPECT_EQ(cache.previous, first);
  }
}

TEST(MediaCoverTest, EachFailingStepOfTheCoverReadHasItsText) {
  struct Case {
    std::function<void(ScriptedMediaSession&, ScriptedThumbnail&)> break_it;
    std::string error;
  };
  // The cases follow the order of the steps in read_cover. Those for the size and the read change
  // the stream through a hook on the thumbnail. 8,388,609 bytes is one more than the limit, the
  // smallest size that is refused.
  const Case cases[] = {
      {[](auto& s, auto&) { s.properties_start_error = "A"; }, "what plays cannot be asked for: A"},
      {[](auto& s, auto&) { s.properties = std::unexpected(std::string("B")); }, "what plays is not given: B"},
      {[](auto&, auto& t) { t.open_start_error = "C"; }, "the cover cannot be opened: C"},
      {[](auto&, auto& t) { t.open_wait_error = "D"; }, "the cover does not open: D"},
      {[](auto&, auto& t) { t.shape_stream = [](auto& st) { st.set_size(std::unexpected(std::string("E"))); }; },
       "the cover's size is not given: E"},
      {[](auto&, auto& t) { t.shape_stream = [](auto& st) { st.set_size(8388609); }; },
       "the cover is too large to read (8388609 bytes)"},
      {[](auto&, auto& t) { t.shape_stream = [](auto& st) { st.read_start_error = "F"; }; },
       "the cover cannot be read: F"},
      {[](auto&, auto& t) { t.shape_stream = [](auto& st) { st.read_wait_error = "G"; }; }, "the cover is not read: G"},
  };
  for (const Case& c : cases) {
    ScriptedMediaSession session;
    auto thumbnail = std::make_shared<ScriptedThumbnail>(std::vector<std::uint8_t>{1, 2, 3});
    MediaProperties properties;
    properties.thumbnail = std::shared_ptr<brivane_platform::Thumbnail>(thumbnail);
    session.properties = properties;
    // The three bytes are no picture, which does not matter: read_cover passes bytes on without
    // decoding them, and each case stops before it returns any.
    c.break_it(session, *thumbnail);
    auto cover = read_cover(session);
    ASSERT_FALSE(cover);
    EXPECT_EQ(cover.error(), c.error);
  }

  // Exactly 8 MiB is read; no thumbnail is no cover and no error.
  ScriptedMediaSession session;
  // The limit itself, filled with a value that means nothing, since only the number of bytes is
  // checked.
  auto thumbnail = std::make_shared<ScriptedThumbnail>(std::vector<std::uint8_t>(8388608, 7));
  MediaProperties properties;
  properties.thumbnail = std::shared_ptr<brivane_platform::Thumbnail>(thumbnail);
  session.properties = properties;
  auto full = read_cover(session);
  ASSERT_TRUE(full);
  EXPECT_EQ((*full)->size(), 8388608u);
  session.properties = MediaProperties{};
  auto none = read_cover(session);
  ASSERT_TRUE(none);
  // The outer result holds a success and the inner optional is empty; testing only the outer one
  // would miss the difference from a cover.
  EXPECT_FALSE(*none);
}

TEST(MediaCoverTest, ACoverThatIsNotGivenIsLoggedAndGivesNone) {
  brivane_log::ScopedLogCapture logs;
  runtime::ManualClock clock;
  ScriptedMediaSession session;
  auto thumbnail = std::make_shared<ScriptedThumbnail>(std::vector<std::uint8_t>{});
  // The open starts but its wait fails, so the empty bytes given above are never read.
  thumbnail->open_wait_error = "No such file or directory";
  MediaProperties properties;
  properties.thumbnail = std::shared_ptr<brivane_platform::Thumbnail>(thumbnail);
  session.properties = properties;
  EXPECT_EQ(read_cover_task(session, clock), std::nullopt);
  const auto records = logs->records();
  // Two records: the reason at Info and then the duration at Debug, which is logged after a
  // failure too.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, brivane_log::Level::Info);
  EXPECT_EQ(records[0].target, "brivane_core::companion::readings::media");
  EXPECT_EQ(records[0].message,
            "Companion: the cover of what plays is not given: the cover does not open: No such file or directory");
}

TEST(MediaCacheTest, OpensWithTheSessionManagerOrSaysWhyNot) {
  ScriptedMediaSessionSource source;
  EXPECT_TRUE(open_media_cache(source));
  source.manager = std::unexpected(std::string("no bus"));
  EXPECT_EQ(open_media_cache(source).error(), "the media sessions are not given: no bus");
  // The manager still fails from the step before, yet the error names the request, because a
  // request that does not start is never waited for.
  source.start_error = "no session";
  EXPECT_EQ(open_media_cache(source).error(), "the media sessions cannot be asked for: no session");
  EXPECT_EQ(media_unreadable(), "what plays cannot be read here");
}

TEST(NowMsTest, CountsFrom1970AndNeverBelowZero) {
  runtime::ManualClock clock(1'234);
  EXPECT_EQ(now_ms(clock), 1'234);
  // A wall clock set before 1970 gives a negative count, which becomes 0.
  clock.set_unix_ms(-5);
  EXPECT_EQ(now_ms(clock), 0);
}

}  // namespace
}  // namespace brivane_core::companion::readings
