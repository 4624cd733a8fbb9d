// How reading values are rounded before they are written: halves away from zero, at a
// fixed number of decimals, with the limits that some values take first. Percentages are
// limited to 0..100 and kept to one decimal, temperatures and power to one decimal, clocks
// and fan speeds to whole numbers; every other value is written as its collector gives it.
#pragma once

#include <vector>

#include "core/src/companion/readings/records.h"

namespace brivane_core::companion::readings {

// `value` rounded half away from zero to `decimals` decimals (0, 1 or 2): round(value ×
// 10^decimals) / 10^decimals. Values too large to have a fraction, infinities and
// not-a-number stay as they are; a negative zero becomes zero.
double round_half_away(double value, int decimals);

// Limited to 0..100; not-a-number stays not-a-number (it is then written null).
double limit_percent(double value);

// Below 0 taken as 0, and not-a-number as 0 too.
double at_least_zero(double value);

// The total and every core limited to 0..100, one decimal.
CpuLoad round_cpu_load(CpuLoad load);
// The average and every core in whole MHz.
CpuClock round_cpu_clock(CpuClock clock);
// The package and every present core to one decimal.
CpuTemp round_cpu_temp(CpuTemp temp);
// Each present load limited to 0..100 and to one decimal, each present temperature and
// power to one decimal; the memory values as they are.
std::vector<Gpu> round_gpu_load(std::vector<Gpu> gpus);
// The processor's power: at least 0 (not-a-number gives 0), one decimal.
double round_cpu_power(double watts);
// The fans in the list's order, sorted stably by kind (cpu, case, gpu, other); each present
// speed at least 0 (not-a-number gives 0) and whole.
std::vector<Fans> order_fans(std::vector<Fans> fans);

}  // namespace brivane_core::companion::readings
