#include "core/src/companion/readings/reading_sources.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "core/src/companion/readings/ai/claude_usage.h"
#include "core/src/companion/readings/battery.h"
#include "core/src/companion/readings/blocking_task.h"
#include "core/src/companion/readings/game_fps.h"
#include "core/src/companion/readings/helper_reply.h"
#include "core/src/companion/readings/presence.h"
#include "core/src/companion/readings/records_json.h"
#include "core/src/companion/readings/rounding.h"
#include "core/src/companion/readings/sample_steps.h"
#include "core/src/companion/readings/uptime.h"
#include "core/src/companion/readings/volumes.h"
#include "platform/check.h"

namespace brivane_core::companion::readings {
namespace {

// The reading's JSON value, or the error of the reading or of its writing.
template <typename T>
SampleResult written(ReadingKind kind, const ReadingResult<T>& reading) {
  if (!reading) return SampleResult::error(reading.error());
  auto value = reading_value(*reading);
  if (!value) return SampleResult::error(fmt::format("{} does not encode: {}", kind, value.error()));
  return SampleResult::value(std::move(*value));
}

// The same for a reading that may have nothing to give yet.
template <typename T>
SampleResult written_unless_nothing(ReadingKind kind, const ReadingResult<std::optional<T>>& reading) {
  if (reading && !reading->has_value()) return SampleResult::nothing_yet();
  if (!reading) return SampleResult::error(reading.error());
  return written(kind, ReadingResult<T>(**reading));
}

template <typename T, typename U>
ReadingResult<T> as_record(const ReadingResult<U>& reading) {
  if (!reading) return ReadingResult<T>(std::unexpect, reading.error());
  return T{*reading};
}

// False when Codex's sessions folder is surely not there (no home, or the folder is not
// found); any other answer leaves the read to the pool.
bool codex_logs_may_exist() {
  const auto sessions = ai::codex_sessions_dir();
  if (!sessions) return false;
  std::error_code error;
  return std::filesystem::status(*sessions, error).type() != std::filesystem::file_type::not_found;
}

// Records when this sampling of `kind` began and tells whether the previous one began at
// most the reuse window before it.
bool begin_sampling(ReadingSources& sources, ReadingKind kind) {
  const runtime::Clock::Instant now = sources.context.clock->now();
  std::optional<runtime::Clock::Instant>& last = sources.sampled_at[kind.index()];
  const bool reuse = last.has_value() && now - *last <= kReuseWindow;
  last = now;
  return reuse;
}

}  // namespace

boost::asio::awaitable<SampleResult> ReadingSources::sample(ReadingKind kind) {
  const bool reuse = begin_sampling(*this, kind);
  ReadingPlatform& platform = context.platform;
  const sensors::SensorsClient& sensors = *context.sensors;

  switch (kind.value()) {
    case ReadingKind::CpuLoad: co_return written(kind, co_await steps::cpu_load(*this, reuse));
    case ReadingKind::CpuClock: co_return written(kind, co_await steps::cpu_clock(*this, reuse));
    case ReadingKind::CpuTemp: {
      // Named before the co_await (runtime/await_rule.h).
      auto asking = sensors.ask_with_limit("cpu.temp");
      auto reply = temperature_reply(co_await std::move(asking));
      if (!reply.has_value()) co_return SampleResult::error(reply.text());
      co_return written(kind, ReadingResult<CpuTemp>(round_cpu_temp(CpuTemp{reply->package, reply->cores})));
    }
    case ReadingKind::CpuPower: co_return written(kind, co_await steps::cpu_power(*this, reuse));
    case ReadingKind::Memory: co_return written(kind, read_memory(*platform.pdh, *platform.memory));
    case ReadingKind::Gpu: co_return written(kind, co_await steps::gpus(*this, reuse));
    case ReadingKind::DiskSpace: co_return written(kind, list_volumes(*platform.drives));
    case ReadingKind::DiskIo: co_return written(kind, co_await steps::disk_io(*this, reuse));
    case ReadingKind::NetRate: co_return written(kind, co_await steps::net_rate(*this, reuse));
    case ReadingKind::Battery: co_return written(kind, read_battery(*platform.power));
    case ReadingKind::Uptime: co_return written(kind, read_uptime(*context.clock, *platform.ticks, boot_time));
    case ReadingKind::Fans: {
      auto reply = co_await sample_fans(sensors, fan_source.get());
      if (!reply.has_value()) co_return SampleResult::error(reply.text());
      co_return written(kind, ReadingResult<std::vector<Fans>>(order_fans(*reply)));
    }
    case ReadingKind::MediaNowPlaying: {
      if (!media_cache) co_return SampleResult::error(media_unreadable());
      const MediaContext media{context.blocking, context.clock};
      co_return written(kind, co_await read_media_now_playing(*media_cache, media));
    }
    case ReadingKind::PresenceMic:
      co_return written(kind, as_record<PresenceMic>(device_in_use(*platform.consent_store, kMicrophone)));
    case ReadingKind::PresenceCamera:
      co_return written(kind, as_record<PresenceCamera>(device_in_use(*platform.consent_store, kWebcam)));
    case ReadingKind::PresenceIdle: {
      const PresenceSources presence{*platform.last_input, *platform.ticks, *platform.session, *context.clock};
      co_return written(kind, presence_idle(presence, idle_state));
    }
    case ReadingKind::GameFps: co_return written(kind, co_await read_game_fps(*platform.foreground_window, sensors));
    case ReadingKind::AiClaudeUsage: co_return written_unless_nothing(kind, ai::read_claude_usage());
    case ReadingKind::AiCodexUsage: {
      // Without a sessions folder the read is one look that finds nothing: taken here, it
      // spares the round trip through the pool that a walk of the logs needs.
      if (!codex_logs_may_exist()) co_return written_unless_nothing(kind, ai::read_codex_usage(codex_log));
      // File work that may take long (many or large logs): on the blocking pool, with the
      // reader's state moved there and back, so that an abandoned sampling leaves the pool
      // nothing that it no longer owns.
      // The sources keep a fresh state while the read runs: an abandoned read starts over.
      auto read = co_await join_blocking(context.blocking, [state = std::exchange(codex_log, {})]() mutable {
        auto usage = ai::read_codex_usage(state);
        return std::pair{std::move(usage), std::move(state)};
      });
      if (!read) co_return SampleResult::error(fmt::format("reading Codex's logs ended: {}", read.error()));
      codex_log = std::move(read->second);
      co_return written_unless_nothing(kind, read->first);
    }
  }
  BRIVANE_CHECK(false, "a reading kind outside the catalogue");
  co_return SampleResult();
}

}  // namespace brivane_core::companion::readings
