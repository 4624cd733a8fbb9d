/*
 * Ends a watch from the UI thread; a non-null delivery_ marks a handle that still has one, and
 * moving passes it on and leaves the source with nothing to cancel.
 */
#include "apps/companion/src/ui/bridge/operation_handle.h"

#include <utility>

namespace brivane_companion::bridge {

OperationHandle::OperationHandle(brivane_core::runtime::AbortHandle core_task, std::shared_ptr<Delivery> delivery)
    : core_task_(std::move(core_task)), delivery_(std::move(delivery)) {}

OperationHandle::OperationHandle(OperationHandle&& other) noexcept
    : core_task_(std::move(other.core_task_)), delivery_(std::move(other.delivery_)) {}

OperationHandle& OperationHandle::operator=(OperationHandle&& other) noexcept {
  if (this != &other) {
    // The watch held so far is ended first; just overwriting the members would leave it running
    // with `live` still true.
    cancel();
    core_task_ = std::move(other.core_task_);
    delivery_ = std::move(other.delivery_);
  }
  return *this;
}

void OperationHandle::cancel() {
  if (!delivery_) return;
  delivery_->live = false;
  core_task_.abort();
  delivery_.reset();
}

}  // namespace brivane_companion::bridge
