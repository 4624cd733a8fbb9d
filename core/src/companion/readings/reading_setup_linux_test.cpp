// The set-up over this machine's own facilities: the lines and words that follow from what
// the test reads of the machine itself (a battery, graphics cards, a network device, the
// sensors helper's socket), and for the rest, lines that agree with the words.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/companion/readings/availability.h"
#include "core/src/companion/readings/reading_setup.h"
#include "core/src/runtime/runtime.h"
#include "platform/sensors_pipe.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace brivane_core::companion::readings {
namespace {

namespace fs = std::filesystem;

// Gives an empty string when the file is missing, cannot be opened or is empty, so callers compare
// the text and need no separate check that the file is there.
std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The error_code form of the iterator gives an empty range when the folder is missing, so such a
// machine counts as having no battery and the test does not throw.
bool has_battery() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/sys/class/power_supply", error)) {
    // Only a `present` file that says 0 rules a battery out. A missing one reads as an empty
    // string, which differs from "0", so that battery still counts.
    if (first_line(entry.path() / "type") == "Battery" && first_line(entry.path() / "present") != "0") return true;
  }
  return false;
}

bool has_graphics_card() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/sys/class/drm", error)) {
    const std::string name = entry.path().filename().string();
    // The folder lists connectors beside the cards: card0 counts, while card0-HDMI-A-1 contains a
    // hyphen and renderD128 has another prefix, so neither does.
    if (name.starts_with("card") && name.find('-') == std::string::npos) return true;
  }
  return false;
}

bool has_network_device() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/sys/class/net", error)) {
    // An interface backed by hardware has a `device` entry. The loopback interface has none, so it
    // does not count.
    if (fs::exists(entry.path() / "device", error)) return true;
  }
  return false;
}

class ThisMachineSetUp : public ::testing::Test {
 protected:
  ReadingSources set_up() {
    // The context is a parameter and not a capture, so the coroutine's own frame holds it across
    // suspensions. ReadingSources has no default constructor, hence the optional around the
    // result.
    auto task = [](ReadingContext context) -> boost::asio::awaitable<std::optional<ReadingSources>> {
      co_return co_await set_up_readings(std::move(context));
    };
    ReadingContext context{system_reading_platform(), sensors::system_sensors_client(), runtime::system_clock(),
                           rt.blocking_executor()};
    return std::move(*rt.block_on(task(std::move(context))));
  }

  // The line that says `name` cannot be read here, at `level`, if there is one.
  std::optional<std::string> unreadable_line(std::string_view level, std::string_view name) const {
    // The name must be followed by the whole phrase and its colon, so a line that names the same
    // kind for another reason does not match.
    const std::string prefix = fmt::format("{} Companion: {} cannot be read here: ", level, name);
    for (const auto& line : logs->lines_of(kReadingsTarget)) {
      if (line.starts_with(prefix)) return line;
    }
    return std::nullopt;
  }

  // A kind's word agrees with its line: available without one, unsupported with one.
  void agrees(const ReadingSources& sources, ReadingKind kind, std::string_view level) const {
    // Accepts only two words: a kind stored as NeedsSetup fails here with or without a line, so
    // this fits just the kinds that cannot need setting up.
    const bool has_line = unreadable_line(level, named(kind)).has_value();
    EXPECT_EQ(sources.availability(kind), has_line ? Availability::Unsupported : Availability::Available) << kind.id();
  }

  // The assistants' folders are the test's own, so their words do not depend on the user.
  brivane_platform::testing::TempDir home;
  // Built from `home`, which therefore has to be declared first: members are initialised in the
  // order of their declaration.
  brivane_platform::testing::ScopedEnv claude_dir{"CLAUDE_CONFIG_DIR", (home / ".claude").string()};
  brivane_platform::testing::ScopedEnv codex_home{"CODEX_HOME", (home / ".codex").string()};
  runtime::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
  brivane_log::ScopedLogCapture logs;
};

TEST_F(ThisMachineSetUp, TheLinesAndWordsFollowWhatTheMachineHas) {
  ReadingSources sources = set_up();
  const auto lines = logs->lines_of(kReadingsTarget);
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  // Adds the whole log to the message of each later failure, since what is expected differs from
  // machine to machine.
  SCOPED_TRACE(all);

  if (has_battery()) {
    // The word is left unchecked here, because a battery that exists may still fail to be read.
    EXPECT_FALSE(has("INFO Companion: this computer has no battery"));
  } else {
    EXPECT_TRUE(has("INFO Companion: this computer has no battery"));
    EXPECT_EQ(sources.availability(ReadingKind::Battery), Availability::Unsupported);
  }

  // With the socket in place the answers depend on the helper and the processor, so these four
  // kinds are checked only where it is missing.
  if (!fs::exists(brivane_platform::kSensorsSocketPath)) {
    for (ReadingKind kind : {ReadingKind::CpuTemp, ReadingKind::CpuPower, ReadingKind::Fans, ReadingKind::GameFps}) {
      EXPECT_TRUE(
          has(fmt::format("DEBUG Companion: {} needs setting up: the sensors helper is not running", named(kind))));
      EXPECT_EQ(sources.availability(kind), Availability::NeedsSetup) << kind.id();
    }
    EXPECT_TRUE(
        has("INFO Companion: the processor's temperature is needs_setup, its power needs_setup, the fans' "
            "speed needs_setup, the frame rate needs_setup"));
  }

  // Without a card the reason is known exactly. With one, opening may succeed or fail, and the
  // agreement of line and word is all that can be asked.
  if (!has_graphics_card()) {
    EXPECT_EQ(unreadable_line("WARN", "the graphics processors"),
              "WARN Companion: the graphics processors cannot be read here: D3DKMT lists no graphics processor that "
              "renders");
  }
  agrees(sources, ReadingKind::Gpu, "WARN");

  // Ties the word to the hardware; the call after it ties the same word to the log, so a wrong
  // line is caught even when the word is right.
  EXPECT_EQ(sources.availability(ReadingKind::NetRate),
            has_network_device() ? Availability::Available : Availability::Unsupported);
  agrees(sources, ReadingKind::NetRate, "WARN");

  if (fs::exists("/proc/stat")) {
    EXPECT_EQ(sources.availability(ReadingKind::CpuLoad), Availability::Available);
  }
  for (ReadingKind kind : {ReadingKind::CpuLoad, ReadingKind::CpuClock, ReadingKind::DiskIo, ReadingKind::Uptime,
                           ReadingKind::MediaNowPlaying}) {
    agrees(sources, kind, "WARN");
  }
  for (ReadingKind kind : {ReadingKind::PresenceIdle, ReadingKind::PresenceMic, ReadingKind::PresenceCamera}) {
    agrees(sources, kind, "INFO");
  }
  // Either of two lines makes the disk space unsupported, an empty list or a failed one, so
  // `agrees`, which looks for a single form, does not serve here.
  const bool no_volume = has("WARN Companion: this computer lists no local volume") ||
                         std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                           return line.starts_with("WARN Companion: the volumes cannot be read here: ");
                         });
  EXPECT_EQ(sources.availability(ReadingKind::DiskSpace),
            no_volume ? Availability::Unsupported : Availability::Available);

  EXPECT_TRUE(has("INFO Companion: Claude Code's usage is needs_setup, Codex's needs_setup"));
  // The assistants are looked at last, so their summary closes the log; a step added after them
  // that logs would fail here.
  EXPECT_EQ(lines.back(), "INFO Companion: Claude Code's usage is needs_setup, Codex's needs_setup");
  EXPECT_EQ(sources.availability(ReadingKind::Memory), Availability::Available);
}

}  // namespace
}  // namespace brivane_core::companion::readings
