// Scripted stand-ins for the media sessions: a test sets what every call answers (any
// step may fail with any text), and counts what was asked.
//
//   auto cover = std::make_shared<ScriptedThumbnail>(png_bytes);
//   auto session = std::make_shared<ScriptedMediaSession>();
//   session->properties.title = "Song";
//   session->properties.thumbnail = cover;
//   ScriptedMediaSessionManager manager;
//   manager.current = session;
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/media_sessions.h"

namespace brivane_platform::testing {

// A stream over fixed bytes; its size may be scripted apart from them.
class ScriptedThumbnailStream final : public ThumbnailStream {
 public:
  explicit ScriptedThumbnailStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}

  void set_size(MediaResult<std::uint64_t> size) { size_ = std::move(size); }
  std::string read_start_error;
  std::string read_wait_error;

  MediaResult<std::uint64_t> size() override { return size_; }
  Started<std::vector<std::uint8_t>> read_async(std::uint32_t count) override {
    if (!read_start_error.empty()) return std::unexpected(read_start_error);
    if (!read_wait_error.empty()) return completed<std::vector<std::uint8_t>>(std::unexpected(read_wait_error));
    std::vector<std::uint8_t> read(bytes_.begin(), bytes_.begin() + std::min<std::size_t>(count, bytes_.size()));
    return completed<std::vector<std::uint8_t>>(std::move(read));
  }

 private:
  std::vector<std::uint8_t> bytes_;
  MediaResult<std::uint64_t> size_;
};

class ScriptedThumbnail final : public Thumbnail {
 public:
  explicit ScriptedThumbnail(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}

  std::vector<std::uint8_t> bytes;
  std::string open_start_error;
  std::string open_wait_error;
  // Called at each opening, before anything else (a test may throw from it).
  std::function<void()> on_open;
  // Shapes each opened stream (its size, its read failures).
  std::function<void(ScriptedThumbnailStream&)> shape_stream;
  std::atomic<int> opens{0};

  Started<std::unique_ptr<ThumbnailStream>> open_read_async() override {
    ++opens;
    if (on_open) on_open();
    if (!open_start_error.empty()) return std::unexpected(open_start_error);
    if (!open_wait_error.empty()) return completed<std::unique_ptr<ThumbnailStream>>(std::unexpected(open_wait_error));
    auto stream = std::make_unique<ScriptedThumbnailStream>(bytes);
    if (shape_stream) shape_stream(*stream);
    return completed<std::unique_ptr<ThumbnailStream>>(std::unique_ptr<ThumbnailStream>(std::move(stream)));
  }
};

class ScriptedMediaSession final : public MediaSession {
 public:
  MediaResult<std::string> app_id = std::string("player");
  MediaResult<std::string> display_name = std::unexpected(std::string("no such app"));
  MediaResult<std::uint32_t> status = playback_status::kPlaying;
  MediaResult<MediaTimeline> timeline = MediaTimeline{};
  std::string properties_start_error;
  MediaResult<MediaProperties> properties = MediaProperties{};
  std::atomic<int> properties_asked{0};

  MediaResult<std::string> source_app_user_model_id() override { return app_id; }
  MediaResult<std::string> app_display_name() override { return display_name; }
  MediaResult<std::uint32_t> playback_status() override { return status; }
  MediaResult<MediaTimeline> timeline_properties() override { return timeline; }
  Started<MediaProperties> try_get_media_properties_async() override {
    ++properties_asked;
    if (!properties_start_error.empty()) return std::unexpected(properties_start_error);
    return completed<MediaProperties>(properties);
  }
};

class ScriptedMediaSessionManager final : public MediaSessionManager {
 public:
  MediaResult<std::shared_ptr<MediaSession>> current = std::shared_ptr<MediaSession>();
  // Called after each answer (a test may change `current` here, as another app would).
  std::function<void()> after_answer;
  int asked = 0;

  MediaResult<std::shared_ptr<MediaSession>> current_session() override {
    ++asked;
    auto answer = current;
    if (after_answer) after_answer();
    return answer;
  }
};

class ScriptedMediaSessionSource final : public MediaSessionSource {
 public:
  std::string start_error;
  MediaResult<std::shared_ptr<MediaSessionManager>> manager = std::make_shared<ScriptedMediaSessionManager>();

  Started<std::shared_ptr<MediaSessionManager>> request_manager_async() override {
    if (!start_error.empty()) return std::unexpected(start_error);
    return completed<std::shared_ptr<MediaSessionManager>>(manager);
  }
};

}  // namespace brivane_platform::testing
