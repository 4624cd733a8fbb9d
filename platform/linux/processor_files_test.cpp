#include "platform/linux/processor_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brivane_platform::linux_backend {
namespace {

using ::testing::ElementsAre;
using ::testing::Key;
using ::testing::Pair;

// A number no processor has is passed over: cut to 32 bits it would stand for processor 0 (or
// size a table by it), and the text's real processors would be read wrong.
TEST(ProcessorFiles, ProcessorNumbersBeyondAnyMachineArePassedOver) {
  const auto times = parse_processor_times(
      "cpu  10 0 10 80\n"
      "cpu0 5 0 5 40\n"
      "cpu4294967296 99 0 99 1\n"
      "cpu999999999999999999 1 0 1 1\n"
      "cpu65536 1 0 1 1\n"
      "cpu65535 5 0 5 40\n");
  ASSERT_TRUE(times);
  ASSERT_THAT(times->cpus, ElementsAre(Key(0u), Key(65535u)));
  EXPECT_EQ(times->cpus[0].second.busy, 10u);

  const auto frequencies = parse_cpuinfo_frequencies(
      "processor\t: 0\ncpu MHz\t\t: 2400.5\n"
      "processor\t: 4294967296\ncpu MHz\t\t: 9999.0\n");
  EXPECT_THAT(frequencies.mhz, ElementsAre(Pair(0u, 2400.5)));

  EXPECT_FALSE(parse_processor_list("0-65536"));
  EXPECT_THAT(parse_processor_list("0-2,65535\n"), ::testing::Optional(ElementsAre(0u, 1u, 2u, 65535u)));
}

}  // namespace
}  // namespace brivane_platform::linux_backend
