/*
 * Turns successive raw counter readings into a running sum of joules. The caller keeps the
 * EnergyTotal between calls, and read_cpu_energy changes it only after a reply with a value.
 */
#include "core/src/companion/readings/cpu_energy.h"

namespace brivane_core::companion::readings {

// From 4294967290 to 10 the difference is 16 counts. A second wrap between two answers would go
// unnoticed.
double add_energy(EnergyTotal& total, const sensors::Energy& energy) {
  if (total.previous_count) {
    // Unsigned arithmetic wraps exactly as the counter does.
    const std::uint32_t counted = energy.count - *total.previous_count;
    total.joules += static_cast<double>(counted) * energy.joules_per_count;
  }
  total.previous_count = energy.count;
  return total.joules;
}

boost::asio::awaitable<HelperReply<double>> read_cpu_energy(const sensors::SensorsClient& client, EnergyTotal& total) {
  // Named before the co_await (runtime/await_rule.h).
  auto asking = client.ask_with_limit("cpu.energy");
  auto reply = energy_reply(co_await std::move(asking));
  if (!reply.has_value()) co_return reply.template without_value<double>();
  co_return HelperReply<double>::value(add_energy(total, *reply));
}

}  // namespace brivane_core::companion::readings
