/*
 * Samples kinds through ReadingSources::sample with scripted collectors and a scripted clock, and
 * compares the JSON or error text that comes out. The counter kinds get the closest look: when a
 * sampling measures against the previous one, when it takes two samples around a wait, and what a
 * failure leaves for the next. The sources live as long as one test, so the calls in a test build
 * on each other and their order and the clock's steps are part of what is checked. Collectors are
 * put into the sources by hand, without the session set-up.
 */
#include "core/src/companion/readings/reading_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/src/companion/readings/scripted_readings.h"

namespace brivane_core::companion::readings {
namespace {

using namespace std::chrono_literals;
using brivane_platform::PdhArrayItem;
using brivane_platform::testing::ScriptedCounterSample;
using testing::describe;
namespace pdh = brivane_platform::pdh;

// What NaN becomes depends on the kind: a core's load is written as null, a graphics fan's speed
// as 0.0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// `sources` is built from `r`, which therefore has to be declared before it.
class Sampling : public ::testing::Test {
 protected:
  // `waits` is the number of waits between two samples that the sampling is expected to take: 1
  // when it has nothing to measure against, 0 when it reuses the previous sampling or ends before
  // the wait. `during_wait` runs between the two samples and can change what the second one finds.
  SampleResult sample(ReadingKind kind, int waits = 0, const std::function<void()>& during_wait = {}) {
    return r.sample(sources, kind, waits, during_wait);
  }
  std::string described(ReadingKind kind, int waits = 0, const std::function<void()>& during_wait = {}) {
    return describe(sample(kind, waits, during_wait));
  }

  // Counts the attempts, so a collection that failed is included.
  long collections() const {
    const auto& calls = r.pdh->calls();
    return std::count(calls.begin(), calls.end(), "collect");
  }

  // Opening collects nothing, so the query starts unprimed and the first sampling pays for the
  // priming.
  void open_cpu_load() {
    auto query = Pdh::open_query(*r.pdh, kCpuLoadPaths);
    ASSERT_TRUE(query) << query.error();
    sources.cpu_load.emplace(std::move(*query));
  }
  // What the load counter gives at one collection: the total and the cores.
  void load(double total, std::vector<PdhArrayItem> cores = {}) {
    // Queues one collection's values. When the queue runs down, the last entry goes on answering,
    // so a test need not script each collection.
    ScriptedCounterSample sample;
    sample.items = std::move(cores);
    sample.items.push_back({u"_Total", pdh::kSuccess, total});
    r.pdh->sample(std::string(kProcessorUtilityPath), std::move(sample));
  }

  // What the disks' two byte counters give at one collection.
  void disk_bytes(std::int64_t read, std::int64_t written) {
    // The raw values are running totals and not rates: a sampling divides the difference of two of
    // them by the time between them.
    ScriptedCounterSample read_sample;
    read_sample.raw.first_value = read;
    r.pdh->sample(std::string(kDiskReadBytesPath), read_sample);
    ScriptedCounterSample write_sample;
    write_sample.raw.first_value = written;
    r.pdh->sample(std::string(kDiskWriteBytesPath), write_sample);
  }

  void net_bytes(std::uint64_t sent, std::uint64_t received) {
    // The row takes the received bytes before the sent ones, the reverse of this helper's
    // parameters.
    r.interfaces->answer = std::vector<brivane_platform::InterfaceRow>{{"eth0", true, false, received, sent}};
  }

  testing::ScriptedReadings r;
  ReadingSources sources{r.context()};
};

// The window runs from the start of the previous sampling, not its end, and includes its limit.
TEST_F(Sampling, ACounterKindMeasuresAgainstASamplingThatBeganAtMostFiveSecondsBefore) {
  open_cpu_load();
  load(10);  // primes the query
  // Given out of order on purpose: the cores come back sorted by name, with -0.3 raised to 0.0,
  // NaN as null and the total 100.04 rounded to 100.0.
  load(100.04, {{u"0,1", pdh::kSuccess, kNaN}, {u"0,0", pdh::kSuccess, -0.3}});
  load(20.06);
  load(30);  // measured over too long an interval, dropped
  load(40);
  // Taken before the first sampling, whose wait moves the clock on; the 5 s below have to count
  // from here.
  const auto start = r.clock->now();

  // The first sampling of the session primes the query, waits and measures over the wait.
  EXPECT_EQ(described(ReadingKind::CpuLoad, 1), R"({"total":100.0,"cores":[0.0,null]})");
  // One collection primes and one measures.
  EXPECT_EQ(collections(), 2);

  // Exactly 5 s after the first began: one collection, no wait.
  r.clock->advance(start + 5s - r.clock->now());
  EXPECT_EQ(described(ReadingKind::CpuLoad, 0), R"({"total":20.1,"cores":[]})");
  EXPECT_EQ(collections(), 3);

  // 5 s and 1 ns: two collections around a wait.
  r.clock->advance(5s + 1ns);
  // The second sampling did not wait, so the clock now stands 1 ns past the window. The 30 is
  // collected and dropped, and the 40 taken after the wait is the result.
  EXPECT_EQ(described(ReadingKind::CpuLoad, 1), R"({"total":40.0,"cores":[]})");
  EXPECT_EQ(collections(), 5);
}

TEST_F(Sampling, AFailedCollectionIsTheResultAndTheNextSamplingStartsFromWhatItLeft) {
  open_cpu_load();
  load(10);
  load(55.55);
  // Affects the next collection only; the one after it succeeds again.
  r.pdh->fail_next_collect(pdh::kNoData);
  // The failure ends the sampling before any wait, yet the instant at which it began is still
  // recorded.
  EXPECT_EQ(described(ReadingKind::CpuLoad, 0), "error: PdhCollectQueryData failed with 0x800007d5");

  // Within the window of the failed sampling, but the query never primed: the priming's
  // nothing yet goes on to the wait and a second collection.
  r.clock->advance(1s);
  EXPECT_EQ(described(ReadingKind::CpuLoad, 1), R"({"total":55.6,"cores":[]})");
  // One failed attempt, then the priming and the measurement.
  EXPECT_EQ(collections(), 3);

  // A query that collected stays primed: a failure after the wait is the result, and the
  // sampling after it, within the window, measures with one collection.
  r.clock->advance(10s);
  // The window has passed, so two collections are due. The first succeeds and the failure is set
  // during the wait, so it strikes the second.
  EXPECT_EQ(described(ReadingKind::CpuLoad, 1, [&] { r.pdh->fail_next_collect(pdh::kNoData); }),
            "error: PdhCollectQueryData failed with 0x800007d5");
  // The failed sampling began 1.25 s ago, its 250 ms wait and this second, which is within the
  // window.
  r.clock->advance(1s);
  EXPECT_EQ(described(ReadingKind::CpuLoad, 0), R"({"total":55.6,"cores":[]})");
  // Three from before, two around the wait and one reuse.
  EXPECT_EQ(collections(), 6);
}

TEST_F(Sampling, ARateKindWithoutASampleToMeasureAgainstWaitsAndMeasuresAgain) {
  disk_bytes(0, 0);  // the opening's check
  disk_bytes(1000, 5000);
  disk_bytes(1257, 5000);
  disk_bytes(1257 + 2001, 5000 + 3);
  // The opening uses up the first scripted pair as its check and keeps no previous sample.
  auto disks = open_disk_io(*r.pdh);
  ASSERT_TRUE(disks) << disks.error();
  sources.disk_io.emplace(std::move(*disks));

  // The failed collection takes no scripted values, so the pair 1000 and 5000 is still next.
  r.pdh->fail_next_collect(pdh::kNoData);
  EXPECT_EQ(described(ReadingKind::DiskIo), "error: PdhCollectQueryData failed with 0x800007d5");
  EXPECT_FALSE(sources.disk_io->previous);

  // Within the window, but the failed sampling kept no sample: 257 bytes over 250 ms.
  r.clock->advance(1s);
  // (1257 - 1000) / 0.25 s gives 1028, and the written bytes did not move.
  EXPECT_EQ(described(ReadingKind::DiskIo, 1), R"({"read":1028,"write":0})");

  // Within the window again: one sample against the one taken 2 s before; 3 bytes in 2 s
  // is 1.5 per second, which rounds up.
  r.clock->advance(2s);
  // The time counts from the second sample of the last sampling. The read side is 2001 / 2 =
  // 1000.5, which also rounds up.
  EXPECT_EQ(described(ReadingKind::DiskIo, 0), R"({"read":1001,"write":2})");
}

TEST_F(Sampling, ACounterThatWentBackCountsNothing) {
  // An empty source is enough: the first sampling finds no previous sample and takes both of its
  // own.
  sources.network.emplace();
  net_bytes(9000, 1000);
  // The same answer stands at both ends of the wait, so both rates are zero.
  EXPECT_EQ(described(ReadingKind::NetRate, 1), R"({"up":0,"down":0})");

  net_bytes(4000, 6000);
  r.clock->advance(1s);
  // Sent fell from 9000 to 4000 and counts as 0, while received rose by 5000 in one second. Each
  // direction is treated on its own.
  EXPECT_EQ(described(ReadingKind::NetRate, 0), R"({"up":0,"down":5000})");

  r.interfaces->answer = std::unexpected(5u);
  r.clock->advance(1s);
  EXPECT_EQ(described(ReadingKind::NetRate, 0), "error: GetIfTable2 failed with 5");
}

TEST_F(Sampling, PowerComesFromTheEnergyTotal) {
  // 1000 is the running count and 0.0061 the joules in one count. The first reading only fixes
  // where the count starts.
  r.answer("cpu.energy", sensors::Energy{1000, 0.0061});
  // 0.61 J over the 250 ms wait.
  EXPECT_EQ(described(ReadingKind::CpuPower, 1,
                      [&] {
                        // 100 counts of 0.0061 J make 0.61 J; over 0.25 s that is 2.44 W, rounded
                        // to 2.4.
                        r.answer("cpu.energy", sensors::Energy{1100, 0.0061});
                      }),
            R"({"package":2.4})");
  EXPECT_EQ(r.pipe->written().size(), 2u);

  // Within the window the previous sampling's second reading is the first: one question.
  r.answer("cpu.energy", sensors::Energy{2100, 0.01});
  r.clock->advance(1s);
  // The count rose by 1000 at 0.01 J each: 10 J in one second.
  EXPECT_EQ(described(ReadingKind::CpuPower), R"({"package":10.0})");
  EXPECT_EQ(r.pipe->written().size(), 3u);

  // A total lower than the first gives 0 W.
  r.answer("cpu.energy", sensors::Energy{2200, -0.5});
  r.clock->advance(1s);
  // 100 counts at -0.5 J would be -50 W; the result is held at zero.
  EXPECT_EQ(described(ReadingKind::CpuPower), R"({"package":0.0})");

  // No time since the previous sampling's second reading.
  EXPECT_EQ(described(ReadingKind::CpuPower), "error: no time passed between two readings of the energy");

  // A reading the helper cannot give is the error, at either reading.
  r.answer("cpu.energy", sensors::Unreadable{});
  r.clock->advance(1s);
  EXPECT_EQ(described(ReadingKind::CpuPower), "error: the sensors helper could not read it this time");
  r.answer("cpu.energy", sensors::Energy{2300, 0.01});
  // Goes past the window so that two readings are needed: the first succeeds and the one after the
  // wait fails.
  r.clock->advance(10s);
  EXPECT_EQ(described(ReadingKind::CpuPower, 1, [&] { r.answer("cpu.energy", sensors::Unreadable{}); }),
            "error: the sensors helper could not read it this time");
}

// Gives the same speeds at each call, standing in for the graphics processors' fans.
class ScriptedFanSource final : public GpuFanSource {
 public:
  explicit ScriptedFanSource(std::vector<std::optional<double>> speeds) : speeds_(std::move(speeds)) {}
  std::vector<std::optional<double>> fan_speeds() override { return speeds_; }

 private:
  std::vector<std::optional<double>> speeds_;
};

TEST_F(Sampling, FansComeSortedByKindWithWholeSpeedsOfAtLeastZero) {
  // The result groups the processor's fans before the case's and keeps the helper's order within
  // each kind. -5.0 becomes 0.0, 900.5 rounds up to 901.0, and a fan without a speed stays in the
  // list as null.
  r.answer("fans", sensors::Fans{{{sensors::FanHeader::Case, 900.5},
                                  {sensors::FanHeader::Cpu, -5.0},
                                  {sensors::FanHeader::Case, std::nullopt},
                                  {sensors::FanHeader::Cpu, 1200.4}}});
  sources.fan_source = std::make_unique<ScriptedFanSource>(std::vector<std::optional<double>>{kNaN});
  EXPECT_EQ(described(ReadingKind::Fans),
            R"([{"kind":"cpu","rpm":0.0},{"kind":"cpu","rpm":1200.0},{"kind":"case","rpm":901.0},)"
            R"({"kind":"case","rpm":null},{"kind":"gpu","rpm":0.0}])");

  r.answer("fans", sensors::NeedsSetup{sensors::SetupNeed::InstallPawnio});
  // The graphics fan source is still set, but without the helper's list the whole reading is an
  // error.
  EXPECT_EQ(described(ReadingKind::Fans), "error: the sensors helper finds no PawnIO driver");
}

TEST_F(Sampling, TheHelpersTemperaturesAreRoundedToOneDecimal) {
  // 45.25 rounds up to 45.3 and 44.96 to 45.0; -0.04 comes out as 0.0 without a minus sign, and a
  // core without a value as null.
  r.answer("cpu.temp", sensors::Temperature{45.25, {44.96, std::nullopt, -0.04}});
  EXPECT_EQ(described(ReadingKind::CpuTemp), R"({"package":45.3,"cores":[45.0,null,0.0]})");
  r.answer("cpu.temp", sensors::Unsupported{sensors::ProcessorKind::Amd});
  EXPECT_EQ(described(ReadingKind::CpuTemp), "error: the sensors helper does not read this processor (Amd)");
}

TEST_F(Sampling, KindsThatCanBeNothingSayNullOrNothingYet) {
  EXPECT_EQ(described(ReadingKind::GameFps), "null");  // no program in front
  // With no program in front there is nobody to ask about, so the helper gets no question.
  EXPECT_EQ(r.pipe->written(), std::vector<std::string>{});
  r.window->front = 4242;
  // The program's name in the result is the last part of this path.
  r.window->paths[4242] = std::string("/usr/games/arena");
  r.answer("game.fps 4242", sensors::NoFrames{});
  EXPECT_EQ(described(ReadingKind::GameFps), "null");
  r.answer("game.fps 4242", sensors::Frames{143.987, 47.25});
  // Only `fps_low` is rounded to one decimal, 47.25 to 47.3; `fps` passes through as the helper
  // gave it.
  EXPECT_EQ(described(ReadingKind::GameFps), R"({"app":"arena","fps":143.987,"fps_low":47.3})");

  EXPECT_EQ(described(ReadingKind::AiClaudeUsage), "nothing yet");
  // No sessions folder exists here, so the logs are looked at in place and the blocking pool is
  // not used.
  EXPECT_EQ(described(ReadingKind::AiCodexUsage), "nothing yet");
}

TEST_F(Sampling, AKindWithoutItsSourceStillAnswersAndRecordsWhenItWasSampled) {
  struct Case {
    ReadingKind kind;
    std::string_view error;
  };
  const Case cases[] = {
      {ReadingKind::CpuLoad, "the processor's load cannot be read here"},
      {ReadingKind::CpuClock, "the processor's clock cannot be read here"},
      {ReadingKind::Gpu, "this computer has no graphics processor read here"},
      {ReadingKind::DiskIo, "the disks' activity cannot be read here"},
      {ReadingKind::NetRate, "the network's rate cannot be read here"},
      {ReadingKind::MediaNowPlaying, "what plays cannot be read here"},
  };
  for (const auto& c : cases) {
    // Gives each kind its own instant, so that an instant recorded for one kind cannot pass for
    // another's.
    r.clock->advance(1s);
    // No wait is expected: a missing source is reported at once.
    EXPECT_EQ(describe(sample(c.kind)), "error: " + std::string(c.error)) << c.kind.id();
    EXPECT_EQ(sources.sampled_at[c.kind.index()], r.clock->now()) << c.kind.id();
  }
  // None of these errors came from trying to open or collect a counter.
  EXPECT_EQ(r.pdh->calls(), std::vector<std::string>{});
}

TEST_F(Sampling, TheOtherKindsGiveTheirCollectorsRecords) {
  r.memory->answer = brivane_platform::MemoryStatus{
      .total_phys = 16000, .avail_phys = 4000, .total_page_file = 20000, .avail_page_file = 6000};
  ScriptedCounterSample paging;
  paging.formatted.value = 50;
  r.pdh->sample(std::string(kPagingFileUsagePath), paging);
  r.drives->add_fixed(u"C:\\", {.free_bytes_available = 40, .total_bytes = 100, .total_free_bytes = 40});
  // On battery power with 600 seconds left, which the reading gives as 10 minutes.
  r.power->answer = brivane_platform::SystemPowerStatus{0, 1, 77, 0, 600, brivane_platform::power::kLifeTimeUnknown};
  // One hour in milliseconds. Taken from the clock value set next, it leaves the boot time of
  // 1700000000000.
  r.ticks->ticks = 3'600'000;
  r.clock->set_unix_ms(1'700'003'600'000);

  // Used is the total less the free bytes, 100 - 40.
  EXPECT_EQ(described(ReadingKind::DiskSpace), R"([{"mount":"C:\\","used":60,"total":100}])");
  EXPECT_EQ(described(ReadingKind::Battery), R"({"percent":77.0,"charging":false,"minutes_left":10})");
  EXPECT_EQ(described(ReadingKind::Uptime), R"({"booted_at":1700000000000})");
  // The sampling also writes the boot time back into the sources, where the next one finds it.
  EXPECT_EQ(sources.boot_time, 1'700'000'000'000);
  // No consent record exists for either device, which reads as not in use and not as an error.
  EXPECT_EQ(described(ReadingKind::PresenceMic), R"({"in_use":false})");
  EXPECT_EQ(described(ReadingKind::PresenceCamera), R"({"in_use":false})");
  // No input since the computer started, an hour ago.
  EXPECT_EQ(described(ReadingKind::PresenceIdle), R"({"idle_since":1700000000000,"locked":false})");
  const auto memory = sample(ReadingKind::Memory);
  // Stops the test here on an error, whose value is null and has no object to look into.
  ASSERT_EQ(memory.kind(), SampleResult::Kind::Value) << memory.error_text();
  EXPECT_EQ(json::as_u64(memory.value().as_object().at("total")), 16000u);
}

TEST_F(Sampling, WhatPlaysIsReadThroughTheSessionsCacheWithItsCoverReadOncePerTrack) {
  auto manager = std::make_shared<brivane_platform::testing::ScriptedMediaSessionManager>();
  sources.media_cache.emplace(manager);
  EXPECT_EQ(described(ReadingKind::MediaNowPlaying), "null");  // no session

  auto session = std::make_shared<brivane_platform::testing::ScriptedMediaSession>();
  // These three bytes yield no artwork, so the result shows null. The second reading must still
  // not open the cover again.
  auto cover = std::make_shared<brivane_platform::testing::ScriptedThumbnail>(std::vector<std::uint8_t>{1, 2, 3});
  session->properties = brivane_platform::MediaProperties{"Song", "Artist", "Album", cover};
  manager->current = session;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(described(ReadingKind::MediaNowPlaying),
              R"({"app":"player","title":"Song","artist":"Artist","album":"Album","artwork":null,)"
              R"("state":"playing","position_ms":null,"position_at":null,"duration_ms":null})");
  }
  // Two readings of the same track, one opening: the cache remembers the cover even when it gave
  // nothing to show.
  EXPECT_EQ(cover->opens, 1);
}

TEST_F(Sampling, TheSourcesKeepTheirStateFromOneLinkToTheNext) {
  open_cpu_load();
  load(10);
  load(20);
  load(30);
  // A helper question that fails keeps the stored word, so it cannot count as a change.
  r.answer("cpu.temp", sensors::Unreadable{});
  // Set to what the re-check finds without the assistants' files. With the default, Unsupported,
  // the refresh would store a change and return true.
  sources.kind_availability.ai_claude_usage = Availability::NeedsSetup;
  sources.kind_availability.ai_codex_usage = Availability::NeedsSetup;
  EXPECT_EQ(described(ReadingKind::CpuLoad, 1), R"({"total":20.0,"cores":[]})");

  // The link breaks; the next one re-checks the availability when it opens and samples on.
  r.clock->advance(3s);
  EXPECT_FALSE(r.run(sources.refresh_availability()));
  // 3.25 s after the first sampling began, so one collection measures against it; the refresh in
  // between did not disturb the query.
  EXPECT_EQ(described(ReadingKind::CpuLoad, 0), R"({"total":30.0,"cores":[]})");
  EXPECT_EQ(collections(), 3);
}

}  // namespace
}  // namespace brivane_core::companion::readings
