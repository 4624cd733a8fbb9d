/*
 * Compares the full JSON text of both record types, so a changed key, order or number format fails
 * the test.
 */
#include "core/src/companion/readings/gpu_media_records.h"

#include <gtest/gtest.h>

#include "core/src/json/writer.h"

namespace brivane_core::companion::readings {
namespace {

TEST(GpuMediaRecordsTest, WriteEveryKeyInOrderWithMissingValuesAsNull) {
  // Fields left unset are the ones expected as null, while the state is set away from its default
  // of Playing.
  MediaNowPlaying media;
  media.app = "Player";
  media.artist = "Artist";
  media.state = MediaNowPlayingState::Paused;
  media.duration_ms = 180000;
  EXPECT_EQ(json::to_text(media),
            R"({"app":"Player","title":null,"artist":"Artist","album":null,"artwork":null,"state":"paused",)"
            R"("position_ms":null,"position_at":null,"duration_ms":180000})");

  // The second record separates a load of 0.0, which is written, from absent values, which become
  // null.
  std::vector<Gpu> gpus = {{"Card", 55.0, 3221225472u, 8589934592u, 61.5, 120.0}, {"Other", 0.0, {}, {}, {}, {}}};
  EXPECT_EQ(json::to_text(gpus),
            R"([{"name":"Card","load":55.0,"memory_used":3221225472,"memory_total":8589934592,"temp":61.5,)"
            R"("power":120.0},{"name":"Other","load":0.0,"memory_used":null,"memory_total":null,"temp":null,)"
            R"("power":null}])");
}

}  // namespace
}  // namespace brivane_core::companion::readings
