/*
 * Checks the rounding rules with worked numbers: first round_half_away alone, then the record
 * functions that combine it with limits, and last the ordering of fans. Expected values are
 * compared exactly, except for not-a-number and the sign of zero, which equality cannot test.
 */
#include "core/src/companion/readings/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brivane_core::companion::readings {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Rounding, HalvesGoAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    double expected;
  };
  const Case cases[] = {
      {2.5, 0, 3.0},
      {-2.5, 0, -3.0},
      {0.5, 0, 1.0},
      {1234.4, 0, 1234.0},
      {0.25, 1, 0.3},
      {-0.25, 1, -0.3},
      {100.04, 1, 100.0},
      {0.05, 1, 0.1},
      {45.25, 1, 45.3},
      {0.125, 2, 0.13},
      {-0.125, 2, -0.13},
      {12.344, 2, 12.34},
      {9007199254740993.0, 1, 9007199254740993.0},  // too large to have a fraction
      {1e300, 2, 1e300},
      {kInf, 1, kInf},
      {-kInf, 0, -kInf},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_half_away(c.value, c.decimals), c.expected) << c.value << " to " << c.decimals;
  }
  // Not-a-number never equals itself, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(round_half_away(kNaN, 1)));
  // A value that rounds to a negative zero is written as 0.0.
  EXPECT_FALSE(std::signbit(round_half_away(-0.04, 1)));
  // -0.0 == 0.0 holds, so only the sign bit shows that the zero came out positive.
  EXPECT_FALSE(std::signbit(round_half_away(-0.4, 0)));
}

// -0.3 becomes 0 and 250 becomes 100 before rounding. Not-a-number fails both limit comparisons
// and so passes through.
TEST(Rounding, PercentagesAreLimitedFirstAndNotANumberStays) {
  EXPECT_EQ(round_cpu_load({100.04, {-0.3, 55.55, 250}}), (CpuLoad{100.0, {0.0, 55.6, 100.0}}));
  const CpuLoad not_a_number = round_cpu_load({kNaN, {kNaN}});
  EXPECT_TRUE(std::isnan(not_a_number.total));
  EXPECT_TRUE(std::isnan(not_a_number.cores[0]));
}

// Negative values survive here: -0.5 MHz rounds to -1 and -10.05 degrees to -10.1, and 104.96 may
// pass 100.
TEST(Rounding, ClocksAreWholeAndTemperaturesOneDecimalWithoutALimit) {
  EXPECT_EQ(round_cpu_clock({3400.5, {-0.5, 4999.49}}), (CpuClock{3401, {-1, 4999}}));
  EXPECT_EQ(round_cpu_temp({104.96, {std::nullopt, -10.05, 40.04}}), (CpuTemp{105.0, {std::nullopt, -10.1, 40.0}}));
}

// Only the load is limited, so power keeps 120.0, and an absent value stays absent instead of
// turning into 0.
TEST(Rounding, GraphicsProcessorsRoundWhatIsPresentAndKeepTheirMemory) {
  const std::vector<Gpu> gpus = {
      {"Card", 100.05, 1024, 4096, 65.56, 120.04},
      {"Other", -1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(round_gpu_load(gpus), (std::vector<Gpu>{
                                      {"Card", 100.0, 1024, 4096, 65.6, 120.0},
                                      {"Other", 0.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                  }));
}

// Unlike a percentage, not-a-number becomes 0 here, because it fails the value >= 0 test.
TEST(Rounding, PowerIsAtLeastZero) {
  EXPECT_EQ(round_cpu_power(12.25), 12.3);
  EXPECT_EQ(round_cpu_power(-3.0), 0.0);
  EXPECT_EQ(round_cpu_power(kNaN), 0.0);
}

// The two case fans keep their input order, -5.0 before 700.4, though their speeds differ. A
// not-a-number speed becomes 0, while a missing one stays missing.
TEST(Rounding, FansSortStablyByKindWithWholeSpeedsOfAtLeastZero) {
  const std::vector<Fans> fans = {
      {FansKind::Other, 1.0}, {FansKind::Gpu, 2000.5}, {FansKind::Case, -5.0},
      {FansKind::Cpu, kNaN},  {FansKind::Case, 700.4}, {FansKind::Cpu, std::nullopt},
  };
  EXPECT_EQ(order_fans(fans), (std::vector<Fans>{
                                  {FansKind::Cpu, 0.0},
                                  {FansKind::Cpu, std::nullopt},
                                  {FansKind::Case, 0.0},
                                  {FansKind::Case, 700.0},
                                  {FansKind::Gpu, 2001.0},
                                  {FansKind::Other, 1.0},
                              }));
}

}  // namespace
}  // namespace brivane_core::companion::readings
