/*
 * Keeps one entry per followed kind and works out when each is next due. A new demand rebuilds the
 * map from the old entries, taking due kinds moves them on, and the next deadline is the earliest
 * due time, held back by the message spacing.
 */
#include "core/src/companion/reading_schedule.h"

#include <algorithm>

namespace brivane_core::companion {

void ReadingSchedule::follow(const std::vector<FollowedReading>& followed, Instant now) {
  std::map<ReadingKind, Entry> next;
  for (const auto& reading : followed) {
    Entry entry;
    entry.every = std::max(reading.every, std::chrono::milliseconds(kShortestInterval));
    entry.next_due = now;
    if (auto old = entries_.find(reading.kind); old != entries_.end()) {
      entry.last_sampled = old->second.last_sampled;
      const Instant by_interval = entry.last_sampled ? *entry.last_sampled + entry.every : now;
      entry.next_due = std::min(old->second.next_due, by_interval);
    }
    next.insert_or_assign(reading.kind, entry);
  }
  entries_ = std::move(next);
}

std::vector<ReadingKind> ReadingSchedule::take_due(Instant now) {
  std::vector<ReadingKind> due;
  for (auto& [kind, entry] : entries_) {
    if (entry.next_due > now + kEarlyWindow) continue;
    // With a 1000 ms interval and a due time of 1000, a take at 750 gives max(2000, 1450) = 2000
    // and keeps the pace. A take at 5000 gives max(2000, 5700) = 5700, so missed slots are
    // skipped.
    entry.next_due = std::max(entry.next_due + entry.every, now + entry.every - kEarlyWindow);
    entry.last_sampled = now;
    due.push_back(kind);
  }
  return due;
}

std::optional<Instant> ReadingSchedule::next_deadline() const {
  if (entries_.empty()) return std::nullopt;
  Instant earliest = Instant::max();
  for (const auto& [kind, entry] : entries_) earliest = std::min(earliest, entry.next_due);
  if (last_readings_at_) earliest = std::max(earliest, *last_readings_at_ + kReadingsSpacing);
  return earliest;
}

}  // namespace brivane_core::companion
