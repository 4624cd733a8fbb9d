// The records that carry one reading of each kind. Plain data: the collectors fill them,
// the sampler rounds them, and each is written as the JSON value that stands under its
// kind's id text in a readings message (see records_json.h).
//
// Every field is present in every record; a std::optional field may hold no value (it is
// then written as null). Fields are declared in the order their keys are written.
// Times are milliseconds since 1970.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivane_core::companion::readings {

// cpu.load: percent, 0..100 after the sampler's rounding.
struct CpuLoad {
  double total = 0;
  // One per logical processor, ordered by (processor group, number within the group).
  std::vector<double> cores;
  friend bool operator==(const CpuLoad&, const CpuLoad&) = default;
};

// cpu.clock: MHz, whole numbers after rounding.
struct CpuClock {
  double average_mhz = 0;
  std::vector<double> cores_mhz;  // same order as CpuLoad::cores
  friend bool operator==(const CpuClock&, const CpuClock&) = default;
};

// cpu.temp: degrees Celsius.
struct CpuTemp {
  double package = 0;
  std::vector<std::optional<double>> cores;  // per physical core; no value when unread
  friend bool operator==(const CpuTemp&, const CpuTemp&) = default;
};

// cpu.power: watts.
struct CpuPower {
  double package = 0;
  friend bool operator==(const CpuPower&, const CpuPower&) = default;
};

// memory, in bytes.
struct Memory {
  std::uint64_t used = 0;
  std::uint64_t total = 0;
  std::uint64_t swap_used = 0;
  std::uint64_t swap_total = 0;  // paging-file space beyond physical memory
  friend bool operator==(const Memory&, const Memory&) = default;
};

// One graphics processor of gpu.
struct Gpu {
  std::string name;
  std::optional<double> load;                // percent
  std::optional<std::uint64_t> memory_used;  // bytes of dedicated memory
  std::optional<std::uint64_t> memory_total;
  std::optional<double> temp;   // degrees Celsius
  std::optional<double> power;  // watts
  friend bool operator==(const Gpu&, const Gpu&) = default;
};

// One local fixed volume of disk.space.
struct DiskSpace {
  std::string mount;  // the volume's root as the system lists it
  std::uint64_t used = 0;
  std::uint64_t total = 0;
  friend bool operator==(const DiskSpace&, const DiskSpace&) = default;
};

// disk.io, bytes per second over the measured interval.
struct DiskIo {
  std::uint64_t read = 0;
  std::uint64_t write = 0;
  friend bool operator==(const DiskIo&, const DiskIo&) = default;
};

// net.rate, bytes per second summed over the hardware network interfaces.
struct NetRate {
  std::uint64_t up = 0;
  std::uint64_t down = 0;
  friend bool operator==(const NetRate&, const NetRate&) = default;
};

struct Battery {
  double percent = 0;  // a whole number, 0..100
  bool charging = false;
  std::optional<std::uint32_t> minutes_left;
  friend bool operator==(const Battery&, const Battery&) = default;
};

struct Uptime {
  std::int64_t booted_at = 0;
  friend bool operator==(const Uptime&, const Uptime&) = default;
};

enum class FansKind : std::uint8_t { Cpu, Case, Gpu, Other };
std::string_view fans_kind_word(FansKind kind);  // "cpu", "case", "gpu", "other"

// One fan of fans.
struct Fans {
  FansKind kind = FansKind::Other;
  std::optional<double> rpm;
  friend bool operator==(const Fans&, const Fans&) = default;
};

enum class MediaNowPlayingState : std::uint8_t { Playing, Paused };
std::string_view media_state_word(MediaNowPlayingState state);  // "playing", "paused"

// media.now_playing (the reading is null when nothing plays).
struct MediaNowPlaying {
  std::string app;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> artwork;  // standard Base64 of a PNG image
  MediaNowPlayingState state = MediaNowPlayingState::Playing;
  std::optional<std::uint64_t> position_ms;
  std::optional<std::int64_t> position_at;  // when that position held
  std::optional<std::uint64_t> duration_ms;
  friend bool operator==(const MediaNowPlaying&, const MediaNowPlaying&) = default;
};

struct PresenceMic {
  bool in_use = false;
  friend bool operator==(const PresenceMic&, const PresenceMic&) = default;
};

struct PresenceCamera {
  bool in_use = false;
  friend bool operator==(const PresenceCamera&, const PresenceCamera&) = default;
};

struct PresenceIdle {
  std::optional<std::int64_t> idle_since;  // no value while someone is at the computer
  bool locked = false;
  friend bool operator==(const PresenceIdle&, const PresenceIdle&) = default;
};

// game.fps (the reading is null without a foreground game or its frames).
struct GameFps {
  std::string app;
  double fps = 0;
  double fps_low = 0;
  friend bool operator==(const GameFps&, const GameFps&) = default;
};

struct AiClaudeUsageWindows {
  std::uint32_t minutes = 0;
  double used_percent = 0;
  std::optional<std::int64_t> resets_at;
  friend bool operator==(const AiClaudeUsageWindows&, const AiClaudeUsageWindows&) = default;
};

enum class AiClaudeUsageSpendPeriod : std::uint8_t { Daily, Weekly, Monthly };
std::string_view spend_period_word(AiClaudeUsageSpendPeriod period);  // "daily", "weekly", "monthly"

struct AiClaudeUsageSpend {
  double used_percent = 0;
  std::int64_t resets_at = 0;
  std::optional<double> used_usd;
  std::optional<double> limit_usd;
  std::optional<AiClaudeUsageSpendPeriod> period;
  friend bool operator==(const AiClaudeUsageSpend&, const AiClaudeUsageSpend&) = default;
};

struct AiClaudeUsage {
  std::vector<AiClaudeUsageWindows> windows;
  std::optional<AiClaudeUsageSpend> spend;
  std::int64_t reported_at = 0;
  friend bool operator==(const AiClaudeUsage&, const AiClaudeUsage&) = default;
};

struct AiCodexUsageWindows {
  std::uint32_t minutes = 0;
  double used_percent = 0;
  std::optional<std::int64_t> resets_at;
  friend bool operator==(const AiCodexUsageWindows&, const AiCodexUsageWindows&) = default;
};

struct AiCodexUsageCredits {
  std::optional<double> balance;
  bool unlimited = false;
  friend bool operator==(const AiCodexUsageCredits&, const AiCodexUsageCredits&) = default;
};

struct AiCodexUsage {
  std::optional<std::string> plan;
  std::vector<AiCodexUsageWindows> windows;
  std::optional<AiCodexUsageCredits> credits;
  std::int64_t reported_at = 0;
  friend bool operator==(const AiCodexUsage&, const AiCodexUsage&) = default;
};

}  // namespace brivane_core::companion::readings
