// The media reading through the real media sessions of Linux: a test player on a private
// session bus, read by the companion's own reading, cover included.
#include <gtest/gtest.h>

#include <fstream>

#include "core/src/companion/readings/cover_image.h"
#include "core/src/companion/readings/cover_png.h"
#include "core/src/companion/readings/media.h"
#include "core/src/encoding/base64.h"
#include "core/src/runtime/runtime.h"
#include "platform/linux/mpris_media_sessions.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/test_process.h"

namespace brivane_core::companion::readings {
namespace {

using brivane_platform::testing::PrivateSessionBus;
using brivane_platform::testing::TempDir;
using brivane_platform::testing::TestProcess;

TEST(MediaMprisTest, ReadsWhatATestPlayerPlaysWithItsFileCover) {
  PrivateSessionBus bus;
  // Without a bus there is nothing to test against, so the test is skipped and does not fail.
  if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon does not start here";

  // An 80 x 40 cover in a folder whose name needs escaping in a URL.
  TempDir folder;
  std::filesystem::create_directory(folder / "my covers");
  std::vector<std::uint8_t> rgb;
  // 3,200 pixels of one colour, 9,600 bytes of RGB. A flat colour lets the check at the end hold
  // after the cover has been scaled.
  for (int i = 0; i < 80 * 40; ++i) rgb.insert(rgb.end(), {20, 120, 220});
  const auto png = encode_png_rgb(80, 40, rgb).value();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the player is told of it.
  std::ofstream(folder / "my covers" / "cover.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // The folder on disk has a space and the URL has %20, so the cover is found only if the path is
  // unescaped.
  const std::string art_url = "file://" + (folder.path() / "my%20covers" / "cover.png").native();

  TestProcess player({BRIVANE_MPRIS_TEST_PLAYER, "--name", "testplayer", "--status", "Playing", "--title", "A Title",
                      "--artist", "An Artist", "--album", "An Album", "--length-us", "200000000", "--position-us",
                      "42000000", "--art-url", art_url, "--identity", "Test Player"},
                     bus.environment());
  ASSERT_TRUE(player.started());
  // The player must have reported itself ready before the sessions are opened, or the reading
  // could find no player on the bus.
  ASSERT_EQ(player.read_line(), "ready");

  auto cache = open_media_cache(*brivane_platform::linux_backend::mpris_media_sessions(bus.address()));
  ASSERT_TRUE(cache) << cache.error();
  runtime::Runtime runtime(runtime::Runtime::Options{.worker_threads = 1, .blocking_threads = 1});
  auto clock = runtime::system_clock();
  // The wall clock is real here, so the moment of the position cannot be known beforehand. It is
  // held between two samples taken around the reading.
  const std::int64_t before = clock->unix_ms();
  auto reading = runtime.block_on(read_media_now_playing(*cache, {runtime.blocking_executor(), clock}));
  const std::int64_t after = clock->unix_ms();
  ASSERT_TRUE(reading) << reading.error();
  ASSERT_TRUE(*reading);
  const MediaNowPlaying& record = **reading;

  EXPECT_EQ(record.app, "Test Player");
  EXPECT_EQ(record.title, "A Title");
  EXPECT_EQ(record.artist, "An Artist");
  EXPECT_EQ(record.album, "An Album");
  EXPECT_EQ(record.state, MediaNowPlayingState::Playing);
  // The player was given microseconds: 42,000,000 becomes 42,000 ms, and the length of 200,000,000
  // becomes 200,000 ms.
  EXPECT_EQ(record.position_ms, 42'000u);
  EXPECT_EQ(record.duration_ms, 200'000u);
  ASSERT_TRUE(record.position_at);
  EXPECT_GE(*record.position_at, before);
  EXPECT_LE(*record.position_at, after);

  ASSERT_TRUE(record.artwork) << "the file: cover";
  const std::string artwork_png = encoding::base64_decode(*record.artwork).value();
  auto image = decode_picture(std::vector<std::uint8_t>(artwork_png.begin(), artwork_png.end()), PictureFormat::Png);
  ASSERT_TRUE(image) << image.error();
  // The 80 x 40 cover comes back scaled by 0.8 to 64 x 32, with its 2:1 shape kept.
  EXPECT_EQ(image->width, 64u);
  EXPECT_EQ(image->height, 32u);
  // Scaling one flat colour gives the same colour, so the first three bytes must match exactly.
  EXPECT_EQ(std::vector<std::uint8_t>(image->pixels.begin(), image->pixels.begin() + 3),
            (std::vector<std::uint8_t>{20, 120, 220}));
}

}  // namespace
}  // namespace brivane_core::companion::readings
