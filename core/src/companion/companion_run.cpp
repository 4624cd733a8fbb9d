#include "core/src/companion/companion_run.h"

namespace brivane_core::companion {

void CompanionRun::hold_task(runtime::AbortHandle task) {
  std::lock_guard lock(mutex_);
  task_ = std::move(task);
}

void CompanionRun::on_closed() {
  std::optional<runtime::AbortHandle> task;
  {
    std::lock_guard lock(mutex_);
    task = std::exchange(task_, std::nullopt);
  }
  if (task) task->abort();
}

}  // namespace brivane_core::companion
