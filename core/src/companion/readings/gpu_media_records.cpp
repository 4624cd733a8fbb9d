/*
 * Writes the gpu and now-playing records as JSON objects through the chained writer. Absent
 * optionals are passed on as they are, so their keys still appear.
 */
#include "core/src/companion/readings/gpu_media_records.h"

#include "core/src/json/writer.h"

namespace brivane_core::companion::readings {

std::string_view media_state_word(MediaNowPlayingState state) {
  // Any state but Playing gives "paused", so a new state needs its own case here.
  return state == MediaNowPlayingState::Playing ? "playing" : "paused";
}

// The order of the calls is the order of the keys in the output.
void write_json(json::Writer& writer, const Gpu& gpu) {
  writer.begin_object()
      .member("name", gpu.name)
      .member("load", gpu.load)
      .member("memory_used", gpu.memory_used)
      .member("memory_total", gpu.memory_total)
      .member("temp", gpu.temp)
      .member("power", gpu.power)
      .end_object();
}

// Lets the state member below come out as a word rather than a number.
void write_json(json::Writer& writer, MediaNowPlayingState state) { writer.string(media_state_word(state)); }

void write_json(json::Writer& writer, const MediaNowPlaying& media) {
  writer.begin_object()
      .member("app", media.app)
      .member("title", media.title)
      .member("artist", media.artist)
      .member("album", media.album)
      .member("artwork", media.artwork)
      .member("state", media.state)
      .member("position_ms", media.position_ms)
      .member("position_at", media.position_at)
      .member("duration_ms", media.duration_ms)
      .end_object();
}

}  // namespace brivane_core::companion::readings
