#include "core/src/companion/readings/media.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <ratio>

#include "core/src/companion/readings/blocking_task.h"
#include "core/src/companion/readings/media_cover.h"
#include "core/src/companion/readings/reading_text.h"

namespace brivane_core::companion::readings {
namespace {

namespace playback = brivane_platform::playback_status;
using brivane_platform::MediaResult;

constexpr std::int64_t kTicksPerMs = 10000;
// Positions that imply moments this close are the same position.
constexpr std::int64_t kSamePositionMs = 2000;

using Reading = ReadingResult<std::optional<MediaNowPlaying>>;

Reading failed(fmt::format_string<const std::string&> text, const std::string& error) {
  return Reading(std::unexpect, fmt::format(text, error));
}

std::int64_t or_zero(const MediaResult<std::int64_t>& value) { return value ? *value : 0; }

// A text of the media properties: absent when it cannot be read or is only white space,
// otherwise the text as given (untrimmed), cut to the limit.
std::optional<std::string> property_text(const MediaResult<std::string>& value) {
  if (!value || trim_white_space(*value).empty()) return std::nullopt;
  return truncate_utf16(*value);
}

// Where a record's position stands at `now`: it runs on while playing and stands still
// while paused. Wide arithmetic, since the inputs come from another program.
__int128 implied_position(const MediaNowPlaying& record, std::int64_t now) {
  __int128 position = static_cast<__int128>(*record.position_ms);
  if (record.state == MediaNowPlayingState::Playing) position += static_cast<__int128>(now) - *record.position_at;
  return position;
}

// Keeps the previous record's position pair when the new one says the same thing: the
// same state and track, and positions that imply moments less than 2 s apart.
void keep_steady_position(const std::optional<MediaNowPlaying>& previous, MediaNowPlaying& record, std::int64_t now) {
  if (!previous) return;
  if (previous->state != record.state || previous->app != record.app || previous->title != record.title ||
      previous->artist != record.artist || previous->album != record.album) {
    return;
  }
  if (!previous->position_ms || !previous->position_at || !record.position_ms || !record.position_at) return;
  __int128 apart = implied_position(*previous, now) - implied_position(record, now);
  if (apart < 0) apart = -apart;
  if (apart < kSamePositionMs) {
    record.position_ms = previous->position_ms;
    record.position_at = previous->position_at;
  }
}

// Duration and position from the timeline; each read that failed counts as 0.
void apply_timeline(const brivane_platform::MediaTimeline& timeline, MediaNowPlaying& record) {
  const std::int64_t start = or_zero(timeline.start_time);
  const std::int64_t end = or_zero(timeline.end_time);
  const std::int64_t position = or_zero(timeline.position);
  const std::int64_t updated = or_zero(timeline.last_updated_time);
  if (end <= start) return;
  // end > start, so the unsigned difference is exact.
  record.duration_ms = (static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start)) / kTicksPerMs;
  if (updated <= brivane_platform::kUnixEpochTicks) return;
  const __int128 from_start = static_cast<__int128>(position) - start;
  record.position_ms = static_cast<std::uint64_t>(from_start > 0 ? from_start / kTicksPerMs : 0);
  record.position_at = (updated - brivane_platform::kUnixEpochTicks) / kTicksPerMs;
}

}  // namespace

std::string media_unreadable() { return std::string(kMediaUnreadable); }

bool same_track(const TrackKey& a, const TrackKey& b) {
  return a.app == b.app && a.title == b.title && a.artist == b.artist && a.album == b.album;
}

ReadingResult<MediaCache> open_media_cache(brivane_platform::MediaSessionSource& source) {
  auto asking = source.request_manager_async();
  if (!asking) return std::unexpected(fmt::format("the media sessions cannot be asked for: {}", asking.error()));
  auto manager = (*asking)->wait();
  if (!manager) return std::unexpected(fmt::format("the media sessions are not given: {}", manager.error()));
  return MediaCache(std::move(*manager));
}

ReadingResult<std::shared_ptr<brivane_platform::MediaSession>> current_media_session(
    brivane_platform::MediaSessionManager& manager) {
  auto session = manager.current_session();
  if (!session) return std::unexpected(fmt::format("the current media session is not given: {}", session.error()));
  return std::move(*session);
}

std::string media_app_name(brivane_platform::MediaSession& session) {
  auto id = session.source_app_user_model_id();
  if (!id) return "Media";
  if (auto name = session.app_display_name(); name && !name->empty()) return std::move(*name);
  std::string_view shown = *id;
  if (shown.ends_with(".exe") || shown.ends_with(".EXE")) shown.remove_suffix(4);
  return std::string(shown);
}

std::int64_t now_ms(const runtime::Clock& clock) {
  using Since = std::chrono::system_clock::duration;
  // A clock that counts in 64 bits at millisecond steps or finer has fewer milliseconds
  // than steps, so the count always fits.
  static_assert(std::ratio_less_equal_v<Since::period, std::milli> && sizeof(Since::rep) <= sizeof(std::int64_t));
  const Since since = clock.system_now().time_since_epoch();
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

boost::asio::awaitable<Reading> read_media_now_playing(MediaCache& cache, const MediaContext& context) {
  auto found = current_media_session(*cache.manager);
  if (!found) co_return Reading(std::unexpect, found.error());
  std::shared_ptr<brivane_platform::MediaSession> session = std::move(*found);
  if (session == nullptr) {
    cache.previous.reset();
    co_return std::nullopt;
  }

  auto status = session->playback_status();
  if (!status) co_return failed("the playback state is not given: {}", status.error());
  MediaNowPlaying record;
  if (*status == playback::kPlaying) {
    record.state = MediaNowPlayingState::Playing;
  } else if (*status == playback::kPaused) {
    record.state = MediaNowPlayingState::Paused;
  } else {
    cache.previous.reset();
    co_return std::nullopt;
  }

  auto asking = session->try_get_media_properties_async();
  if (!asking) co_return failed("what plays cannot be asked for: {}", asking.error());
  std::optional<brivane_platform::MediaResult<brivane_platform::MediaProperties>> outcome;
  if ((*asking)->ready()) {
    // Already answered: taking it does not block, so it is taken here rather than with a
    // round trip through the blocking pool every second.
    outcome = (*asking)->wait();
  } else {
    // The wait blocks its thread, so it runs on the blocking pool while this task waits.
    // (Work is named before the co_await: g++ 12 destroys a temporary argument of a
    // coroutine call inside co_await twice; runtime/await_rule.h.)
    auto wait_for_properties = [pending = std::shared_ptr(std::move(*asking))] { return pending->wait(); };
    auto joined = co_await join_blocking(context.blocking, std::move(wait_for_properties));
    if (!joined) co_return failed("what plays is not given: {}", joined.error());
    outcome = std::move(*joined);
  }
  if (!*outcome) co_return failed("what plays is not given: {}", outcome->error());
  const brivane_platform::MediaProperties& properties = **outcome;

  auto timeline = session->timeline_properties();
  if (!timeline) co_return failed("the playback position is not given: {}", timeline.error());
  apply_timeline(*timeline, record);

  record.app = truncate_utf16(media_app_name(*session));
  record.title = property_text(properties.title);
  record.artist = property_text(properties.artist);
  record.album = property_text(properties.album_title);
  const bool has_thumbnail = properties.thumbnail.has_value() && *properties.thumbnail != nullptr;

  TrackKey key{record.app, record.title, record.artist, record.album};
  const bool cached =
      cache.cover_key && same_track(*cache.cover_key, key) && std::holds_alternative<CoverRead>(cache.cover);
  if (has_thumbnail && cached) {
    record.artwork = std::get<CoverRead>(cache.cover).artwork;
  } else if (has_thumbnail) {
    // The task keeps the sampled session alive itself: the cover is this track's even
    // when another session becomes current meanwhile.
    auto cover_task = [session, clock = context.clock] { return read_cover_task(*session, *clock); };
    auto artwork = co_await join_blocking(context.blocking, std::move(cover_task));
    if (!artwork) co_return failed("reading the cover of what plays ended: {}", artwork.error());
    record.artwork = *artwork;
    cache.cover_key = std::move(key);
    cache.cover = CoverRead{std::move(*artwork)};
  } else {
    cache.cover_key = std::move(key);
    cache.cover = CoverNotRead{};
  }

  keep_steady_position(cache.previous, record, now_ms(*context.clock));
  cache.previous = record;
  co_return record;
}

}  // namespace brivane_core::companion::readings
