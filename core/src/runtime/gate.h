// A one-permit gate: at most one holder at a time, waiters served as the permit frees.
// Safe under cancellation: a waiter that is cancelled neither holds nor loses the permit,
// and a permit handed to a task that is then torn down is released by its destructor.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <mutex>

#include "core/src/runtime/notify.h"

namespace brivane_core::runtime {

class OnePermitGate;

class GatePermit {
 public:
  GatePermit() = default;
  GatePermit(const GatePermit&) = delete;
  GatePermit& operator=(const GatePermit&) = delete;
  GatePermit(GatePermit&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
  GatePermit& operator=(GatePermit&& other) noexcept;
  ~GatePermit() { release(); }

  bool held() const { return gate_ != nullptr; }
  void release();

 private:
  friend class OnePermitGate;
  explicit GatePermit(std::shared_ptr<struct GateState> gate) : gate_(std::move(gate)) {}
  std::shared_ptr<struct GateState> gate_;
};

struct GateState {
  std::mutex mutex;
  bool taken = false;
  Notify notify;
};

class OnePermitGate {
 public:
  OnePermitGate() : state_(std::make_shared<GateState>()) {}

  // Waits for the permit. Throws when cancelled.
  boost::asio::awaitable<GatePermit> acquire();

  // The permit when it is free now, else an empty permit.
  GatePermit try_acquire();

 private:
  std::shared_ptr<GateState> state_;
};

}  // namespace brivane_core::runtime
