// The records of the gpu and media.now_playing readings and their JSON values: every key
// written in field order, a missing value as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivane_core::json {
class Writer;
}

namespace brivane_core::companion::readings {

// One graphics processor of gpu.
struct Gpu {
  std::string name;
  std::optional<double> load;                // percent
  std::optional<std::uint64_t> memory_used;  // bytes of dedicated memory
  std::optional<std::uint64_t> memory_total;
  std::optional<double> temp;   // degrees Celsius
  std::optional<double> power;  // watts
  friend bool operator==(const Gpu&, const Gpu&) = default;
};

enum class MediaNowPlayingState : std::uint8_t { Playing, Paused };
std::string_view media_state_word(MediaNowPlayingState state);  // "playing", "paused"

// media.now_playing (the reading is null when nothing plays).
struct MediaNowPlaying {
  std::string app;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> artwork;  // standard Base64 of a PNG image
  MediaNowPlayingState state = MediaNowPlayingState::Playing;
  std::optional<std::uint64_t> position_ms;
  std::optional<std::int64_t> position_at;  // when that position held
  std::optional<std::uint64_t> duration_ms;
  friend bool operator==(const MediaNowPlaying&, const MediaNowPlaying&) = default;
};

void write_json(json::Writer& writer, const Gpu& gpu);
void write_json(json::Writer& writer, MediaNowPlayingState state);
void write_json(json::Writer& writer, const MediaNowPlaying& media);

}  // namespace brivane_core::companion::readings
