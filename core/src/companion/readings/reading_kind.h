// The catalogue of reading kinds that the companion link carries, and the availability
// words that say whether this computer can give each of them.
//
// A kind is written everywhere by its id text ("cpu.load"): in link messages, demands,
// availability maps and log lines. Kinds compare and sort by their catalogue index.
#pragma once

#include <fmt/format.h>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivane_core::companion::readings {

class ReadingKind {
 public:
  // In catalogue order: the value is the kind's index.
  enum Value : std::uint8_t {
    CpuLoad,
    CpuClock,
    CpuTemp,
    CpuPower,
    Memory,
    Gpu,
    DiskSpace,
    DiskIo,
    NetRate,
    Battery,
    Uptime,
    Fans,
    MediaNowPlaying,
    PresenceMic,
    PresenceCamera,
    PresenceIdle,
    GameFps,
    AiClaudeUsage,
    AiCodexUsage,
  };
  static constexpr std::size_t kCount = 19;

  constexpr ReadingKind(Value value) : value_(value) {}  // NOLINT: a kind is its value

  // The kind whose id text is exactly `text` (byte for byte, no trimming, no case folding),
  // or none for a reading id that this version does not know.
  static std::optional<ReadingKind> parse(std::string_view text);

  // Every kind, in catalogue order.
  static const std::array<ReadingKind, kCount>& all();

  constexpr Value value() const { return value_; }
  constexpr std::size_t index() const { return value_; }
  std::string_view id() const;

  friend constexpr bool operator==(ReadingKind, ReadingKind) = default;
  friend constexpr auto operator<=>(ReadingKind a, ReadingKind b) { return a.index() <=> b.index(); }

 private:
  Value value_;
};

enum class Availability : std::uint8_t {
  Available,
  NeedsSetup,
  Unsupported,
  // A word read back from the service that is none of the three; this system never writes it.
  Unknown,
};

// "available", "needs_setup", "unsupported"; "unknown" for Unknown, which is never sent.
std::string_view availability_word(Availability availability);

// The word's availability; Unknown for any other text.
Availability availability_from_word(std::string_view word);

// The kinds that one computer's availability map (id text to availability) marks
// NeedsSetup or Unsupported, in catalogue order. Kinds missing from the map, marked
// Available or Unknown, and keys that name no kind are left out.
std::vector<std::pair<std::string, Availability>> unavailable_kinds(
    const std::map<std::string, Availability, std::less<>>& availability);

}  // namespace brivane_core::companion::readings

template <>
struct fmt::formatter<brivane_core::companion::readings::ReadingKind> : fmt::formatter<std::string_view> {
  auto format(brivane_core::companion::readings::ReadingKind kind, fmt::format_context& context) const {
    return fmt::formatter<std::string_view>::format(kind.id(), context);
  }
};

template <>
struct fmt::formatter<brivane_core::companion::readings::Availability> : fmt::formatter<std::string_view> {
  auto format(brivane_core::companion::readings::Availability availability, fmt::format_context& context) const {
    return fmt::formatter<std::string_view>::format(brivane_core::companion::readings::availability_word(availability),
                                                    context);
  }
};
