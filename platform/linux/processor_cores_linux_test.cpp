/*
 * Checks the list parser on literal texts, the grouping into cores on a written sysfs tree, and
 * both the topology and the thread's affinity on the machine that runs the tests. The machine's
 * processors are not known beforehand, so those last tests expect only what holds for any number
 * of them.
 */
#include "platform/linux/processor_cores_linux.h"

#include <sched.h>

#include <gtest/gtest.h>

#include "platform/testing/fixture_tree.h"

namespace brivane_platform::linux_backend {
namespace {

TEST(CpuList, ReadsTheKernelsRangesAndRefusesTheRest) {
  EXPECT_EQ(parse_cpu_list("0-3,8,10-11\n"), (std::vector<unsigned>{0, 1, 2, 3, 8, 10, 11}));
  EXPECT_EQ(parse_cpu_list("5"), (std::vector<unsigned>{5}));
  EXPECT_EQ(parse_cpu_list("\n"), (std::vector<unsigned>{}));
  EXPECT_EQ(parse_cpu_list("3-1"), std::nullopt);
  EXPECT_EQ(parse_cpu_list("a"), std::nullopt);
  EXPECT_EQ(parse_cpu_list("1,,2"), std::nullopt);
  // The end is beyond the parser's limit, so the range is refused before it is expanded.
  EXPECT_EQ(parse_cpu_list("0-99999999"), std::nullopt);
}

// Asks twice, as callers must: the empty buffer fails but sets the length, and the second call
// fills a buffer of that size.
std::vector<std::uint8_t> records_of(ProcessorTopology& topology) {
  std::uint32_t length = 0;
  auto first = topology.core_records({}, length);
  EXPECT_FALSE(first.has_value());
  if (first) return {};
  EXPECT_EQ(first.error().code, kErrorInsufficientBuffer);
  std::vector<std::uint8_t> buffer(length);
  EXPECT_TRUE(topology.core_records(buffer, length).has_value());
  return buffer;
}

TEST(SysfsTopology, EachOnlineProcessorsSiblingsMakeOneCore) {
  testing::FixtureTree tree(testing::laptop_fixture());
  tree.write("sys/devices/system/cpu/online", "0-3,5\n");
  // Siblings repeat each other's list, so 0 and 2 must merge into one core; "4-5" names a
  // processor missing from the online list.
  for (auto [cpu, siblings] :
       std::vector<std::pair<int, std::string>>{{0, "0,2"}, {1, "1,3"}, {2, "0,2"}, {3, "1,3"}, {5, "4-5"}}) {
    tree.write("sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list", siblings + "\n");
  }
  auto topology = sysfs_processor_topology(tree.roots());
  auto records = records_of(*topology);
  std::vector<std::vector<unsigned>> expected = {{0, 2}, {1, 3}, {5}};  // 4 is offline
  EXPECT_EQ(records, build_core_records(expected));
}

TEST(SysfsTopology, ThisMachineListsAtLeastOneCore) {
  auto records = records_of(*system_processor_topology());
  EXPECT_GE(records.size(), 48u);
}

TEST(ThreadAffinityTest, MovesTheThreadOntoTheCoreAndBack) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  int first = -1;
  // Takes the lowest processor the thread may use, since 0 may not be allowed.
  for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu) {
    if (CPU_ISSET(cpu, &before)) first = cpu;
  }
  ASSERT_GE(first, 0);
  auto affinity = system_thread_affinity();
  // Processor 70 would be bit 6 of group 1.
  auto saved =
      affinity->move_to(GroupAffinity{std::uint64_t{1} << (first % 64), static_cast<std::uint16_t>(first / 64)});
  ASSERT_TRUE(saved.has_value());
  // The kernel moves the thread before the call returns, so this can be checked at once.
  EXPECT_EQ(::sched_getcpu(), first);
  ASSERT_TRUE(affinity->restore(*saved).has_value());
  cpu_set_t after;
  ASSERT_EQ(::sched_getaffinity(0, sizeof after, &after), 0);
  // The whole mask is compared, not just the processor the thread is on.
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

}  // namespace
}  // namespace brivane_platform::linux_backend
