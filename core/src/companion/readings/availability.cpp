/*
 * Decides whether each reading kind can be given on this computer and words the log lines about
 * it. A probe's outcome passes through the helpers here, which log it and turn it into an
 * availability. ReadingSources::availability answers from the sources that were set up or from the
 * stored words, without probing anything. refresh_availability asks the sensors helper and the two
 * assistants' checks again, then updates the stored words of those kinds, so a later call of
 * availability sees the new ones.
 */
#include "core/src/companion/readings/availability.h"

#include <filesystem>
#include <system_error>

#include "core/log-file/src/log.h"
#include "core/src/companion/claude_code/claude_code_usage.h"
#include "core/src/companion/readings/ai/codex_usage.h"
#include "core/src/companion/readings/cpu_energy.h"
#include "core/src/companion/readings/fans.h"
#include "core/src/companion/readings/reading_sources.h"

namespace brivane_core::companion::readings {
namespace {

// One kind that the refresh asks about, and the word it stores.
struct Asked {
  ReadingKind kind;
  // Refers to the field in kind_availability itself, so assigning through it updates what
  // availability() returns.
  Availability& stored;
  // None when the check failed; the stored word then stays as it was.
  std::optional<Availability> found;
};

}  // namespace

// Kinds without a phrase are listed and leave the switch by the break, to end at the none below.
// Code that logs such a kind must not go through named().
std::optional<std::string_view> log_name(ReadingKind kind) {
  switch (kind.value()) {
    case ReadingKind::CpuLoad: return "the processor's load";
    case ReadingKind::CpuClock: return "the processor's clock";
    case ReadingKind::Gpu: return "the graphics processors";
    case ReadingKind::DiskIo: return "the disks' activity";
    case ReadingKind::NetRate: return "the network's rate";
    case ReadingKind::CpuTemp: return "the processor's temperature";
    case ReadingKind::CpuPower: return "the processor's power";
    case ReadingKind::Fans: return "the fans' speed";
    case ReadingKind::GameFps: return "the frame rate";
    case ReadingKind::Uptime: return "the boot time";
    case ReadingKind::MediaNowPlaying: return "what plays";
    case ReadingKind::PresenceIdle: return "whether someone is at the computer";
    case ReadingKind::PresenceMic: return "whether a microphone is in use";
    case ReadingKind::PresenceCamera: return "whether a camera is in use";
    case ReadingKind::AiClaudeUsage: return "Claude Code's usage";
    case ReadingKind::AiCodexUsage: return "Codex's usage";
    case ReadingKind::Memory:
    case ReadingKind::DiskSpace:
    case ReadingKind::Battery: break;
  }
  return std::nullopt;
}

// The kind must have a phrase in log_name; memory, disk space and battery do not. The returned
// view outlives the local optional because the phrases are string literals.
std::string_view named(ReadingKind kind) {
  auto name = log_name(kind);
  BRIVANE_CHECK(name.has_value(), "a log line for a kind without a log name");
  return *name;
}

// A failed reply says nothing about the computer, so it gives none rather than unsupported: one
// failed question does not take a working reading away. It leaves the switch for the Warn line,
// while the two lasting answers log at Debug.
std::optional<Availability> availability_of(ReplyStanding standing, const std::string& text,
                                            std::string_view log_name) {
  switch (standing) {
    case ReplyStanding::Value: return Availability::Available;
    case ReplyStanding::NeedsSetup:
      brivane_log::debug(kReadingsTarget, "Companion: {} needs setting up: {}", log_name, text);
      return Availability::NeedsSetup;
    case ReplyStanding::Unsupported:
      brivane_log::debug(kReadingsTarget, "Companion: {} is not read here: {}", log_name, text);
      return Availability::Unsupported;
    case ReplyStanding::Failed: break;
  }
  brivane_log::warn(kReadingsTarget, "Companion: {} was not checked: {}", log_name, text);
  return std::nullopt;
}

void log_unreadable(std::string_view log_name, const std::string& error) {
  brivane_log::warn(kReadingsTarget, "Companion: {} cannot be read here: {}", log_name, error);
}

bool readable_or_log(std::string_view log_name, const ReadingResult<void>& result) {
  if (result) return true;
  log_unreadable(log_name, result.error());
  return false;
}

// A null `error` means success; this is how the template in the header passes on a result of any
// value type. The pointer is used only during the call.
Availability available_or_log(std::string_view log_name, const std::string* error) {
  if (error == nullptr) return Availability::Available;
  brivane_log::info(kReadingsTarget, "Companion: {} cannot be read here: {}", log_name, *error);
  return Availability::Unsupported;
}

Availability claude_usage_availability() {
  using claude_code::ClaudeCodeUsageState;
  // Any state other than On counts as needing setup.
  return claude_code::claude_code_usage_state() == ClaudeCodeUsageState::On ? Availability::Available
                                                                            : Availability::NeedsSetup;
}

Availability codex_usage_availability() {
  const auto folder = ai::codex_sessions_dir();
  std::error_code error;
  // The overload with an error code does not throw: a missing path or one that cannot be examined
  // gives false, and so needs_setup. A link to a folder counts as a folder.
  return folder && std::filesystem::is_directory(*folder, error) ? Availability::Available : Availability::NeedsSetup;
}

// The first six kinds follow from whether their source exists, so refresh_availability never
// changes them. Memory is always available. The others return the stored word, which is as old as
// the set-up or the last refresh that changed it. A new kind needs a case here, or it ends in the
// check below.
Availability ReadingSources::availability(ReadingKind kind) const {
  auto present = [](bool is) { return is ? Availability::Available : Availability::Unsupported; };
  const KindAvailability& stored = kind_availability;
  switch (kind.value()) {
    case ReadingKind::CpuLoad: return present(cpu_load.has_value());
    case ReadingKind::CpuClock: return present(cpu_clock.has_value());
    case ReadingKind::Gpu: return present(gpus.has_value());
    case ReadingKind::DiskIo: return present(disk_io.has_value());
    case ReadingKind::NetRate: return present(network.has_value());
    case ReadingKind::Uptime: return present(boot_time.has_value());
    case ReadingKind::Memory: return Availability::Available;
    case ReadingKind::CpuTemp: return stored.cpu_temp;
    case ReadingKind::CpuPower: return stored.cpu_power;
    case ReadingKind::Fans: return stored.fans;
    case ReadingKind::GameFps: return stored.game_fps;
    case ReadingKind::DiskSpace: return stored.disk_space;
    case ReadingKind::Battery: return stored.battery;
    case ReadingKind::MediaNowPlaying: return stored.media_now_playing;
    case ReadingKind::PresenceIdle: return stored.presence_idle;
    case ReadingKind::PresenceMic: return stored.presence_mic;
    case ReadingKind::PresenceCamera: return stored.presence_camera;
    case ReadingKind::AiClaudeUsage: return stored.ai_claude_usage;
    case ReadingKind::AiCodexUsage: return stored.ai_codex_usage;
  }
  BRIVANE_CHECK(false, "a reading kind outside the catalogue");
  return Availability::Unsupported;
}

// Returns whether at least one stored word changed. The references taken here are used again after
// the awaits, so this object and the sensors client must live until the coroutine ends.
boost::asio::awaitable<bool> ReadingSources::refresh_availability() {
  const sensors::SensorsClient& sensors = *context.sensors;
  KindAvailability& stored = kind_availability;

  // Each answer's line comes right after its question, before the next is asked. Each
  // question is named before its co_await (runtime/await_rule.h).
  auto asking_temperature = sensors.ask_with_limit("cpu.temp");
  const auto temperature =
      availability_of(temperature_reply(co_await std::move(asking_temperature)), named(ReadingKind::CpuTemp));
  const auto energy = availability_of(co_await read_cpu_energy(sensors, energy_total), named(ReadingKind::CpuPower));
  const auto fans = availability_of(co_await sample_fans(sensors, fan_source.get()), named(ReadingKind::Fans));
  auto asking_frames = sensors.ask_with_limit("frames");
  // This question names no process. A reply with nothing yet would run into the check in
  // availability_of.
  const auto frames = availability_of(counting_reply(co_await std::move(asking_frames)), named(ReadingKind::GameFps));

  // In the order asked; what plays keeps the word of the session's start.
  Asked asked[] = {
      {ReadingKind::CpuTemp, stored.cpu_temp, temperature},
      {ReadingKind::CpuPower, stored.cpu_power, energy},
      {ReadingKind::Fans, stored.fans, fans},
      {ReadingKind::GameFps, stored.game_fps, frames},
      {ReadingKind::AiClaudeUsage, stored.ai_claude_usage, claude_usage_availability()},
      {ReadingKind::AiCodexUsage, stored.ai_codex_usage, codex_usage_availability()},
  };
  bool changed = false;
  // Nothing is awaited between the first write and the last, so other coroutines on the same
  // thread see the words either all old or all updated.
  for (Asked& one : asked) {
    // Skips failed checks and unchanged words, so a refresh that finds nothing new logs no change
    // and returns false. For example, fans stored as unsupported and now found available are
    // logged and stored once; the next refresh finds both words equal and passes on.
    if (!one.found || *one.found == one.stored) continue;
    // Must come before the assignment, which overwrites the old word that this line prints.
    brivane_log::info(kReadingsTarget, "Companion: {} went from {} to {}", named(one.kind), one.stored, *one.found);
    one.stored = *one.found;
    changed = true;
  }
  co_return changed;
}

}  // namespace brivane_core::companion::readings
