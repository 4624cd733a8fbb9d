/*
 * Checks the Linux performance counters through the public query interface, with a laptop's and a
 * server's fixture tree in place of the real kernel files. A helper opens a query and adds its
 * counters; the tests then collect and read the values by the position of the path in the list.
 * Some tests rewrite or remove files between steps, so the order of writing, adding and collecting
 * is part of what they check. Utility and formatted byte rates need two collections, the other
 * values one.
 */
#include "platform/linux/linux_pdh.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "platform/testing/fixture_tree.h"
#include "platform/utf16.h"

namespace brivane_platform::linux_backend {
namespace {

using testing::FixtureTree;

const std::filesystem::path kLaptop = brivane_platform::testing::laptop_fixture();
const std::filesystem::path kServer = brivane_platform::testing::server_fixture();

// The status is kept beside the value because an instance can be listed without having a value
// yet, as utility is after one collection.
struct Item {
  PdhStatus cstatus;
  double value;
};

class Query {
 public:
  Query(std::shared_ptr<PdhLibrary> library, std::initializer_list<std::u16string_view> paths) {
    EXPECT_EQ(library->open_query(query_), pdh::kSuccess);
    for (auto path : paths) {
      PdhCounter counter = 0;
      // A refused path fails the test but still pushes a handle, so the later positions keep
      // matching the list of paths.
      EXPECT_EQ(query_->add_english_counter(path, counter), pdh::kSuccess) << utf8_from_utf16(path);
      counters_.push_back(counter);
    }
  }
  PdhStatus collect() { return query_->collect_query_data(); }

  // Counter i's instances by name, through the two-call protocol.
  std::map<std::string, Item> array(std::size_t i, std::uint32_t format = pdh::kFmtDouble | pdh::kFmtNoCap100) {
    std::uint32_t count = 0;
    // The empty span asks for the size only. kMoreData is the answer just when there are items, so
    // this helper also fails for a counter with no instances.
    EXPECT_EQ(query_->get_formatted_counter_array(counters_[i], format, count, {}), pdh::kMoreData);
    std::vector<PdhArrayItem> items(count);
    // Nothing is collected between the two calls, so the count of the first still fits the second.
    EXPECT_EQ(query_->get_formatted_counter_array(counters_[i], format, count, items), pdh::kSuccess);
    std::map<std::string, Item> out;
    // Instances of the same name would collapse into one entry here, which shows in the tests that
    // check the size.
    for (const auto& item : items) out[utf8_from_utf16(item.name)] = {item.cstatus, item.value};
    return out;
  }
  // For the "_Total" counters only: the query refuses a wildcard counter here with
  // kInvalidArgument, as it does for a formatted single value.
  PdhRawCounter raw(std::size_t i) {
    PdhRawCounter value;
    EXPECT_EQ(query_->get_raw_counter_value(counters_[i], value), pdh::kSuccess);
    return value;
  }
  PdhFormattedValue formatted(std::size_t i) {
    PdhFormattedValue value;
    EXPECT_EQ(query_->get_formatted_counter_value(counters_[i], pdh::kFmtDouble, value), pdh::kSuccess);
    return value;
  }
  // What asking for counter i's value gives, for the counters that cannot give one.
  PdhStatus formatted_status(std::size_t i) {
    PdhFormattedValue value;
    return query_->get_formatted_counter_value(counters_[i], pdh::kFmtDouble, value);
  }

 private:
  std::unique_ptr<PdhQuery> query_;
  std::vector<PdhCounter> counters_;
};

constexpr std::u16string_view kUtility = u"\\Processor Information(*)\\% Processor Utility";
constexpr std::u16string_view kFrequency = u"\\Processor Information(*)\\Processor Frequency";
constexpr std::u16string_view kPerformance = u"\\Processor Information(*)\\% Processor Performance";
constexpr std::u16string_view kDiskRead = u"\\PhysicalDisk(_Total)\\Disk Read Bytes/sec";
constexpr std::u16string_view kDiskWrite = u"\\PhysicalDisk(_Total)\\Disk Write Bytes/sec";
constexpr std::u16string_view kPaging = u"\\Paging File(_Total)\\% Usage";

// /proc/stat lines from (user, system, idle) per processor; "cpu" is their sum.
std::string stat_text(const std::vector<std::array<std::uint64_t, 3>>& cpus) {
  std::array<std::uint64_t, 3> all{};
  std::string lines;
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    // Nice time and the fields after idle are 0, so a processor's busy time is user plus system
    // and its total is the sum of the three numbers.
    lines += fmt::format("cpu{} {} 0 {} {} 0 0 0 0 0 0\n", i, cpus[i][0], cpus[i][1], cpus[i][2]);
    for (int k = 0; k < 3; ++k) all[k] += cpus[i][k];
  }
  return fmt::format("cpu  {} 0 {} {} 0 0 0 0 0 0\n{}btime 1700000000\n", all[0], all[1], all[2], lines);
}

TEST(LinuxCounters, UtilityMeasuresBusyTimeBetweenTwoCollections) {
  FixtureTree tree(kLaptop);
  Query query(make_linux_pdh(tree.roots()), {kUtility});
  ASSERT_EQ(query.collect(), pdh::kSuccess);
  auto first = query.array(0);
  ASSERT_THAT(first, ::testing::SizeIs(6));  // 0,0..0,3, 0,_Total, _Total
  for (const auto& [name, item] : first) EXPECT_EQ(item.cstatus, pdh::kCstatusInvalidData) << name;

  // Replaces the fixture's own times by round ones. Only the last two collections are compared, so
  // the next one pushes the fixture's times out of the result.
  tree.write("proc/stat", stat_text({{100, 0, 100}, {100, 0, 100}, {100, 0, 100}, {100, 0, 100}}));
  ASSERT_EQ(query.collect(), pdh::kSuccess);
  // Busy +75 of 100, +10 of 100, +100 of 100, and no time at all.
  tree.write("proc/stat", stat_text({{150, 25, 125}, {105, 5, 190}, {150, 50, 100}, {100, 0, 100}}));
  ASSERT_EQ(query.collect(), pdh::kSuccess);
  auto second = query.array(0);
  EXPECT_DOUBLE_EQ(second.at("0,0").value, 75);
  EXPECT_DOUBLE_EQ(second.at("0,1").value, 10);
  EXPECT_DOUBLE_EQ(second.at("0,2").value, 100);
  // No time passed for this processor, and the query answers 0 instead of dividing by zero.
  EXPECT_DOUBLE_EQ(second.at("0,3").value, 0);
  // The totals add up the ticks before dividing: 75 + 10 + 100 + 0 busy of 300 passed, about 61.7.
  // The processor whose clock stood still adds nothing to either sum, so this is not the mean of
  // the four percentages, 46.25.
  EXPECT_DOUBLE_EQ(second.at("0,_Total").value, 185.0 / 3);
  EXPECT_DOUBLE_EQ(second.at("_Total").value, 185.0 / 3);
  EXPECT_EQ(second.at("_Total").cstatus, pdh::kSuccess);
}

TEST(LinuxCounters, ProcessorsBeyondSixtyFourFormTheirOwnGroup) {
  FixtureTree tree(kServer);
  // Two processors more than one group holds: numbers 64 and 65 must become "1,0" and "1,1".
  std::vector<std::array<std::uint64_t, 3>> cpus(66, {10, 10, 80});
  tree.write("proc/stat", stat_text(cpus));
  Query query(make_linux_pdh(tree.roots()), {kUtility});
  ASSERT_EQ(query.collect(), pdh::kSuccess);
  // Each processor gains 5 busy ticks of 10, so the cores, both groups and the computer must all
  // show 50.
  for (auto& cpu : cpus) cpu = {cpu[0] + 5, cpu[1], cpu[2] + 5};
  tree.write("proc/stat", stat_text(cpus));
  ASSERT_EQ(query.collect(), pdh::kSuccess);
  auto items = query.array(0);
  EXPECT_THAT(items, ::testing::SizeIs(66 + 2 + 1));
  for (const char* name : {"0,0", "0,63", "1,0", "1,1", "0,_Total", "1,_Total", "_Total"}) {
    ASSERT_TRUE(items.contains(name)) << name;
    EXPECT_DOUBLE_EQ(items.at(name).value, 50) << name;
  }
  EXPECT_FALSE(items.contains("0,64"));
}

TEST(LinuxCounters, FrequencyAndPerformanceFromCpufreq) {
  FixtureTree tree(kLaptop);
  Query query(make_linux_pdh(tree.roots()), {kFrequency, kPerformance});
  ASSERT_EQ(query.collect(), pdh::kSuccess);
  auto frequency = query.array(0);
  auto performance = query.array(1);
  // The base frequency is the nominal one; cpufreq wins over /proc/cpuinfo's MHz.
  for (const char* name : {"0,0", "0,1", "0,2", "0,3", "0,_Total", "_Total"}) {
    EXPECT_DOUBLE_EQ(frequency.at(name).value, 2800) << name;
  }
  EXPECT_DOUBLE_EQ(performance.at("0,0").value, 3900.0 / 2800 * 100);  // above 100: not capped
  EXPECT_DOUBLE_EQ(performance.at("0,3").value, 400.0 / 2800 * 100);
  // The computer's percentage is the average current frequency over the average base, 2075 / 2800
  // or about 74.1, so multiplying by the base gives the 2075 MHz back.
  EXPECT_DOUBLE_EQ(performance.at("_Total").value * frequency.at("_Total").value / 100,
                   (3900.0 + 1200 + 2800 + 400) / 4);
  // Without the no-cap format the value stops at 100.
  EXPECT_DOUBLE_EQ(query.array(1, pdh::kFmtDouble).at("0,0").value, 100);
}

TEST(LinuxCounters, FrequencyFromCpuinfoWithoutCpufreq) {
  FixtureTree tree(kServer);
  Query query(make_linux_pdh(tree.roots()), {kFrequency, kPerformance});
  ASSERT_EQ(query.collect(), pdh::kSuccess);
  auto frequency = query.array(0);
  auto performance = query.array(1);
  EXPECT_THAT(frequency, ::testing::SizeIs(15 + 1 + 1));
  EXPECT_DOUBLE_EQ(frequency.at("0,14").value, 2445.414);
  EXPECT_DOUBLE_EQ(frequency.at("_Total").value, 2445.414);
  // The MHz of /proc/cpuinfo serves as both base and current frequency, which makes the
  // performance 100 percent.
  EXPECT_DOUBLE_EQ(performance.at("0,14").value, 100);
}

TEST(LinuxCounters, DiskBytesOfPhysicalDisksOnly) {
  {
    FixtureTree tree(kLaptop);
    Query query(make_linux_pdh(tree.roots()), {kDiskRead, kDiskWrite});
    ASSERT_EQ(query.collect(), pdh::kSuccess);
    // The NVMe disk and the USB stick; not their partitions, the loop device or dm-0.
    EXPECT_EQ(query.raw(0).first_value, (12846562 + 96000) * 512ll);
    // Raw values are bytes since the start of the count, one addend per disk. The ll suffix is
    // needed: 16658530 * 512 is about 8.5 billion, too much for a 32-bit int.
    EXPECT_EQ(query.raw(1).first_value, (16634530 + 24000) * 512ll);
    EXPECT_EQ(query.raw(0).cstatus, pdh::kSuccess);
    // A byte rate needs two collections.
    EXPECT_EQ(query.formatted(0).cstatus, pdh::kCstatusInvalidData);
  }
  {
    FixtureTree tree(kServer);
    Query query(make_linux_pdh(tree.roots()), {kDiskRead, kDiskWrite});
    ASSERT_EQ(query.collect(), pdh::kSuccess);
    EXPECT_EQ(query.raw(0).first_value, 5510562 * 512ll);  // vda; not zram0 or the loop devices
    EXPECT_EQ(query.raw(1).first_value, 27783112 * 512ll);
  }
}

TEST(LinuxCounters, PagingFileUsageIsSwapOrZeroWithoutSwap) {
  FixtureTree laptop(kLaptop);
  Query with_swap(make_linux_pdh(laptop.roots()), {kPaging});
  ASSERT_EQ(with_swap.collect(), pdh::kSuccess);
  // In KiB, total less free: 2097152 of 8388604 in use, just over 25 percent.
  EXPECT_DOUBLE_EQ(with_swap.formatted(0).value, 100.0 * (8388604 - 6291452) / 8388604);

  FixtureTree server(kServer);
  Query without_swap(make_linux_pdh(server.roots()), {kPaging});
  ASSERT_EQ(without_swap.collect(), pdh::kSuccess);
  EXPECT_EQ(without_swap.formatted(0).cstatus, pdh::kSuccess);
  EXPECT_EQ(without_swap.formatted(0).value, 0);

  // A kernel built without swap writes no list of swap areas.
  FixtureTree no_swap_support(kServer);
  // Removed before the counter is added, so this also shows that a missing list does not make the
  // counter's object missing.
  no_swap_support.remove("proc/swaps");
  Query unsupported(make_linux_pdh(no_swap_support.roots()), {kPaging});
  ASSERT_EQ(unsupported.collect(), pdh::kSuccess);
  EXPECT_EQ(unsupported.formatted(0).cstatus, pdh::kSuccess);
  EXPECT_EQ(unsupported.formatted(0).value, 0);
}

TEST(LinuxCounters, PagingFileUsageOfAListItCannotReadIsNoValue) {
  FixtureTree tree(kLaptop);
  Query query(make_linux_pdh(tree.roots()), {kPaging});
  // The counter has to be added while the list is still readable; with a bad list from the start,
  // adding it would already be refused.
  ASSERT_EQ(query.collect(), pdh::kSuccess);
  // The size "many" is not a number, and one such line voids the whole list instead of being left
  // out of the sums.
  tree.write("proc/swaps", "Filename\tType\tSize\tUsed\tPriority\n/dev/sda2\tpartition\tmany\t0\t-2\n");
  // Collecting succeeds even when a source cannot be read; the gap shows only when the value is
  // asked for.
  query.collect();
  EXPECT_EQ(query.formatted_status(0), pdh::kCstatusNoObject);
}

TEST(LinuxCounters, PathsItCannotAnswer) {
  FixtureTree tree(kServer);
  auto library = make_linux_pdh(tree.roots());
  std::unique_ptr<PdhQuery> query;
  ASSERT_EQ(library->open_query(query), pdh::kSuccess);
  PdhCounter counter = 0;
  // One path for each way of being refused: unknown counter, unknown object, unknown instance, and
  // a path without the leading backslash.
  const std::pair<std::u16string_view, PdhStatus> cases[] = {
      {u"\\Processor Information(*)\\Interrupts/sec", pdh::kCstatusNoCounter},
      {u"\\Thermal Zone Information(*)\\Temperature", pdh::kCstatusNoObject},
      {u"\\PhysicalDisk(0 C:)\\Disk Read Bytes/sec", pdh::kCstatusNoInstance},
      {u"Processor Information(*)", pdh::kCstatusBadCountername},
  };
  for (const auto& [path, status] : cases) EXPECT_EQ(query->add_english_counter(path, counter), status);
  // The refused paths must have left nothing behind in the query.
  EXPECT_EQ(query->collect_query_data(), pdh::kNoData);  // a query without counters

  // The path itself is valid, so the refusal comes from the missing file. The paths above failed
  // while being parsed, so this query has not opened the file before.
  tree.remove("proc/stat");
  EXPECT_EQ(query->add_english_counter(kUtility, counter), pdh::kCstatusNoObject);
}

}  // namespace
}  // namespace brivane_platform::linux_backend
