/*
 * Keeps the recent rows of each process and turns them into a frame rate and a low rate. add()
 * moves one newest time shared by all processes and drops what has become too old; rate() carries
 * that time forward by the time since it arrived, so a process that went silent ages out. Both
 * hold the same lock throughout.
 */
#include "core/sensors/src/frames/frame_table.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace brivane_sensors::frames {

namespace sensors = brivane_core::sensors;

void FrameTable::add(std::uint32_t process_id, FrameRow row, Instant now) {
  std::lock_guard lock(mutex_);
  const double time = row.cpu_start_ms;
  // A row that comes out of order does not turn the clock back, and one with an equal time keeps
  // the first arrival.
  if (!newest_ms_ || time > *newest_ms_) {
    newest_ms_ = time;
    newest_arrived_ = now;
  }
  auto& queue = rows_[process_id];
  queue.push_back(std::move(row));
  while (!queue.empty() && queue.front().cpu_start_ms < time - kKeptMs) queue.pop_front();
  // The process just added to stays, since its last row lies at `time` itself.
  std::erase_if(rows_, [&](const auto& entry) {
    return entry.second.empty() || entry.second.back().cpu_start_ms < time - kKeptMs;
  });
}

std::size_t FrameTable::processes() {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

sensors::Answer FrameTable::rate(std::uint32_t process_id, Instant now) {
  std::lock_guard lock(mutex_);
  auto found = rows_.find(process_id);
  if (!newest_ms_ || found == rows_.end() || found->second.empty()) return sensors::NoFrames{};
  const auto& queue = found->second;

  const double since_arrival = std::chrono::duration<double, std::milli>(now - newest_arrived_).count();
  const double presentmon_now = *newest_ms_ + since_arrival;
  if (presentmon_now - queue.back().cpu_start_ms > kNoFramesAfterMs) return sensors::NoFrames{};

  // The keys view the text inside the rows, which stay unchanged while the lock is held.
  std::map<std::string_view, std::size_t> counts;
  for (const auto& row : queue) {
    // Measured from the newest row and not from the carried-forward time, so the count does not
    // sink between two rows.
    if (*newest_ms_ - row.cpu_start_ms < kWindowMs) ++counts[row.swap_chain];
  }
  if (counts.empty()) return sensors::NoFrames{};
  // The most rows; among equal counts the text that sorts last (the map is in text order).
  auto busiest = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    if (it->second >= busiest->second) busiest = it;
  }
  const double fps = static_cast<double>(busiest->second);

  std::vector<double> steps;
  std::optional<double> previous;
  for (const auto& row : queue) {
    if (row.swap_chain != busiest->first) continue;
    // Steps come from all kept rows of the chain, up to 10 s of them, not just the counted second.
    if (previous && row.cpu_start_ms - *previous > 0) steps.push_back(row.cpu_start_ms - *previous);
    previous = row.cpu_start_ms;
  }
  if (steps.empty()) return sensors::Frames{fps, fps};
  std::sort(steps.begin(), steps.end());
  const std::size_t n = steps.size();
  // For n = 100 this is 9999 / 100 - 1 = 98, for n = 1 it is 198 / 100 - 1 = 0.
  const std::size_t index = (99 * n + 99) / 100 - 1;  // ceil(99 n / 100) - 1
  return sensors::Frames{fps, 1000.0 / steps[index]};
}

}  // namespace brivane_sensors::frames
