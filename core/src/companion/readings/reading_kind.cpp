/*
 * Ties each reading kind to its id text and each availability to its word, in both directions. The
 * enum value doubles as the index into the id table, so parse searches the table and id indexes
 * it. unavailable_kinds joins the two halves by looking up each catalogue id in a computer's map.
 */
#include "core/src/companion/readings/reading_kind.h"

#include <utility>

namespace brivane_core::companion::readings {
namespace {

// Entry i must be the id of the enum value i, so both lists change together. Too few entries would
// still compile, leaving empty ids at the end that parse would match to empty text.
constexpr std::array<std::string_view, ReadingKind::kCount> kIds = {
    "cpu.load",      "cpu.clock",  "cpu.temp",          "cpu.power",      "memory",
    "gpu",           "disk.space", "disk.io",           "net.rate",       "battery",
    "uptime",        "fans",       "media.now_playing", "presence.mic",   "presence.camera",
    "presence.idle", "game.fps",   "ai.claude.usage",   "ai.codex.usage",
};

// ReadingKind has no default constructor, so the array cannot be created first and filled later;
// the pack expansion builds every element in place from its index.
template <std::size_t... I>
constexpr std::array<ReadingKind, sizeof...(I)> make_all(std::index_sequence<I...>) {
  return {ReadingKind(static_cast<ReadingKind::Value>(I))...};
}

constexpr std::array<ReadingKind, ReadingKind::kCount> kAll = make_all(std::make_index_sequence<ReadingKind::kCount>());

}  // namespace

std::optional<ReadingKind> ReadingKind::parse(std::string_view text) {
  for (std::size_t i = 0; i < kIds.size(); ++i) {
    // "disk.space" is found at index 6, which is the value of DiskSpace.
    if (kIds[i] == text) return ReadingKind(static_cast<Value>(i));
  }
  return std::nullopt;
}

const std::array<ReadingKind, ReadingKind::kCount>& ReadingKind::all() { return kAll; }

std::string_view ReadingKind::id() const { return kIds[index()]; }

std::string_view availability_word(Availability availability) {
  switch (availability) {
    case Availability::Available: return "available";
    case Availability::NeedsSetup: return "needs_setup";
    case Availability::Unsupported: return "unsupported";
    // Leaves the switch for the shared return below, which also answers for a value outside the
    // enumerators.
    case Availability::Unknown: break;
  }
  return "unknown";
}

Availability availability_from_word(std::string_view word) {
  if (word == "available") return Availability::Available;
  if (word == "needs_setup") return Availability::NeedsSetup;
  if (word == "unsupported") return Availability::Unsupported;
  return Availability::Unknown;
}

std::vector<std::pair<std::string, Availability>> unavailable_kinds(
    const std::map<std::string, Availability, std::less<>>& availability) {
  std::vector<std::pair<std::string, Availability>> out;
  // Walking the catalogue instead of the map gives catalogue order and passes over foreign keys;
  // the map itself sorts by text.
  for (ReadingKind kind : ReadingKind::all()) {
    auto found = availability.find(kind.id());
    if (found == availability.end()) continue;
    if (found->second == Availability::NeedsSetup || found->second == Availability::Unsupported) {
      out.emplace_back(std::string(kind.id()), found->second);
    }
  }
  return out;
}

}  // namespace brivane_core::companion::readings
