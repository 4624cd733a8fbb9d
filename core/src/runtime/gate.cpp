/*
 * Hands out a single permit by setting a flag under a mutex; a release clears the flag and then
 * wakes a waiter, which tries again.
 */
#include "core/src/runtime/gate.h"

namespace brivane_core::runtime {

GatePermit& GatePermit::operator=(GatePermit&& other) noexcept {
  if (this != &other) {
    release();
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

void GatePermit::release() {
  if (!gate_) return;
  // The local pointer keeps the state alive through notify(), even when the gate itself is gone.
  auto gate = std::move(gate_);
  gate_ = nullptr;
  {
    std::lock_guard lock(gate->mutex);
    gate->taken = false;
  }
  gate->notify.notify();
}

boost::asio::awaitable<GatePermit> OnePermitGate::acquire() {
  for (;;) {
    GatePermit permit = try_acquire();
    if (permit.held()) co_return permit;
    co_await state_->notify.wait();
  }
}

GatePermit OnePermitGate::try_acquire() {
  std::lock_guard lock(state_->mutex);
  if (state_->taken) return GatePermit();
  state_->taken = true;
  return GatePermit(state_);
}

}  // namespace brivane_core::runtime
