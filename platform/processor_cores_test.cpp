#include "platform/processor_cores.h"

#include <gtest/gtest.h>

namespace brivane_platform {
namespace {

TEST(CoreRecords, OneRecordPerCoreWithAGroupAffinityPerGroup) {
  std::vector<std::vector<unsigned>> cores = {{0, 1}, {63, 64}, {70}};
  auto records = build_core_records(cores);
  ASSERT_EQ(records.size(), 48u + 64u + 48u);
  // The first: size 48, two threads, one group with processors 0 and 1.
  EXPECT_EQ(records[4], 48);
  EXPECT_EQ(records[8], 1);
  EXPECT_EQ(records[30], 1);
  EXPECT_EQ(records[32], 0b11);
  EXPECT_EQ(records[40], 0);
  // The second spans two groups: 64 bytes, processor 63 in group 0 and 64 in group 1.
  const std::uint8_t* second = records.data() + 48;
  EXPECT_EQ(second[4], 64);
  EXPECT_EQ(second[30], 2);
  EXPECT_EQ(second[32 + 7], 0x80);
  EXPECT_EQ(second[40], 0);
  EXPECT_EQ(second[48], 1);
  EXPECT_EQ(second[56], 1);
  // The third: one thread, processor 70 is bit 6 of group 1.
  const std::uint8_t* third = records.data() + 112;
  EXPECT_EQ(third[8], 0);
  EXPECT_EQ(third[32], 1 << 6);
  EXPECT_EQ(third[40], 1);
}

}  // namespace
}  // namespace brivane_platform
