// ReadingSources: everything the readings of one companion session keep between two
// samplings (open counter queries and their previous samples, the energy total, the media
// and Codex caches, when each kind was last sampled) and the availability of the kinds
// that the session set-up and the link's re-checks decide.
//
// The session builds it once (set_up_readings) and keeps it across reconnections of the
// link, so a kind sampled again within the reuse window after a reconnection still measures
// against its previous sampling. sample and refresh_availability take it exclusively: the
// link awaits each before it starts the next, so nothing inside needs a lock.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/src/companion/readings/ai/codex_usage.h"
#include "core/src/companion/readings/cpu_energy.h"
#include "core/src/companion/readings/fans.h"
#include "core/src/companion/readings/gpu.h"
#include "core/src/companion/readings/media.h"
#include "core/src/companion/readings/performance_counters.h"
#include "core/src/companion/readings/rates.h"
#include "core/src/companion/readings/reading_kind.h"
#include "core/src/companion/readings/reading_platform.h"
#include "core/src/json/value.h"
#include "core/src/runtime/clock.h"
#include "core/src/sensors/sensors_client.h"

namespace brivane_core::companion::readings {

// A counter kind sampled again within this of its previous sampling's start (inclusive)
// measures against it; otherwise it takes two samples this far apart.
inline constexpr std::chrono::seconds kReuseWindow{5};
inline constexpr std::chrono::milliseconds kSecondSampleWait{250};

// The result of one sampling: the reading's JSON value (null for media.now_playing and
// game.fps when nothing is there), nothing yet (only the AI usage kinds), or an error text.
class SampleResult {
 public:
  enum class Kind : std::uint8_t { Value, NothingYet, Error };

  // An empty error; only so that asynchronous results can hold one.
  SampleResult() : kind_(Kind::Error) {}

  static SampleResult value(json::Value value) { return SampleResult(Kind::Value, std::move(value), {}); }
  static SampleResult nothing_yet() { return SampleResult(Kind::NothingYet, {}, {}); }
  static SampleResult error(std::string text) { return SampleResult(Kind::Error, {}, std::move(text)); }

  Kind kind() const { return kind_; }
  // The value of Value (null otherwise).
  const json::Value& value() const { return value_; }
  // The text of Error (empty otherwise).
  const std::string& error_text() const { return error_; }

  friend bool operator==(const SampleResult&, const SampleResult&) = default;

 private:
  SampleResult(Kind kind, json::Value value, std::string error)
      : kind_(kind), value_(std::move(value)), error_(std::move(error)) {}

  Kind kind_;
  json::Value value_;
  std::string error_;
};

// What the collectors of one session read through.
struct ReadingContext {
  ReadingPlatform platform;
  std::shared_ptr<const sensors::SensorsClient> sensors;
  // Monotonic instants of the samplings and the waits between two samples.
  std::shared_ptr<runtime::Clock> clock;
  // The runtime's blocking pool: the media reading's waits and its cover task.
  boost::asio::any_io_executor blocking;
};

// The disks' counter query and the previous sample of its counters (read, written).
struct DiskIoSource {
  explicit DiskIoSource(Pdh query) : query(std::move(query)) {}
  Pdh query;
  std::optional<RateSample> previous;
};

// The network passed its check; the previous sample of its counters (sent, received).
struct NetworkSource {
  std::optional<RateSample> previous;
};

// The energy total at one instant, the start of the next power measurement.
struct PowerSample {
  runtime::Clock::Instant at;
  double joules = 0;
};

// The availability of the kinds that no collector's presence decides.
struct KindAvailability {
  Availability cpu_temp = Availability::Unsupported;
  Availability cpu_power = Availability::Unsupported;
  Availability fans = Availability::Unsupported;
  Availability game_fps = Availability::Unsupported;
  Availability disk_space = Availability::Unsupported;
  Availability battery = Availability::Unsupported;
  Availability media_now_playing = Availability::Unsupported;
  Availability presence_idle = Availability::Unsupported;
  Availability presence_mic = Availability::Unsupported;
  Availability presence_camera = Availability::Unsupported;
  Availability ai_claude_usage = Availability::Unsupported;
  Availability ai_codex_usage = Availability::Unsupported;
  friend bool operator==(const KindAvailability&, const KindAvailability&) = default;
};

class ReadingSources {
 public:
  explicit ReadingSources(ReadingContext context) : context(std::move(context)) {}
  ReadingSources(ReadingSources&&) = default;
  ReadingSources& operator=(ReadingSources&&) = default;

  // One sampling of `kind`. It may wait: kSecondSampleWait between two samples of a counter
  // kind, a sensors-helper question's limit, the media reading's cover task. It changes only
  // the fields its kind uses, and `sampled_at`, which it sets before anything else (also
  // when the sampling then fails). A kind that is not available is sampled all the same and
  // gives its source's error. The sources must outlive the operation.
  boost::asio::awaitable<SampleResult> sample(ReadingKind kind);

  // Asks again about the kinds whose availability can change while the session runs
  // (cpu.temp, cpu.power, fans, game.fps, ai.claude.usage, ai.codex.usage), stores and logs
  // each change, and gives whether any changed. Never fails; a helper question that failed
  // keeps what was stored. The energy question moves `energy_total` on.
  boost::asio::awaitable<bool> refresh_availability();

  // The availability of `kind` as the link announces it: by the presence of its source for
  // cpu.load, cpu.clock, gpu, disk.io, net.rate and uptime, always available for memory,
  // else the stored word.
  Availability availability(ReadingKind kind) const;

  ReadingContext context;

  std::optional<std::int64_t> boot_time;   // ms since 1970, as uptime last gave it
  std::optional<std::int64_t> idle_state;  // the idle_since presence.idle last gave
  std::optional<MediaCache> media_cache;
  ai::CodexLogState codex_log;
  std::optional<PrimedPdh> cpu_load;
  std::optional<PrimedPdh> cpu_clock;
  std::optional<GpuSet> gpus;
  std::optional<DiskIoSource> disk_io;
  EnergyTotal energy_total;
  std::optional<PowerSample> power_sample;
  std::optional<NetworkSource> network;
  // The graphics processors' fans; none when this session has no source for them.
  std::unique_ptr<GpuFanSource> fan_source;
  // When the last sampling of each kind began, by catalogue index.
  std::array<std::optional<runtime::Clock::Instant>, ReadingKind::kCount> sampled_at{};
  KindAvailability kind_availability;
};

}  // namespace brivane_core::companion::readings
