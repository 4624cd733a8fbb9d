/*
 * Tests the collectors against a scripted counter library that hands out prepared samples and
 * records the calls it receives. Samples given for one path are used up in turn, one per
 * collection, and a lone sample serves repeated collections. The load and clock tests either go
 * through the priming collection or set the flag by hand to skip it. Error texts are compared
 * whole, so changing a wording breaks them.
 */
#include "core/src/companion/readings/performance_counters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/testing/scripted_pdh.h"

namespace brivane_core::companion::readings {
namespace {

namespace pdh = brivane_platform::pdh;
using brivane_platform::PdhArrayItem;
using brivane_platform::testing::ScriptedCounterSample;
using brivane_platform::testing::ScriptedMemoryStatus;
using brivane_platform::testing::ScriptedPdh;
using ::testing::ElementsAre;

const std::string kUtility(kProcessorUtilityPath);
const std::string kFrequency(kProcessorFrequencyPath);
const std::string kPerformance(kProcessorPerformancePath);
const std::string kRead(kDiskReadBytesPath);
const std::string kWrite(kDiskWriteBytesPath);
const std::string kPaging(kPagingFileUsagePath);

ScriptedCounterSample items(std::vector<PdhArrayItem> list) {
  ScriptedCounterSample sample;
  sample.items = std::move(list);
  return sample;
}

// The query comes back with primed still false, so the first sample taken from it is empty unless
// the test sets the flag. EXPECT is used because ASSERT returns without a value, which a function
// with a result cannot do.
PrimedPdh open_primed(ScriptedPdh& library, std::span<const std::string_view> paths) {
  auto query = Pdh::open_query(library, paths);
  EXPECT_TRUE(query.has_value()) << query.error();
  return PrimedPdh(std::move(*query));
}

TEST(ParseCoreInstance, ReadsGroupAndNumberOnly) {
  using Pair = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    std::string_view name;
    Pair expected;
  };
  // Both parts must be bare digits that fit 32 bits, so a sign, a space, an empty part or a third
  // part gives none. The last two rows straddle the limit: 4294967295 is 2^32 − 1 and passes, one
  // more does not.
  const Case cases[] = {
      {"0,3", Pair({0, 3})},
      {"12,345", Pair({12, 345})},
      {"0,_Total", std::nullopt},
      {"_Total", std::nullopt},
      {"0,", std::nullopt},
      {",1", std::nullopt},
      {"0,1,2", std::nullopt},
      {"+1,2", std::nullopt},
      {" 1,2", std::nullopt},
      {"4294967296,0", std::nullopt},
      {"4294967295,0", Pair({4294967295u, 0})},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_core_instance(c.name), c.expected) << c.name;
}

TEST(PdhQuery, OpenFailuresNameTheCallOrThePathAndCloseTheQuery) {
  {
    ScriptedPdh library;
    library.fail_open(pdh::kInvalidArgument);
    auto query = Pdh::open_query(library, kCpuLoadPaths);
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error(), "PdhOpenQueryW failed with 0xc0000bbd");
  }
  {
    ScriptedPdh library;
    // Frequency is added first and succeeds, so the query is already open with one counter when
    // this path is refused.
    library.fail_add(kPerformance, pdh::kCstatusNoCounter);
    auto query = Pdh::open_query(library, kCpuClockPaths);
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error(), "\\Processor Information(*)\\% Processor Performance failed with 0xc0000bb9");
    EXPECT_EQ(library.open_queries(), 0);
    EXPECT_EQ(library.calls().back(), "close");
  }
}

TEST(PdhQuery, OpeningCollectsNothing) {
  ScriptedPdh library;
  auto query = Pdh::open_query(library, kCpuClockPaths);
  ASSERT_TRUE(query);
  EXPECT_THAT(library.calls(), ElementsAre("open", "add " + kFrequency, "add " + kPerformance));
  EXPECT_EQ(library.open_queries(), 1);
}

TEST(PdhQuery, FormattedArrayAsksForTheSizeThenFillsUncappedAndSkipsBadItems) {
  ScriptedPdh library;
  // Only the two kSuccess items survive: 117.5 stays above 100, while kCstatusInvalidData and
  // kCstatusNewData are both dropped. The lone surrogate 0xD800 has no UTF-8 form and becomes
  // U+FFFD, the bytes EF BF BD, instead of failing the array.
  library.sample(kUtility, items({{u"0,0", pdh::kSuccess, 117.5},
                                  {u"0,1", pdh::kCstatusInvalidData, 50},
                                  {u"0,2", pdh::kCstatusNewData, 1},
                                  {std::u16string(u"a") + char16_t(0xD800) + u"b", pdh::kSuccess, 3}}));
  auto query = Pdh::open_query(library, kCpuLoadPaths);
  ASSERT_TRUE(query);
  ASSERT_TRUE(query->collect());
  auto array = query->formatted_array(0);
  ASSERT_TRUE(array) << array.error();
  // The literal is split after \xBD because a hex escape swallows every hex digit that follows it,
  // and b is one.
  EXPECT_THAT(*array, ElementsAre(CounterItem{"0,0", 117.5}, CounterItem{"a\xEF\xBF\xBD"
                                                                         "b",
                                                                         3}));
  EXPECT_THAT(library.calls(), ::testing::Contains("array " + kUtility + " 0x8200 size"));
  EXPECT_THAT(library.calls(), ::testing::Contains("array " + kUtility + " 0x8200 fill"));
}

TEST(PdhQuery, FormattedArrayFailures) {
  struct Case {
    // Empty leaves the size call its usual answer, so that the fill call is reached; a value
    // replaces that answer.
    std::optional<brivane_platform::PdhStatus> size_status;
    brivane_platform::PdhStatus fill_status;
    std::string expected;
  };
  const Case cases[] = {
      {pdh::kInvalidData, pdh::kSuccess, "PdhGetFormattedCounterArrayW answered 0xc0000bc6 for its size"},
      // A size call that succeeds while reporting items is as unexpected as any other status.
      {pdh::kSuccess, pdh::kSuccess, "PdhGetFormattedCounterArrayW answered 0x0 for its size"},
      {std::nullopt, pdh::kInvalidHandle, "PdhGetFormattedCounterArrayW failed with 0xc0000bbc"},
  };
  for (const auto& c : cases) {
    ScriptedPdh library;
    auto sample = items({{u"_Total", pdh::kSuccess, 1}});
    sample.array_size_status = c.size_status;
    sample.array_fill_status = c.fill_status;
    library.sample(kUtility, sample);
    auto query = Pdh::open_query(library, kCpuLoadPaths);
    ASSERT_TRUE(query->collect());
    auto array = query->formatted_array(0);
    ASSERT_FALSE(array);
    EXPECT_EQ(array.error(), c.expected);
  }
}

TEST(CpuLoad, FirstCollectionPrimesThenValuesComeOrderedByGroupAndNumber) {
  ScriptedPdh library;
  // The only item is invalid. Had the priming call looked at it, the result would be the missing
  // _Total error, so the empty success below shows that priming reads no values.
  library.sample(kUtility, items({{u"_Total", pdh::kCstatusInvalidData, 0}}));
  // In the expected order, 0,0 gives 0, 0,1 gives 1, 0,9 gives 9, 0,10 gives 11 and 1,0 gives 10.
  // Sorting the names as text would put 0,10 before 0,9.
  library.sample(kUtility, items({{u"1,0", pdh::kSuccess, 10},
                                  {u"0,10", pdh::kSuccess, 11},
                                  {u"0,_Total", pdh::kSuccess, 99},
                                  {u"0,9", pdh::kSuccess, 9},
                                  {u"0,1", pdh::kSuccess, 1},
                                  {u"0,2", pdh::kCstatusInvalidData, 2},
                                  {u"_Total", pdh::kSuccess, 117.5},
                                  {u"0,0", pdh::kSuccess, 0}}));
  auto query = open_primed(library, kCpuLoadPaths);

  auto first = sample_cpu_load(query);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->has_value());
  EXPECT_TRUE(query.primed);

  auto second = sample_cpu_load(query);
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(second->has_value());
  // Numeric order (0,10 after 0,9); 0,_Total and the invalid 0,2 take no part; 117.5 is passed on.
  EXPECT_EQ(**second, (CpuLoad{117.5, {0, 1, 9, 11, 10}}));
}

TEST(CpuLoad, FailedCollectionLeavesTheQueryUnprimed) {
  ScriptedPdh library;
  library.sample(kUtility, items({{u"_Total", pdh::kSuccess, 5}}));
  // One collection fails, so a value takes three calls: one fails, one primes, one reads. Were
  // primed set by the failed call, the next would count as a reading with no earlier collection to
  // compute a rate from.
  library.fail_next_collect(pdh::kNoData);
  auto query = open_primed(library, kCpuLoadPaths);

  auto failed = sample_cpu_load(query);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "PdhCollectQueryData failed with 0x800007d5");
  EXPECT_FALSE(query.primed);
  auto priming = sample_cpu_load(query);
  ASSERT_TRUE(priming);
  EXPECT_FALSE(priming->has_value());
  auto value = sample_cpu_load(query);
  ASSERT_TRUE(value && value->has_value());
  EXPECT_EQ((*value)->total, 5);
}

TEST(CpuLoad, WithoutATotalInstanceFails) {
  // Both lists lack a usable total. The name is matched with its case, so _total does not stand in
  // for _Total, and a valid 0,0 alone does not make a reading.
  for (const auto& list :
       {std::vector<PdhArrayItem>{},
        std::vector<PdhArrayItem>{
            {u"0,0", pdh::kSuccess, 3}, {u"_total", pdh::kSuccess, 3}, {u"_Total", pdh::kCstatusInvalidData, 3}}}) {
    ScriptedPdh library;
    library.sample(kUtility, items(list));
    auto query = open_primed(library, kCpuLoadPaths);
    // Setting the flag by hand makes the first collection count as a reading, so the instances are
    // examined at once.
    query.primed = true;
    auto load = sample_cpu_load(query);
    ASSERT_FALSE(load);
    EXPECT_EQ(load.error(), "the counter has no _Total instance");
  }
}

TEST(CpuClock, MultipliesPerformanceByFrequencyPerInstance) {
  ScriptedPdh library;
  // Traced: _Total is 3000 × 110 / 100 = 3300; 0,0 is 2500 × 120 / 100 = 3000, where the replaced
  // 2000 would give 2400; 0,1 is 3000 × 50 / 100 = 1500. The two lists differ in order, so
  // instances are joined by name, not by position.
  library.sample(kFrequency, items({{u"_Total", pdh::kSuccess, 3000},
                                    {u"0,1", pdh::kSuccess, 3000},
                                    {u"0,0", pdh::kSuccess, 2000},
                                    {u"0,0", pdh::kSuccess, 2500}}));  // a later duplicate replaces
  library.sample(kPerformance, items({{u"0,1", pdh::kSuccess, 50},
                                      {u"0,2", pdh::kSuccess, 80},  // no frequency: missing
                                      {u"_Total", pdh::kSuccess, 110},
                                      {u"0,0", pdh::kSuccess, 120}}));
  auto query = open_primed(library, kCpuClockPaths);
  auto priming = sample_cpu_clock(query);
  ASSERT_TRUE(priming && !priming->has_value());
  auto clock = sample_cpu_clock(query);
  ASSERT_TRUE(clock) << clock.error();
  ASSERT_TRUE(clock->has_value());
  EXPECT_EQ(**clock, (CpuClock{3300, {3000, 1500}}));
}

TEST(CpuClock, TotalWithoutFrequencyFails) {
  ScriptedPdh library;
  // Performance has a _Total but frequency has none, so the average cannot be formed. A processor
  // lacking one half is left out, whereas a total lacking one fails the whole reading.
  library.sample(kFrequency, items({{u"0,0", pdh::kSuccess, 2000}}));
  library.sample(kPerformance, items({{u"0,0", pdh::kSuccess, 100}, {u"_Total", pdh::kSuccess, 100}}));
  auto query = open_primed(library, kCpuClockPaths);
  query.primed = true;
  auto clock = sample_cpu_clock(query);
  ASSERT_FALSE(clock);
  EXPECT_EQ(clock.error(), "the counters have no _Total instance");
}

// Two statuses can go wrong separately: cstatus belongs to the value that was read, status to the
// call that reads it.
ScriptedCounterSample raw(std::int64_t value, brivane_platform::PdhStatus cstatus = pdh::kSuccess,
                          brivane_platform::PdhStatus status = pdh::kSuccess) {
  ScriptedCounterSample sample;
  sample.raw.first_value = value;
  sample.raw.cstatus = cstatus;
  sample.raw_status = status;
  return sample;
}

TEST(DiskIo, OpenProvesBothCountersAndSamplesGiveRawBytes) {
  ScriptedPdh library;
  // Opening uses up the first sample of each path, 100 and 7, and the later reading takes the
  // second. The result is the running total 4196, not the difference 4096.
  library.sample(kRead, raw(100));
  library.sample(kRead, raw(4196));
  library.sample(kWrite, raw(7));
  library.sample(kWrite, raw(9));
  auto query = open_disk_io(library);
  ASSERT_TRUE(query) << query.error();
  // The trial collection and both raw reads belong to opening. No close follows, because the open
  // query is handed to the caller.
  EXPECT_THAT(library.calls(),
              ElementsAre("open", "add " + kRead, "add " + kWrite, "collect", "raw " + kRead, "raw " + kWrite));
  auto counters = sample_disk_io(*query);
  ASSERT_TRUE(counters) << counters.error();
  EXPECT_EQ(*counters, (DiskCounters{4196, 9}));
}

TEST(DiskIo, OpenFailuresCloseTheQuery) {
  struct Case {
    ScriptedCounterSample write;
    std::string expected;
  };
  // The read counter is valid in each case, so the errors come from the write counter. They cover
  // the three stages of a raw read: the call, the value's status, and the value itself, which must
  // not be negative because the result is unsigned.
  const Case cases[] = {
      {raw(0, pdh::kSuccess, pdh::kInvalidHandle), "PdhGetRawCounterValue failed with 0xc0000bbc"},
      {raw(0, pdh::kCstatusNoInstance), "the counter's status is 0x800007d1"},
      {raw(-5), "the counter's raw value is -5"},
  };
  for (const auto& c : cases) {
    ScriptedPdh library;
    library.sample(kRead, raw(1));
    library.sample(kWrite, c.write);
    auto query = open_disk_io(library);
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error(), c.expected);
    EXPECT_EQ(library.open_queries(), 0);
  }
}

TEST(DiskIo, SampleStopsAtTheFirstFailure) {
  ScriptedPdh library;
  library.sample(kRead, raw(1));
  library.sample(kRead, raw(2, pdh::kCstatusInvalidData));
  library.sample(kWrite, raw(1));
  auto query = open_disk_io(library);
  ASSERT_TRUE(query);
  auto counters = sample_disk_io(*query);
  ASSERT_FALSE(counters);
  EXPECT_EQ(counters.error(), "the counter's status is 0xc0000bba");
  // The write counter was already read once during opening, so the list as a whole does contain
  // that call. Checking the last call shows that it was not read again after the read counter
  // failed.
  EXPECT_NE(library.calls().back(), "raw " + kWrite);
}

ScriptedCounterSample usage(double percent) {
  ScriptedCounterSample sample;
  sample.formatted.value = percent;
  return sample;
}

TEST(Memory, ComputesUsedAndSwapBeyondPhysicalMemory) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  struct Case {
    brivane_platform::MemoryStatus status;
    double usage;
    Memory expected;
  };
  // First row: 16 − 4 = 12 GiB used of 16, and 20 − 16 = 4 GiB of swap, 25 % of which is 1 GiB. In
  // the second, 10 − 16 would wrap in unsigned arithmetic, so the swap has to be held at 0.
  const Case cases[] = {
      {{16 * kGiB, 4 * kGiB, 20 * kGiB, 0}, 25, {12 * kGiB, 16 * kGiB, kGiB, 4 * kGiB}},
      // A page file smaller than memory: nothing beyond it.
      {{16 * kGiB, 4 * kGiB, 10 * kGiB, 0}, 50, {12 * kGiB, 16 * kGiB, 0, 0}},
      // Usage is limited to 0..100; not-a-number gives 0.
      {{8 * kGiB, 8 * kGiB, 12 * kGiB, 0}, 250, {0, 8 * kGiB, 4 * kGiB, 4 * kGiB}},
      {{8 * kGiB, 8 * kGiB, 12 * kGiB, 0}, -3, {0, 8 * kGiB, 0, 4 * kGiB}},
      {{8 * kGiB, 8 * kGiB, 12 * kGiB, 0}, std::nan(""), {0, 8 * kGiB, 0, 4 * kGiB}},
      // More available than installed cannot give a negative use.
      {{8 * kGiB, 9 * kGiB, 8 * kGiB, 0}, 0, {0, 8 * kGiB, 0, 0}},
  };
  for (const auto& c : cases) {
    ScriptedPdh library;
    library.sample(kPaging, usage(c.usage));
    ScriptedMemoryStatus memory;
    memory.answer = c.status;
    auto read = read_memory(library, memory);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.expected) << c.usage;
    EXPECT_EQ(library.open_queries(), 0);
  }
}

TEST(Memory, Failures) {
  {
    ScriptedPdh library;
    ScriptedMemoryStatus memory;
    // Memory is asked before a counter query is opened, which the empty call list below confirms.
    memory.answer = std::unexpected(brivane_platform::OsError{5, "Access is denied (os error 5)"});
    auto read = read_memory(library, memory);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "GlobalMemoryStatusEx failed: Access is denied (os error 5)");
    EXPECT_TRUE(library.calls().empty());
  }
  {
    ScriptedPdh library;
    ScriptedCounterSample sample;
    // Here the call succeeds but its value carries a bad status; in the next block the call itself
    // fails. The two give different error texts.
    sample.formatted.cstatus = pdh::kCstatusNoInstance;
    library.sample(kPaging, sample);
    ScriptedMemoryStatus memory;
    auto read = read_memory(library, memory);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "the counter's status is 0x800007d1");
    EXPECT_EQ(library.open_queries(), 0);
  }
  {
    ScriptedPdh library;
    ScriptedCounterSample sample;
    sample.formatted_status = pdh::kInvalidHandle;
    library.sample(kPaging, sample);
    ScriptedMemoryStatus memory;
    auto read = read_memory(library, memory);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "PdhGetFormattedCounterValue failed with 0xc0000bbc");
    EXPECT_THAT(library.calls(), ::testing::Contains("formatted " + kPaging + " 0x200"));
  }
}

}  // namespace
}  // namespace brivane_core::companion::readings
