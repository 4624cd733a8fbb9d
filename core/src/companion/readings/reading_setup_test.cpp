/*
 * Runs the session set-up over scripted collectors and checks the three things it leaves behind: a
 * word for each kind, the log lines in their order, and the state of the sources. One test gives
 * the set-up each source it looks for, one takes nearly all of them away, and one makes the
 * helper's questions and two system calls fail in different ways. Each test scripts its answers
 * before it calls set_up, because the probes run inside that call. The words are compared as a
 * list in catalogue order, so an expected list has to follow that order as well.
 */
#include "core/src/companion/readings/reading_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/companion/readings/availability.h"
#include "core/src/companion/readings/presence.h"
#include "core/src/companion/readings/scripted_readings.h"

namespace brivane_core::companion::readings {
namespace {

using ::testing::ElementsAre;
namespace pdh = brivane_platform::pdh;
namespace bt = brivane_platform::testing;

// Every kind's word, in catalogue order.
std::vector<std::string> words(const ReadingSources& sources) {
  std::vector<std::string> out;
  // The position in the list equals the kind's catalogue index, which lets a test change one
  // expected word through `index()`.
  for (ReadingKind kind : ReadingKind::all()) out.emplace_back(availability_word(sources.availability(kind)));
  return out;
}

class ReadingSetUp : public ::testing::Test {
 protected:
  ReadingSources set_up() {
    // A task's result must have an empty state to be spawned.
    auto task = [](ReadingContext context) -> boost::asio::awaitable<std::optional<ReadingSources>> {
      co_return co_await set_up_readings(std::move(context));
    };
    // Moves the sources out of the temporary optional, as their unique_ptr and open queries rule
    // out a copy.
    return std::move(*r.run(task(r.context())));
  }

  testing::ScriptedReadings r;
  brivane_log::ScopedLogCapture logs;
};

TEST_F(ReadingSetUp, AComputerWithEverySourceOpensEachOnceInOrder) {
  bt::ScriptedAdapter card;
  card.luid = {7, 0};
  card.description = u"Card";
  r.adapters->adapters = {card};
  r.interfaces->answer = std::vector<brivane_platform::InterfaceRow>{{"eth0", true, false, 10, 20}};
  r.answer("cpu.temp", sensors::Temperature{40, {}});
  // The first number is the processor's running count and the second the joules per count. The
  // set-up's one energy question only stores the 1000 as a starting point, checked further down.
  r.answer("cpu.energy", sensors::Energy{1000, 0.5});
  r.answer("fans", sensors::Fans{{{sensors::FanHeader::Cpu, 900}}});
  r.answer("frames", sensors::Counting{});
  r.drives->add_fixed(u"C:\\", {.free_bytes_available = 1, .total_bytes = 2, .total_free_bytes = 1});
  r.power->answer = brivane_platform::SystemPowerStatus{0, 1, 80, 0, 600, brivane_platform::power::kLifeTimeUnknown};
  r.ticks->ticks = 1000;
  // An existing sessions folder is enough for Codex's usage to be available; it needs no log in
  // it.
  std::filesystem::create_directories(r.home / ".codex" / "sessions");

  ReadingSources sources = set_up();
  std::vector<std::string> expected(ReadingKind::kCount, "available");
  expected[ReadingKind(ReadingKind::AiClaudeUsage).index()] = "needs_setup";  // no Claude Code here
  EXPECT_EQ(words(sources), expected);
  // The match is exact, so it also proves that a source which opens writes no line of its own:
  // only the two summaries remain.
  EXPECT_THAT(logs->lines_of(kReadingsTarget),
              ElementsAre("INFO Companion: the processor's temperature is available, its power available, the fans' "
                          "speed available, the frame rate available",
                          "INFO Companion: Claude Code's usage is needs_setup, Codex's available"));

  // The queries in the order opened, none collected but the disks' check.
  std::vector<std::string> adds;
  for (const auto& call : r.pdh->calls()) {
    // Drops the four characters of "add ", leaving the bare counter path to compare.
    if (call.starts_with("add ")) adds.push_back(call.substr(4));
  }
  // The order shows that the processor's queries open before the graphics processors' and the
  // disks' come last. Moving a collector in the set-up changes this list.
  EXPECT_THAT(adds, ElementsAre(std::string(kProcessorUtilityPath), std::string(kProcessorFrequencyPath),
                                std::string(kProcessorPerformancePath), std::string(kGpuEngineUtilizationPath),
                                std::string(kGpuDedicatedUsagePath), std::string(kDiskReadBytesPath),
                                std::string(kDiskWriteBytesPath)));
  // Opened but not yet collected: the first sampling has to prime these queries and wait before it
  // can measure.
  EXPECT_FALSE(sources.cpu_load->primed);
  EXPECT_FALSE(sources.cpu_clock->primed);
  // Each helper kind is asked about exactly once, in this order.
  EXPECT_EQ(r.pipe->written(), (std::vector<std::string>{"cpu.temp", "cpu.energy", "fans", "frames"}));

  // The energy total started; every previous sample and memory starts empty.
  EXPECT_EQ(sources.energy_total.previous_count, 1000u);
  // The boot time is the wall clock less the ticks since the start, here 1000 ms.
  EXPECT_EQ(sources.boot_time, r.clock->unix_ms() - 1000);
  EXPECT_FALSE(sources.disk_io->previous);
  EXPECT_FALSE(sources.network->previous);
  EXPECT_FALSE(sources.power_sample);
  EXPECT_FALSE(sources.idle_state);
  ASSERT_TRUE(sources.media_cache);
  EXPECT_FALSE(sources.media_cache->previous);
  EXPECT_FALSE(sources.media_cache->cover_key);
  EXPECT_FALSE(sources.codex_log.scanned);
  EXPECT_EQ(sources.fan_source, nullptr) << "no NVML in the folders given";
  // With no instant recorded, the first sampling of a counter kind cannot take the reuse path and
  // measures over its own wait.
  for (const auto& at : sources.sampled_at) EXPECT_FALSE(at);
}

TEST_F(ReadingSetUp, AComputerWithoutSourcesLogsEachAndStillSetsUp) {
  // Fails every query's opening, so the load, the clock and the disks report the same code, while
  // the graphics processors fail earlier for want of an adapter.
  r.pdh->fail_open(pdh::kInvalidArgument);
  // A pipe that is not found means a helper that is not running, which gives needs_setup and not
  // unsupported, since the user can change it.
  r.pipe->refuse_opens(brivane_platform::PipeOpenFailure{brivane_platform::PipeOpenFailure::Kind::NotFound, {}});
  // The flag 128 is Windows' value for no system battery. That is an answer and not a failure, so
  // its line is an INFO without a reason.
  r.power->answer = brivane_platform::SystemPowerStatus{1, 128, 255, 0, 0, 0};
  // A clock before 1970 yields no usable boot time, so uptime becomes unsupported.
  r.clock->set_unix_ms(-5000);
  r.media->start_error = "no session bus";
  r.last_input->answer = std::unexpected(brivane_platform::OsError{6, "no display"});
  const std::string microphone = std::string(kConsentStoreKey) + "\\microphone";
  r.consent_store->add_key(microphone);
  // The key exists but its records cannot be listed. Only the microphone is affected: the camera
  // has no key at all, which counts as not in use, and stays available.
  r.consent_store->fail_enum(microphone, 5);
  // The folder alone does not make Claude Code's usage available; the word expected below is still
  // needs_setup.
  std::filesystem::create_directory(r.home / ".claude");

  ReadingSources sources = set_up();
  // Two kinds stay available: memory, which does not depend on a probe, and the camera.
  EXPECT_THAT(words(sources), ElementsAre("unsupported", "unsupported", "needs_setup", "needs_setup", "available",
                                          "unsupported", "unsupported", "unsupported", "unsupported", "unsupported",
                                          "unsupported", "needs_setup", "unsupported", "unsupported", "available",
                                          "unsupported", "needs_setup", "needs_setup", "needs_setup"));
  const std::string not_running = "needs setting up: the sensors helper is not running";
  // The lines follow the order of the set-up: counters and network, the helper's questions and
  // their summary, volumes, battery, boot time, media, presence, assistants.
  EXPECT_THAT(
      logs->lines_of(kReadingsTarget),
      ElementsAre("WARN Companion: the processor's load cannot be read here: PdhOpenQueryW failed with 0xc0000bbd",
                  "WARN Companion: the processor's clock cannot be read here: PdhOpenQueryW failed with 0xc0000bbd",
                  "WARN Companion: the graphics processors cannot be read here: D3DKMT lists no graphics processor "
                  "that renders",
                  "WARN Companion: the disks' activity cannot be read here: PdhOpenQueryW failed with 0xc0000bbd",
                  "WARN Companion: the network's rate cannot be read here: GetIfTable2 lists no hardware interface",
                  "DEBUG Companion: the processor's temperature " + not_running,
                  "DEBUG Companion: the processor's power " + not_running,
                  "DEBUG Companion: the fans' speed " + not_running, "DEBUG Companion: the frame rate " + not_running,
                  "INFO Companion: the processor's temperature is needs_setup, its power needs_setup, the fans' speed "
                  "needs_setup, the frame rate needs_setup",
                  "WARN Companion: this computer lists no local volume", "INFO Companion: this computer has no battery",
                  "WARN Companion: the boot time cannot be read here: the clock is before 1970: it reads 5000 ms "
                  "before the epoch",
                  "WARN Companion: what plays cannot be read here: the media sessions cannot be asked for: no session "
                  "bus",
                  "INFO Companion: whether someone is at the computer cannot be read here: GetLastInputInfo failed: no "
                  "display",
                  "INFO Companion: whether a microphone is in use cannot be read here: a device's records cannot be "
                  "listed: error 5",
                  "INFO Companion: Claude Code's usage is needs_setup, Codex's needs_setup"));
  // Without a cache, a later sampling of what plays gives an error straight away.
  EXPECT_FALSE(sources.media_cache);
  EXPECT_EQ(r.pdh->open_queries(), 0);
}

TEST_F(ReadingSetUp, AFailedHelperQuestionCountsAsNeedingSetupAndOtherFailuresAreTheirOwn) {
  // A question that failed says nothing about the processor, so the kind becomes needs_setup and
  // is not ruled out for the session.
  r.answer("cpu.temp", sensors::Unreadable{});
  // A valid reply of the wrong type is treated like a failed question.
  r.answer("cpu.energy", sensors::Version{"0.1.0"});
  // The helper's own refusal is definite, so of the four kinds only this one ends as unsupported.
  r.answer("fans", sensors::Unsupported{sensors::ProcessorKind::Other});
  r.answer("frames", sensors::Unreadable{});
  // A failed listing differs from an empty one in its line only; both make the disk space
  // unsupported.
  r.drives->roots = std::unexpected(brivane_platform::OsError{2, "no mounts"});
  r.power->answer = std::unexpected(brivane_platform::OsError{13, "Permission denied (os error 13)"});

  ReadingSources sources = set_up();
  EXPECT_EQ(sources.availability(ReadingKind::CpuTemp), Availability::NeedsSetup);
  EXPECT_EQ(sources.availability(ReadingKind::CpuPower), Availability::NeedsSetup);
  EXPECT_EQ(sources.availability(ReadingKind::Fans), Availability::Unsupported);
  EXPECT_EQ(sources.availability(ReadingKind::GameFps), Availability::NeedsSetup);
  const auto lines = logs->lines_of(kReadingsTarget);
  // Looks for single lines and not the whole log, because the collectors left unscripted here
  // write lines of their own.
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(
      has("WARN Companion: the processor's temperature was not checked: the sensors helper could not read it "
          "this time"));
  EXPECT_TRUE(
      has("WARN Companion: the processor's power was not checked: the sensors helper answered another "
          "question"));
  EXPECT_TRUE(
      has("DEBUG Companion: the fans' speed is not read here: the sensors helper does not read this "
          "processor (Other)"));
  EXPECT_TRUE(
      has("INFO Companion: the processor's temperature is needs_setup, its power needs_setup, the fans' speed "
          "unsupported, the frame rate needs_setup"));
  EXPECT_TRUE(has("WARN Companion: the volumes cannot be read here: GetLogicalDriveStringsW failed: no mounts"));
  EXPECT_TRUE(
      has("WARN Companion: the battery cannot be read here: GetSystemPowerStatus failed: Permission denied "
          "(os error 13)"));
  EXPECT_EQ(sources.availability(ReadingKind::DiskSpace), Availability::Unsupported);
  EXPECT_EQ(sources.availability(ReadingKind::Battery), Availability::Unsupported);
}

}  // namespace
}  // namespace brivane_core::companion::readings
