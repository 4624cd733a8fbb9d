// What this computer plays, shaped like the system media transport controls: a session
// manager hands out the current media session; a session tells its app, its playback
// status, its timeline and, asked for them, its media properties, whose thumbnail opens as
// a stream of the cover's bytes.
//
// Every call answers a value or the platform's error text. The asking calls come in two
// steps, as the platform's asynchronous operations do: starting one can fail, and so can
// waiting for its outcome. Waiting blocks the calling thread, so callers run waits where
// blocking is allowed.
//
// Times are counted as the platform counts them: a time span in 100-ns ticks, and a moment
// in 100-ns ticks since 1601-01-01 UTC (so 1970-01-01 is 116444736000000000).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brivane_platform {

// The platform's error text for a failed call.
template <typename T>
using MediaResult = std::expected<T, std::string>;

// One started operation; wait() blocks until its outcome is there.
template <typename T>
class PendingOperation {
 public:
  virtual ~PendingOperation() = default;
  virtual MediaResult<T> wait() = 0;
  // True when the outcome is already there, so that wait() returns without blocking.
  virtual bool ready() const { return false; }
};

template <typename T>
using Started = MediaResult<std::unique_ptr<PendingOperation<T>>>;

// An operation whose outcome is there as it starts.
template <typename T>
class CompletedOperation final : public PendingOperation<T> {
 public:
  explicit CompletedOperation(MediaResult<T> outcome) : outcome_(std::move(outcome)) {}
  MediaResult<T> wait() override { return std::move(outcome_); }
  bool ready() const override { return true; }

 private:
  MediaResult<T> outcome_;
};

template <typename T>
Started<T> completed(MediaResult<T> outcome) {
  return std::make_unique<CompletedOperation<T>>(std::move(outcome));
}

// The playback statuses, by their numbers.
namespace playback_status {
inline constexpr std::uint32_t kClosed = 0;
inline constexpr std::uint32_t kOpened = 1;
inline constexpr std::uint32_t kChanging = 2;
inline constexpr std::uint32_t kStopped = 3;
inline constexpr std::uint32_t kPlaying = 4;
inline constexpr std::uint32_t kPaused = 5;
}  // namespace playback_status

// 1970-01-01 in the platform's moments.
inline constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

// The timeline of what plays; each value is read on its own and may fail on its own.
struct MediaTimeline {
  MediaResult<std::int64_t> start_time = 0;  // ticks
  MediaResult<std::int64_t> end_time = 0;    // ticks
  MediaResult<std::int64_t> position = 0;    // ticks
  // The moment the platform last updated the position (ticks since 1601).
  MediaResult<std::int64_t> last_updated_time = 0;
};

// An open cover: its size, then one read of that many bytes.
class ThumbnailStream {
 public:
  virtual ~ThumbnailStream() = default;
  virtual MediaResult<std::uint64_t> size() = 0;
  // Reads at most `count` bytes; the outcome holds the bytes read.
  virtual Started<std::vector<std::uint8_t>> read_async(std::uint32_t count) = 0;
};

// The cover of what plays, not yet opened.
class Thumbnail {
 public:
  virtual ~Thumbnail() = default;
  virtual Started<std::unique_ptr<ThumbnailStream>> open_read_async() = 0;
};

// Texts are UTF-8. A missing thumbnail reads as a failure, as the platform gives it.
struct MediaProperties {
  MediaResult<std::string> title = std::string();
  MediaResult<std::string> artist = std::string();
  MediaResult<std::string> album_title = std::string();
  MediaResult<std::shared_ptr<Thumbnail>> thumbnail = std::unexpected(std::string("no thumbnail"));
};

class MediaSession {
 public:
  virtual ~MediaSession() = default;
  // The id of the app that plays.
  virtual MediaResult<std::string> source_app_user_model_id() = 0;
  // The display name that the system's registry of applications gives for that id.
  virtual MediaResult<std::string> app_display_name() = 0;
  // The playback info's status: one of the playback_status numbers.
  virtual MediaResult<std::uint32_t> playback_status() = 0;
  virtual MediaResult<MediaTimeline> timeline_properties() = 0;
  virtual Started<MediaProperties> try_get_media_properties_async() = 0;
};

class MediaSessionManager {
 public:
  virtual ~MediaSessionManager() = default;
  // The current session; nullptr when there is none.
  virtual MediaResult<std::shared_ptr<MediaSession>> current_session() = 0;
};

// Where the session manager is asked for (once per companion session).
class MediaSessionSource {
 public:
  virtual ~MediaSessionSource() = default;
  virtual Started<std::shared_ptr<MediaSessionManager>> request_manager_async() = 0;
};

// This system's media sessions.
std::shared_ptr<MediaSessionSource> system_media_sessions();

}  // namespace brivane_platform
