// The readings' sampling on this machine's own facilities: one sampling of each kind, one
// pass over all kinds, and the CPU that sampling every kind once a second costs.
//
// The sources run on a clock whose waits return at once and that moves only when the
// benchmark moves it, so the 250 ms between two samples of a counter kind costs no time and
// a pass a second apart measures against the previous pass, as the link's schedule does.
// The sensors helper's questions keep the real clock for their limit.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/src/companion/readings/reading_setup.h"
#include "core/src/companion/readings/reading_sources.h"
#include "core/src/runtime/clock.h"
#include "core/src/sensors/answer_json.h"
#include "platform/testing/scripted_consent_store.h"
#include "platform/testing/scripted_foreground_window.h"
#include "platform/testing/scripted_graphics_adapters.h"
#include "platform/testing/scripted_media_sessions.h"
#include "platform/testing/scripted_pdh.h"
#include "platform/testing/scripted_sensors_pipe.h"
#include "platform/testing/scripted_sources.h"
#include "platform/utf16.h"

namespace {

namespace asio = boost::asio;
namespace readings = brivane_core::companion::readings;
using readings::ReadingKind;
using namespace std::chrono_literals;

class SteppingClock final : public brivane_core::runtime::Clock {
 public:
  Instant now() const override { return now_; }
  std::int64_t unix_ms() const override { return system_->unix_ms(); }
  std::chrono::system_clock::time_point system_now() const override { return system_->system_now(); }
  asio::awaitable<void> sleep_until(Instant deadline) override {
    if (deadline > now_) now_ = deadline;
    co_return;
  }
  void advance(Duration by) { now_ += by; }

 private:
  std::shared_ptr<Clock> system_ = brivane_core::runtime::system_clock();
  Instant now_ = std::chrono::steady_clock::now();
};

template <typename T>
asio::awaitable<void> keep(asio::awaitable<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}

asio::awaitable<int> sample_each(readings::ReadingSources& sources, bool available_only) {
  int values = 0;
  for (ReadingKind kind : ReadingKind::all()) {
    if (available_only && sources.availability(kind) != readings::Availability::Available) continue;
    const readings::SampleResult result = co_await sources.sample(kind);
    values += result.kind() == readings::SampleResult::Kind::Value;
  }
  co_return values;
}

// Scripted stand-ins that answer like a computer with 16 processors, one graphics card,
// the sensors helper running and every source there, so that a pass over them costs only
// the sampler's own work.
struct Doubles {
  Doubles() {
    namespace bt = brivane_platform::testing;
    namespace pdh_status = brivane_platform::pdh;
    bt::ScriptedCounterSample load;
    bt::ScriptedCounterSample frequency;
    bt::ScriptedCounterSample performance;
    for (int core = 0; core < 16; ++core) {
      const std::u16string name = u"0," + brivane_platform::utf16_from_utf8(std::to_string(core));
      load.items.push_back({name, pdh_status::kSuccess, 12.34 + core});
      frequency.items.push_back({name, pdh_status::kSuccess, 3000});
      performance.items.push_back({name, pdh_status::kSuccess, 97.5});
    }
    load.items.push_back({u"_Total", pdh_status::kSuccess, 20.02});
    frequency.items.push_back({u"_Total", pdh_status::kSuccess, 3000});
    performance.items.push_back({u"_Total", pdh_status::kSuccess, 97.5});
    pdh->sample(std::string(readings::kProcessorUtilityPath), load);
    pdh->sample(std::string(readings::kProcessorFrequencyPath), frequency);
    pdh->sample(std::string(readings::kProcessorPerformancePath), performance);
    bt::ScriptedCounterSample engines;
    engines.items.push_back({u"pid_1_luid_0x00000000_0x00000007_phys_0_eng_0_engtype_3D", pdh_status::kSuccess, 33.3});
    pdh->sample(std::string(readings::kGpuEngineUtilizationPath), engines);
    bt::ScriptedCounterSample dedicated;
    dedicated.items.push_back({u"luid_0x00000000_0x00000007_phys_0", pdh_status::kSuccess, 1e9});
    pdh->sample(std::string(readings::kGpuDedicatedUsagePath), dedicated);
    bt::ScriptedAdapter card;
    card.luid = {7, 0};
    card.description = u"Card";
    card.dedicated_video_memory = 8ull << 30;
    adapters->adapters = {card};
    memory->answer = brivane_platform::MemoryStatus{32ull << 30, 20ull << 30, 48ull << 30, 30ull << 30};
    interfaces->answer = std::vector<brivane_platform::InterfaceRow>{{"eth0", true, false, 1 << 20, 1 << 18}};
    drives->add_fixed(u"/",
                      {.free_bytes_available = 1ull << 36, .total_bytes = 1ull << 38, .total_free_bytes = 1ull << 36});
    power->answer = brivane_platform::SystemPowerStatus{0, 1, 80, 0, 7200, brivane_platform::power::kLifeTimeUnknown};
    ticks->ticks = 3'600'000;
    auto answer = [&](const std::string& request, const brivane_core::sensors::Answer& reply) {
      pipe->answer(request, brivane_core::sensors::answer_to_json(reply));
    };
    answer("cpu.temp", brivane_core::sensors::Temperature{55.25, {54.0, 56.5, 53.25, 55.0, 57.0, 52.5, 54.5, 56.0}});
    answer("cpu.energy", brivane_core::sensors::Energy{123456, 6.1e-5});
    answer("fans", brivane_core::sensors::Fans{
                       {{brivane_core::sensors::FanHeader::Case, 900}, {brivane_core::sensors::FanHeader::Cpu, 1500}}});
    answer("frames", brivane_core::sensors::Counting{});
  }

  readings::ReadingPlatform platform() {
    return readings::ReadingPlatform{pdh,        memory,  interfaces, power, drives, ticks, consent_store,
                                     last_input, session, adapters,   media, window, {}};
  }

  std::shared_ptr<brivane_platform::testing::ScriptedPdh> pdh =
      std::make_shared<brivane_platform::testing::ScriptedPdh>();
  std::shared_ptr<brivane_platform::testing::ScriptedMemoryStatus> memory =
      std::make_shared<brivane_platform::testing::ScriptedMemoryStatus>();
  std::shared_ptr<brivane_platform::testing::ScriptedInterfaceTable> interfaces =
      std::make_shared<brivane_platform::testing::ScriptedInterfaceTable>();
  std::shared_ptr<brivane_platform::testing::ScriptedPowerStatus> power =
      std::make_shared<brivane_platform::testing::ScriptedPowerStatus>();
  std::shared_ptr<brivane_platform::testing::ScriptedDrives> drives =
      std::make_shared<brivane_platform::testing::ScriptedDrives>();
  std::shared_ptr<brivane_platform::testing::ScriptedTickCount> ticks =
      std::make_shared<brivane_platform::testing::ScriptedTickCount>();
  std::shared_ptr<brivane_platform::testing::ScriptedConsentStore> consent_store =
      std::make_shared<brivane_platform::testing::ScriptedConsentStore>();
  std::shared_ptr<brivane_platform::testing::ScriptedLastInput> last_input =
      std::make_shared<brivane_platform::testing::ScriptedLastInput>();
  std::shared_ptr<brivane_platform::testing::ScriptedSessionState> session =
      std::make_shared<brivane_platform::testing::ScriptedSessionState>();
  std::shared_ptr<brivane_platform::testing::ScriptedGraphicsAdapters> adapters =
      std::make_shared<brivane_platform::testing::ScriptedGraphicsAdapters>();
  std::shared_ptr<brivane_platform::testing::ScriptedMediaSessionSource> media =
      std::make_shared<brivane_platform::testing::ScriptedMediaSessionSource>();
  std::shared_ptr<brivane_platform::testing::ScriptedForegroundWindow> window =
      std::make_shared<brivane_platform::testing::ScriptedForegroundWindow>();
  std::shared_ptr<brivane_platform::testing::ScriptedSensorsPipe> pipe =
      std::make_shared<brivane_platform::testing::ScriptedSensorsPipe>();
};

// The sources of one session and the thread that samples them: over this machine's own
// facilities, or over the doubles.
class Session {
 public:
  explicit Session(Doubles* doubles = nullptr) {
    readings::ReadingContext context =
        doubles == nullptr
            ? readings::ReadingContext{readings::system_reading_platform(),
                                       brivane_core::sensors::system_sensors_client(), clock_, io_.get_executor()}
            : readings::ReadingContext{doubles->platform(),
                                       std::make_shared<brivane_core::sensors::SensorsClient>(
                                           doubles->pipe, brivane_core::runtime::system_clock()),
                                       clock_, io_.get_executor()};
    std::optional<readings::ReadingSources> sources;
    run(readings::set_up_readings(std::move(context)), sources);
    sources_ = std::make_unique<readings::ReadingSources>(std::move(*sources));
  }

  readings::SampleResult sample(ReadingKind kind) {
    std::optional<readings::SampleResult> result;
    run(sources_->sample(kind), result);
    return std::move(*result);
  }

  // Every kind one after another in one task, as the link samples the kinds due; the
  // number of kinds that gave a value.
  int pass() {
    std::optional<int> values;
    run(sample_each(*sources_, false), values);
    return *values;
  }

  // The kinds the link can follow here: it drops demands for the others.
  int available_pass() {
    std::optional<int> values;
    run(sample_each(*sources_, true), values);
    return *values;
  }
  std::size_t available_kinds() const {
    std::size_t count = 0;
    for (ReadingKind kind : ReadingKind::all())
      count += sources_->availability(kind) == readings::Availability::Available;
    return count;
  }

  // Every kind sampled once (priming the counter queries and taking the rate samples).
  void prime() {
    pass();
    clock_->advance(1s);
  }

  SteppingClock& clock() { return *clock_; }

 private:
  template <typename T>
  void run(asio::awaitable<T> task, std::optional<T>& out) {
    asio::co_spawn(io_, keep(std::move(task), &out), asio::detached);
    io_.restart();
    io_.run();
  }

  asio::io_context io_;
  std::shared_ptr<SteppingClock> clock_ = std::make_shared<SteppingClock>();
  std::unique_ptr<readings::ReadingSources> sources_;
};

// A primed session on this machine, or over doubles of its own.
struct Subject {
  explicit Subject(bool over_doubles)
      : doubles(over_doubles ? std::make_unique<Doubles>() : nullptr), session(doubles.get()) {
    session.prime();
  }
  std::unique_ptr<Doubles> doubles;
  Session session;
};

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One sampling of one kind, a second after the kind's previous one, on this machine
// (over_doubles 0) or over the doubles (1).
void BM_SampleKind(benchmark::State& state) {
  const ReadingKind kind = ReadingKind::all()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(kind.id()));
  Subject subject(state.range(1) != 0);
  Session& session = subject.session;
  readings::SampleResult last;
  for (auto _ : state) {
    session.clock().advance(1s);
    last = session.sample(kind);
  }
  state.counters["value"] = last.kind() == readings::SampleResult::Kind::Value ? 1 : 0;
}
BENCHMARK(BM_SampleKind)
    ->ArgsProduct({benchmark::CreateDenseRange(0, ReadingKind::kCount - 1, 1), {0, 1}})
    ->ArgNames({"kind", "over_doubles"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// All kinds one after another, `gap` seconds after the previous pass: 1 s measures against
// the previous pass, 6 s takes two samples of each counter kind (the wait between them
// passing at once). Over the doubles it is the sampler's own work: dispatch, reuse window,
// rates, rounding, the helper's questions through the pipe client, the JSON values.
void BM_FullPass(benchmark::State& state) {
  Subject subject(state.range(1) != 0);
  int values = 0;
  for (auto _ : state) {
    subject.session.clock().advance(std::chrono::seconds(state.range(0)));
    values = subject.session.pass();
  }
  state.counters["values"] = values;
}
BENCHMARK(BM_FullPass)
    ->ArgsProduct({{1, 6}, {0, 1}})
    ->ArgNames({"gap_s", "over_doubles"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The kinds that are available here, a second after the previous pass: what the link
// samples when the service asks for everything.
void BM_AvailablePass(benchmark::State& state) {
  Subject subject(false);
  state.counters["kinds"] = static_cast<double>(subject.session.available_kinds());
  for (auto _ : state) {
    subject.session.clock().advance(1s);
    benchmark::DoNotOptimize(subject.session.available_pass());
  }
}
BENCHMARK(BM_AvailablePass)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// Every kind sampled every second for 60 s: the CPU it takes, as a share of one core over
// those 60 s; on this machine (over_doubles 0) or over the doubles (1).
void BM_EverySecondForAMinute(benchmark::State& state) {
  Subject subject(state.range(0) != 0);
  Session& session = subject.session;
  double cpu = 0;
  for (auto _ : state) {
    const double before = process_cpu_seconds();
    for (int second = 0; second < 60; ++second) {
      session.clock().advance(1s);
      benchmark::DoNotOptimize(session.pass());
    }
    cpu += process_cpu_seconds() - before;
  }
  const double per_minute = cpu / static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_60s"] = per_minute * 1e3;
  state.counters["core_percent"] = per_minute / 60.0 * 100.0;
}
BENCHMARK(BM_EverySecondForAMinute)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("over_doubles")
    ->Iterations(20)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
