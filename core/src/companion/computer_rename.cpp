#include "core/src/companion/computer_rename.h"

namespace brivane_core::companion {

namespace {

// An empty name and draft, loading.
ComputerRenameStatus first_state(PageId id) {
  ComputerRenameStatus status;
  status.page_id = id;
  status.state = ComputerRenameState::Loading;
  return status;
}

}  // namespace

ComputerRename::ComputerRename(PageId id, std::string computer_id)
    : PageRecord(id, first_state(id)), computer_id_(std::move(computer_id)) {}

bool ComputerRename::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void ComputerRename::hold_task(runtime::AbortHandle task) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    task.abort();
    return;
  }
  task_ = std::move(task);
}

void ComputerRename::on_closed() {
  std::optional<runtime::AbortHandle> task;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    task = std::exchange(task_, std::nullopt);
  }
  if (task) task->abort();
}

}  // namespace brivane_core::companion
