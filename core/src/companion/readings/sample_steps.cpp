#include "core/src/companion/readings/sample_steps.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "core/src/companion/readings/network.h"
#include "core/src/companion/readings/rounding.h"

namespace brivane_core::companion::readings::steps {
namespace {

template <typename T>
ReadingResult<T> error(std::string_view text) {
  return ReadingResult<T>(std::unexpect, std::string(text));
}

// The counter kinds' first collection. Within the reuse window a value measured since the
// previous sampling is the result; outside it a value measured an interval that is too old
// and is dropped, as is the nothing yet of a query's priming. None: wait and collect again.
template <typename T>
std::optional<ReadingResult<T>> first_collection(bool reuse, CounterResult<T> collected) {
  if (!collected) return ReadingResult<T>(std::unexpect, std::move(collected.error()));
  if (reuse && collected->has_value()) return std::move(**collected);
  return std::nullopt;
}

template <typename T>
ReadingResult<T> second_collection(CounterResult<T> collected) {
  if (!collected) return ReadingResult<T>(std::unexpect, std::move(collected.error()));
  if (!collected->has_value()) return error<T>(kNoSecondSample);
  return std::move(**collected);
}

template <typename T, typename Rule>
ReadingResult<T> rounded(ReadingResult<T> reading, Rule rule) {
  if (!reading) return reading;
  return rule(std::move(*reading));
}

boost::asio::awaitable<void> wait_for_second_sample(ReadingSources& sources) {
  co_await sources.context.clock->sleep_for(kSecondSampleWait);
}

// The counter kinds: collect once; within the reuse window a value is the result, otherwise
// wait and collect again. Values come out by `rule`.
template <typename Source, typename T>
boost::asio::awaitable<ReadingResult<T>> counter_steps(ReadingSources& sources, bool reuse, Source* source,
                                                       std::string_view missing, CounterResult<T> (*collect)(Source&),
                                                       T (*rule)(T)) {
  if (source == nullptr) co_return error<T>(missing);
  if (auto done = first_collection(reuse, collect(*source))) co_return rounded(std::move(*done), rule);
  co_await wait_for_second_sample(sources);
  co_return rounded(second_collection(collect(*source)), rule);
}

// The rate kinds: every sample replaces the previous one, so even a failed sampling leaves
// the next one a sample to measure against. `read` gives the counters, `rates` applies the
// rate rule to them.
template <typename Read, typename Counters, typename R>
boost::asio::awaitable<ReadingResult<R>> rate_steps(ReadingSources& sources, bool reuse,
                                                    std::optional<RateSample>& previous, Read read,
                                                    std::optional<R> (*rates)(std::optional<RateSample>&,
                                                                              const runtime::Clock&, const Counters&)) {
  const runtime::Clock& clock = *sources.context.clock;
  ReadingResult<Counters> counters = read();
  if (!counters) co_return error<R>(counters.error());
  std::optional<R> measured = rates(previous, clock, *counters);
  if (reuse && measured) co_return *measured;

  co_await wait_for_second_sample(sources);
  counters = read();
  if (!counters) co_return error<R>(counters.error());
  measured = rates(previous, clock, *counters);
  if (!measured) co_return error<R>(kNoSecondSample);
  co_return *measured;
}

template <typename T>
T* present(std::optional<T>& field) {
  return field ? &*field : nullptr;
}

}  // namespace

boost::asio::awaitable<ReadingResult<CpuLoad>> cpu_load(ReadingSources& sources, bool reuse) {
  co_return co_await counter_steps(sources, reuse, present(sources.cpu_load), kNoCpuLoad, sample_cpu_load,
                                   round_cpu_load);
}

boost::asio::awaitable<ReadingResult<CpuClock>> cpu_clock(ReadingSources& sources, bool reuse) {
  co_return co_await counter_steps(sources, reuse, present(sources.cpu_clock), kNoCpuClock, sample_cpu_clock,
                                   round_cpu_clock);
}

boost::asio::awaitable<ReadingResult<std::vector<Gpu>>> gpus(ReadingSources& sources, bool reuse) {
  co_return co_await counter_steps(sources, reuse, present(sources.gpus), kNoGpus, sample_gpus, round_gpu_load);
}

boost::asio::awaitable<ReadingResult<DiskIo>> disk_io(ReadingSources& sources, bool reuse) {
  if (!sources.disk_io) co_return error<DiskIo>(kNoDiskIo);
  Pdh& query = sources.disk_io->query;
  auto read = [&query] { return sample_disk_io(query); };
  co_return co_await rate_steps(sources, reuse, sources.disk_io->previous, read, disk_io_rates);
}

boost::asio::awaitable<ReadingResult<NetRate>> net_rate(ReadingSources& sources, bool reuse) {
  if (!sources.network) co_return error<NetRate>(kNoNetRate);
  brivane_platform::InterfaceTable& table = *sources.context.platform.interfaces;
  auto read = [&table] { return read_net_bytes(table); };
  co_return co_await rate_steps(sources, reuse, sources.network->previous, read, net_rates);
}

boost::asio::awaitable<ReadingResult<CpuPower>> cpu_power(ReadingSources& sources, bool reuse) {
  const runtime::Clock& clock = *sources.context.clock;
  const sensors::SensorsClient& client = *sources.context.sensors;
  PowerSample first;
  if (reuse && sources.power_sample) {
    first = *sources.power_sample;
  } else {
    first.at = clock.now();
    auto energy = co_await read_cpu_energy(client, sources.energy_total);
    if (!energy.has_value()) co_return error<CpuPower>(energy.text());
    first.joules = *energy;
    co_await wait_for_second_sample(sources);
  }

  const runtime::Clock::Instant at = clock.now();
  auto energy = co_await read_cpu_energy(client, sources.energy_total);
  if (!energy.has_value()) co_return error<CpuPower>(energy.text());
  sources.power_sample = PowerSample{at, *energy};

  const double elapsed = std::chrono::duration<double>(at - first.at).count();
  if (!(elapsed > 0)) co_return error<CpuPower>(kNoTimeForPower);
  // A total below the first one and not-a-number give 0 W.
  co_return CpuPower{round_cpu_power((*energy - first.joules) / elapsed)};
}

}  // namespace brivane_core::companion::readings::steps
