// CompanionRun: the page of one companion run, the task that registers this computer and
// keeps its live link while the page is open. The run publishes its status here; closing
// the page cancels the run.
#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "core/src/page/page_registry.h"
#include "core/src/runtime/spawn.h"

namespace brivane_core::companion {

// What the page publishes. The run's own state joins it with the run.
struct CompanionRunStatus {
  PageId page_id = 0;
  bool can_run_again = false;
  bool operator==(const CompanionRunStatus&) const = default;
};

class CompanionRun : public PageRecord<CompanionRunStatus> {
 public:
  static constexpr std::string_view kTypeName = "CompanionRun";

  explicit CompanionRun(PageId id) : PageRecord(id, CompanionRunStatus{id, false}) {}

  // Keeps the run's task, so that closing the page cancels it.
  void hold_task(runtime::AbortHandle task);

  // The close hook: takes the run's task out of the page and cancels it.
  void on_closed();

 private:
  std::mutex mutex_;
  std::optional<runtime::AbortHandle> task_;
};

}  // namespace brivane_core::companion
