/*
 * Turns pairs of ever-growing counters into per-second rates. net_rates and disk_io_rates take the
 * clock's now and pass their two counters in a fixed order to rates_since, which swaps the stored
 * sample and divides through rate. The only state is the caller's optional sample, so two counter
 * sources must not share one, and an empty one yields nothing on its first call.
 */
#include "core/src/companion/readings/rates.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace brivane_core::companion::readings {
namespace {

// 2^64: the first double that no 64-bit unsigned value reaches.
constexpr double kBeyondU64 = 18446744073709551616.0;

// `elapsed` must be above zero, which rates_since ensures before calling. Without the comparison,
// a counter going from 5000 to 10 would wrap to a huge unsigned difference.
std::uint64_t rate(std::uint64_t old_count, std::uint64_t new_count, double elapsed) {
  const std::uint64_t difference = new_count < old_count ? 0 : new_count - old_count;
  const double per_second = std::round(static_cast<double>(difference) / elapsed);
  // Converting a double of 2^64 or more to a 64-bit unsigned integer is undefined, so this check
  // has to precede the cast.
  if (per_second >= kBeyondU64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(per_second);
}

}  // namespace

std::optional<Rates> rates_since(std::optional<RateSample>& previous, runtime::Clock::Instant now, std::uint64_t first,
                                 std::uint64_t second) {
  // Copied before the overwrite, so that both early returns below still leave the new sample as
  // the next baseline.
  const std::optional<RateSample> old = previous;
  previous = RateSample{now, first, second};
  if (!old) return std::nullopt;
  const auto apart = std::chrono::duration_cast<std::chrono::nanoseconds>(now - old->at);
  if (apart.count() <= 0) return std::nullopt;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(apart);
  // 1500 ms splits into 1 s and 500,000,000 ns, giving 1.5; 3000 more bytes then make 2000 per
  // second.
  const double elapsed = static_cast<double>(whole.count()) + static_cast<double>((apart - whole).count()) / 1e9;
  return Rates{rate(old->first, first, elapsed), rate(old->second, second, elapsed)};
}

std::optional<NetRate> net_rates(std::optional<RateSample>& previous, const runtime::Clock& clock,
                                 const NetCounters& counters) {
  auto rates = rates_since(previous, clock.now(), counters.sent, counters.received);
  if (!rates) return std::nullopt;
  return NetRate{rates->first, rates->second};
}

std::optional<DiskIo> disk_io_rates(std::optional<RateSample>& previous, const runtime::Clock& clock,
                                    const DiskCounters& counters) {
  auto rates = rates_since(previous, clock.now(), counters.read, counters.written);
  if (!rates) return std::nullopt;
  return DiskIo{rates->first, rates->second};
}

}  // namespace brivane_core::companion::readings
