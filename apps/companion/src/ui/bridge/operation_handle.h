// OperationHandle: what a watch's caller keeps. Dropping it (or cancel()) aborts the core
// task, which stops at its next wait and closes the page it opened, and stops the delivery
// of its messages on the UI thread: nothing the core task sent reaches the entity
// afterwards, not even what was already queued. Used on the UI thread only.
#pragma once

#include <memory>

#include "core/src/runtime/spawn.h"

namespace brivane_companion::bridge {

// Whether a watch still delivers; read and written on the UI thread only.
struct Delivery {
  bool live = true;
};

class OperationHandle {
 public:
  OperationHandle() = default;
  OperationHandle(brivane_core::runtime::AbortHandle core_task, std::shared_ptr<Delivery> delivery);
  OperationHandle(const OperationHandle&) = delete;
  OperationHandle& operator=(const OperationHandle&) = delete;
  OperationHandle(OperationHandle&& other) noexcept;
  OperationHandle& operator=(OperationHandle&& other) noexcept;
  ~OperationHandle() { cancel(); }

  void cancel();
  bool is_active() const { return delivery_ != nullptr && delivery_->live; }
  // Whether the core task has ended (by itself or aborted).
  bool core_task_finished() const { return core_task_.is_finished(); }

 private:
  brivane_core::runtime::AbortHandle core_task_;
  std::shared_ptr<Delivery> delivery_;
};

}  // namespace brivane_companion::bridge
