/*
 * Builds the state a companion session reads from: it moves the context into a ReadingSources,
 * then probes one kind of reading after another. Some probes leave something to read with later,
 * such as an opened query, a GPU list or a media cache; others only store an availability. A
 * failing probe does not end the set-up, it leaves its source empty or its kind marked, and the
 * next one runs. The helper's questions and the media request suspend the coroutine, and each is
 * awaited before the next starts, so their waiting times add up.
 */
#include "core/src/companion/readings/reading_setup.h"

#include <memory>
#include <utility>

#include "core/log-file/src/log.h"
#include "core/src/companion/readings/availability.h"
#include "core/src/companion/readings/battery.h"
#include "core/src/companion/readings/blocking_task.h"
#include "core/src/companion/readings/gpu_fans.h"
#include "core/src/companion/readings/network.h"
#include "core/src/companion/readings/presence.h"
#include "core/src/companion/readings/uptime.h"
#include "core/src/companion/readings/volumes.h"

namespace brivane_core::companion::readings {
namespace {

// The opened query as a counter query that its first collection will prime.
std::optional<PrimedPdh> primed(std::optional<Pdh> query) {
  // A query that could not be opened stays absent, so the source's emptiness keeps telling that
  // this kind has nothing to collect from.
  if (!query) return std::nullopt;
  return PrimedPdh(std::move(*query));
}

// At the session's start no earlier word exists, so a question that failed this time
// counts as needing setup; the link's re-checks will ask again.
template <typename T>
Availability helper_availability(const HelperReply<T>& reply, ReadingKind kind) {
  return availability_of(reply, named(kind)).value_or(Availability::NeedsSetup);
}

// A failed listing and an empty one both end as Unsupported; only the log line tells them apart.
Availability disk_space_availability(brivane_platform::Drives& drives) {
  auto volumes = list_volumes(drives);
  if (!volumes) {
    brivane_log::warn(kReadingsTarget, "Companion: the volumes cannot be read here: {}", volumes.error());
    return Availability::Unsupported;
  }
  // Must follow the error check, since a failed result has no list to look into.
  if (volumes->empty()) {
    brivane_log::warn(kReadingsTarget, "Companion: this computer lists no local volume");
    return Availability::Unsupported;
  }
  return Availability::Available;
}

Availability battery_availability(brivane_platform::PowerStatusSource& power) {
  auto battery = probe_battery(power);
  if (!battery) {
    brivane_log::warn(kReadingsTarget, "Companion: the battery cannot be read here: {}", battery.error());
    return Availability::Unsupported;
  }
  // Having no battery is a successful answer and an ordinary state of a desktop computer, so it is
  // logged as information, while a failed probe is a warning. Both make the kind Unsupported.
  if (std::holds_alternative<NoBattery>(*battery)) {
    brivane_log::info(kReadingsTarget, "Companion: this computer has no battery");
    return Availability::Unsupported;
  }
  return Availability::Available;
}

// The session manager's request waits for the platform, so it runs on the blocking pool.
boost::asio::awaitable<ReadingResult<MediaCache>> open_media(const ReadingContext& context) {
  // The lambda copies the shared pointer, so the media source stays alive for as long as the
  // blocking task holds it, without relying on the context reference from another thread.
  auto request = [source = context.platform.media_sessions] { return open_media_cache(*source); };
  auto joined = co_await join_blocking(context.blocking, std::move(request));
  // Failure can come from two levels: here the blocking task itself did not deliver, while an
  // error from opening the cache sits inside the joined value and is returned by the last line.
  // The caller sees one result type for both.
  if (!joined) co_return ReadingResult<MediaCache>(std::unexpect, std::move(joined.error()));
  co_return std::move(*joined);
}

// Someone is at the computer or not: the idle time's error when it fails, else the lock
// state's outcome.
Availability presence_idle_availability(ReadingPlatform& platform) {
  const std::string_view name = named(ReadingKind::PresenceIdle);
  auto idle = idle_ms(*platform.last_input, *platform.ticks);
  // The lock state is asked only once the idle time could be read, so at most one of the two
  // errors decides the outcome.
  if (!idle) return available_or_log(name, idle);
  return available_or_log(name, session_locked(*platform.session));
}

}  // namespace

boost::asio::awaitable<ReadingSources> set_up_readings(ReadingContext context) {
  // The parameter is moved from here on, so everything below must go through sources.context. The
  // references that follow point into this coroutine's own object and therefore survive its
  // suspensions.
  ReadingSources sources(std::move(context));
  ReadingPlatform& platform = sources.context.platform;
  const sensors::SensorsClient& sensors = *sources.context.sensors;
  KindAvailability& stored = sources.kind_availability;

  sources.cpu_load =
      primed(readable_or_log(named(ReadingKind::CpuLoad), Pdh::open_query(*platform.pdh, kCpuLoadPaths)));
  sources.cpu_clock =
      primed(readable_or_log(named(ReadingKind::CpuClock), Pdh::open_query(*platform.pdh, kCpuClockPaths)));
  sources.gpus = readable_or_log(named(ReadingKind::Gpu),
                                 list_gpus(*platform.graphics_adapters, *platform.pdh, platform.nvml_folders));
  // The opened reader is moved into the member; on failure disk_io stays empty.
  if (auto disks = readable_or_log(named(ReadingKind::DiskIo), open_disk_io(*platform.pdh))) {
    sources.disk_io.emplace(std::move(*disks));
  }
  // The answer only decides whether the network state exists at all; that state starts out
  // default-constructed.
  if (readable_or_log(named(ReadingKind::NetRate), network_readable(*platform.interfaces))) {
    sources.network.emplace();
  }

  // Each question is named before its co_await (runtime/await_rule.h).
  auto asking_temperature = sensors.ask_with_limit("cpu.temp");
  auto temperature = co_await std::move(asking_temperature);
  stored.cpu_temp = helper_availability(temperature_reply(temperature), ReadingKind::CpuTemp);
  stored.cpu_power =
      helper_availability(co_await read_cpu_energy(sensors, sources.energy_total), ReadingKind::CpuPower);
  // Has to come before the fans are sampled, because that call takes the source's raw pointer.
  // Without NVML the pointer is null and the helper is still asked.
  if (auto nvml = gpu_fans(platform.nvml_folders))
    sources.fan_source = std::make_unique<NvmlFanSource>(std::move(*nvml));
  stored.fans = helper_availability(co_await sample_fans(sensors, sources.fan_source.get()), ReadingKind::Fans);
  auto asking_frames = sensors.ask_with_limit("frames");
  auto frames = co_await std::move(asking_frames);
  stored.game_fps = helper_availability(counting_reply(frames), ReadingKind::GameFps);
  // Logged once all four helper answers are in, so one line sums them up.
  brivane_log::info(kReadingsTarget,
                    "Companion: the processor's temperature is {}, its power {}, the fans' speed {}, the frame rate {}",
                    stored.cpu_temp, stored.cpu_power, stored.fans, stored.game_fps);

  stored.disk_space = disk_space_availability(*platform.drives);
  stored.battery = battery_availability(*platform.power);
  sources.boot_time =
      readable_or_log(named(ReadingKind::Uptime), boot_time_ms(*sources.context.clock, *platform.ticks));

  sources.media_cache = readable_or_log(named(ReadingKind::MediaNowPlaying), co_await open_media(sources.context));
  // Availability follows from whether a cache was kept, so the kind is never called available
  // without one.
  stored.media_now_playing = sources.media_cache ? Availability::Available : Availability::Unsupported;

  // Runs last among the platform probes together with the microphone and camera, which share one
  // consent store and differ only in the device asked for.
  stored.presence_idle = presence_idle_availability(platform);
  stored.presence_mic =
      available_or_log(named(ReadingKind::PresenceMic), device_in_use(*platform.consent_store, kMicrophone));
  stored.presence_camera =
      available_or_log(named(ReadingKind::PresenceCamera), device_in_use(*platform.consent_store, kWebcam));

  stored.ai_claude_usage = claude_usage_availability();
  stored.ai_codex_usage = codex_usage_availability();
  brivane_log::info(kReadingsTarget, "Companion: Claude Code's usage is {}, Codex's {}", stored.ai_claude_usage,
                    stored.ai_codex_usage);
  // Moves the whole state out to the caller; `platform` and `stored` refer into the object being
  // moved from and must not be used past this point.
  co_return std::move(sources);
}

}  // namespace brivane_core::companion::readings
