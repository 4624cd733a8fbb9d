// ReadingSchedule: which readings one link follows and when each is next due. Readings that
// fall due close together are taken together: a reading due within the early window is
// taken with the others, and readings messages leave at most about once a second.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "core/src/companion/readings/reading_kind.h"
#include "core/src/runtime/clock.h"

namespace brivane_core::companion {

using readings::ReadingKind;
using Instant = runtime::Clock::Instant;

// A reading due this soon is taken now, with the others.
inline constexpr std::chrono::milliseconds kEarlyWindow{300};
// Readings messages leave no sooner than this after the previous one.
inline constexpr std::chrono::seconds kReadingsSpacing{1};
// No reading is followed more often than this, whatever the demand asks: an interval of 0
// would have the loop sample without pause while nothing is sent.
inline constexpr std::chrono::milliseconds kShortestInterval{250};

struct FollowedReading {
  ReadingKind kind;
  std::chrono::milliseconds every;
  bool operator==(const FollowedReading&) const = default;
};

class ReadingSchedule {
 public:
  struct Entry {
    std::chrono::milliseconds every{0};
    Instant next_due;
    std::optional<Instant> last_sampled;
    bool operator==(const Entry&) const = default;
  };

  // Replaces what is followed. A kind followed before keeps its last sampling and is next
  // due at the earlier of its old due time and its last sampling + the new interval (now when
  // it was never sampled); a new kind is due now. A kind listed twice ends with its later
  // entry. The time of the last readings message is kept.
  void follow(const std::vector<FollowedReading>& followed, Instant now);

  // The kinds due by now + the early window, in catalogue order; each is moved to its next
  // due time (the later of due + interval and now + interval - the early window).
  std::vector<ReadingKind> take_due(Instant now);

  // The earliest due time, but never before the last readings message + the spacing; none
  // while nothing is followed.
  std::optional<Instant> next_deadline() const;

  void readings_sent(Instant at) { last_readings_at_ = at; }

  const std::map<ReadingKind, Entry>& entries() const { return entries_; }
  std::optional<Instant> last_readings_at() const { return last_readings_at_; }

 private:
  std::map<ReadingKind, Entry> entries_;
  std::optional<Instant> last_readings_at_;
};

}  // namespace brivane_core::companion
