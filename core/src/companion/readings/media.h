// The media.now_playing reading: what this computer plays (the app, title, artist and
// album, playing or paused, how far it is and how long it lasts) and its cover, read from
// the current media session.
//
// One MediaCache per companion session remembers the last record (so that a track that
// plays on steadily keeps the position pair of its first reading and the record changes
// only on a seek, a pause or resume, a new track or drift) and the cover of the last track
// (so that a cover is read and converted once per track). The cover is read from the very
// session that was sampled, on the runtime's blocking pool.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/src/companion/readings/reading_result.h"
#include "core/src/companion/readings/records.h"
#include "core/src/runtime/clock.h"
#include "platform/media_sessions.h"

namespace brivane_core::companion::readings {

// The error of every media reading when the session manager could not be had.
inline constexpr std::string_view kMediaUnreadable = "what plays cannot be read here";
std::string media_unreadable();

// The log target of the media reading and its cover task.
inline constexpr std::string_view kMediaTarget = "brivane_core::companion::readings::media";

// What tells one track from another: the texts after they were cut to 256 UTF-16 units.
struct TrackKey {
  std::string app;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  friend bool operator==(const TrackKey&, const TrackKey&) = default;
};

// Equal apps byte for byte, and each of title, artist and album absent in both or present
// in both with equal bytes; no trimming, no case folding.
bool same_track(const TrackKey& a, const TrackKey& b);

// The cover that the cache holds for its track.
struct CoverNotRead {};
struct CoverRead {
  std::optional<std::string> artwork;  // none: the read gave none
};

// The media reading's memory of one companion session.
struct MediaCache {
  explicit MediaCache(std::shared_ptr<brivane_platform::MediaSessionManager> manager) : manager(std::move(manager)) {}

  std::shared_ptr<brivane_platform::MediaSessionManager> manager;
  // The last record given; the reference of the position rule.
  std::optional<MediaNowPlaying> previous;
  // The track whose cover was last considered, and what became of it.
  std::optional<TrackKey> cover_key;
  std::variant<CoverNotRead, CoverRead> cover = CoverNotRead{};
};

// The session set-up's request for the session manager: "the media sessions cannot be
// asked for: {}" when the request does not start, "the media sessions are not given: {}"
// when it fails. Blocks until the platform answers.
ReadingResult<MediaCache> open_media_cache(brivane_platform::MediaSessionSource& source);

// What the media reading needs besides its cache: the runtime's blocking pool, where
// waits that block run, and the clock.
struct MediaContext {
  boost::asio::any_io_executor blocking;
  std::shared_ptr<runtime::Clock> clock;
};

// One media.now_playing reading: the record, none (the value null: no session, or one that
// neither plays nor is paused), or an error text. Updates the cache.
boost::asio::awaitable<ReadingResult<std::optional<MediaNowPlaying>>> read_media_now_playing(
    MediaCache& cache, const MediaContext& context);

// The current session (nullptr: none), or "the current media session is not given: {}".
ReadingResult<std::shared_ptr<brivane_platform::MediaSession>> current_media_session(
    brivane_platform::MediaSessionManager& manager);

// The app's display name when the system names it, else its id without a trailing ".exe"
// or ".EXE", else "Media" when even the id cannot be had.
std::string media_app_name(brivane_platform::MediaSession& session);

// The wall clock in milliseconds since 1970; 0 before 1970; the largest signed 64-bit value
// when the count does not fit.
std::int64_t now_ms(const runtime::Clock& clock);

}  // namespace brivane_core::companion::readings
