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

}  // namespace

boost::asio::awaitable<ReadingResult<CpuLoad>> cpu_load(ReadingSources& sources, bool reuse) {
  if (!sources.cpu_load) co_return error<CpuLoad>(kNoCpuLoad);
  if (auto done = first_collection(reuse, sample_cpu_load(*sources.cpu_load))) {
    co_return rounded(std::move(*done), round_cpu_load);
  }
  co_await wait_for_second_sample(sources);
  co_return rounded(second_collection(sample_cpu_load(*sources.cpu_load)), round_cpu_load);
}

boost::asio::awaitable<ReadingResult<CpuClock>> cpu_clock(ReadingSources& sources, bool reuse) {
  if (!sources.cpu_clock) co_return error<CpuClock>(kNoCpuClock);
  if (auto done = first_collection(reuse, sample_cpu_clock(*sources.cpu_clock))) {
    co_return rounded(std::move(*done), round_cpu_clock);
  }
  co_await wait_for_second_sample(sources);
  co_return rounded(second_collection(sample_cpu_clock(*sources.cpu_clock)), round_cpu_clock);
}

boost::asio::awaitable<ReadingResult<std::vector<Gpu>>> gpus(ReadingSources& sources, bool reuse) {
  using Gpus = std::vector<Gpu>;
  if (!sources.gpus) co_return error<Gpus>(kNoGpus);
  if (auto done = first_collection(reuse, sample_gpus(*sources.gpus))) {
    co_return rounded(std::move(*done), round_gpu_load);
  }
  co_await wait_for_second_sample(sources);
  co_return rounded(second_collection(sample_gpus(*sources.gpus)), round_gpu_load);
}

// The rate kinds: every sample replaces the previous one, so even a failed sampling leaves
// the next one a sample to measure against.
boost::asio::awaitable<ReadingResult<DiskIo>> disk_io(ReadingSources& sources, bool reuse) {
  if (!sources.disk_io) co_return error<DiskIo>(kNoDiskIo);
  DiskIoSource& disks = *sources.disk_io;
  const runtime::Clock& clock = *sources.context.clock;
  auto counters = sample_disk_io(disks.query);
  if (!counters) co_return error<DiskIo>(counters.error());
  auto rates = disk_io_rates(disks.previous, clock, *counters);
  if (reuse && rates) co_return *rates;

  co_await wait_for_second_sample(sources);
  counters = sample_disk_io(disks.query);
  if (!counters) co_return error<DiskIo>(counters.error());
  rates = disk_io_rates(disks.previous, clock, *counters);
  if (!rates) co_return error<DiskIo>(kNoSecondSample);
  co_return *rates;
}

boost::asio::awaitable<ReadingResult<NetRate>> net_rate(ReadingSources& sources, bool reuse) {
  if (!sources.network) co_return error<NetRate>(kNoNetRate);
  NetworkSource& network = *sources.network;
  const runtime::Clock& clock = *sources.context.clock;
  brivane_platform::InterfaceTable& table = *sources.context.platform.interfaces;
  auto counters = read_net_bytes(table);
  if (!counters) co_return error<NetRate>(counters.error());
  auto rates = net_rates(network.previous, clock, *counters);
  if (reuse && rates) co_return *rates;

  co_await wait_for_second_sample(sources);
  counters = read_net_bytes(table);
  if (!counters) co_return error<NetRate>(counters.error());
  rates = net_rates(network.previous, clock, *counters);
  if (!rates) co_return error<NetRate>(kNoSecondSample);
  co_return *rates;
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
