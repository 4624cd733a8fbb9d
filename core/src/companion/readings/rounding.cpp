#include "core/src/companion/readings/rounding.h"

#include <algorithm>
#include <cmath>

#include "platform/check.h"

namespace brivane_core::companion::readings {
namespace {

double one_decimal(double value) { return round_half_away(value, 1); }
double whole(double value) { return round_half_away(value, 0); }
double percent(double value) { return one_decimal(limit_percent(value)); }

void round_present(std::optional<double>& value, double (*rule)(double)) {
  if (value) *value = rule(*value);
}

}  // namespace

double round_half_away(double value, int decimals) {
  BRIVANE_CHECK(decimals >= 0 && decimals <= 2, "a rounding to a number of decimals other than 0, 1 or 2");
  constexpr double kScales[] = {1.0, 10.0, 100.0};
  const double scale = kScales[decimals];
  // Beyond 2^52 every double is whole; scaling would only risk an overflow. The test is
  // false for not-a-number too, which stays as it is.
  if (!(std::abs(value) < 4503599627370496.0)) return value;
  // std::round halves away from zero; adding 0.0 turns a negative zero into zero.
  return std::round(value * scale) / scale + 0.0;
}

double limit_percent(double value) {
  if (value < 0) return 0;
  if (value > 100) return 100;
  return value;
}

double at_least_zero(double value) { return value >= 0 ? value : 0; }

CpuLoad round_cpu_load(CpuLoad load) {
  load.total = percent(load.total);
  for (double& core : load.cores) core = percent(core);
  return load;
}

CpuClock round_cpu_clock(CpuClock clock) {
  clock.average_mhz = whole(clock.average_mhz);
  for (double& core : clock.cores_mhz) core = whole(core);
  return clock;
}

CpuTemp round_cpu_temp(CpuTemp temp) {
  temp.package = one_decimal(temp.package);
  for (auto& core : temp.cores) round_present(core, one_decimal);
  return temp;
}

std::vector<Gpu> round_gpu_load(std::vector<Gpu> gpus) {
  for (Gpu& gpu : gpus) {
    round_present(gpu.load, percent);
    round_present(gpu.temp, one_decimal);
    round_present(gpu.power, one_decimal);
  }
  return gpus;
}

double round_cpu_power(double watts) { return one_decimal(at_least_zero(watts)); }

std::vector<Fans> order_fans(std::vector<Fans> fans) {
  // FansKind's values are in the order the fans are listed.
  std::stable_sort(fans.begin(), fans.end(), [](const Fans& a, const Fans& b) { return a.kind < b.kind; });
  for (Fans& fan : fans) round_present(fan.rpm, [](double rpm) { return whole(at_least_zero(rpm)); });
  return fans;
}

}  // namespace brivane_core::companion::readings
