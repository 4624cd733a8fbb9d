/*
 * Checks the handler from the receiving side of the stop signal. Each test subscribes before the
 * sending side moves into the handler, then compares the returned code with what the receiver
 * sees.
 */
#include "core/sensors/src/service/control_handler.h"

#include <gtest/gtest.h>

#include "platform/service_host.h"

namespace brivane_sensors::service {
namespace {

namespace control = brivane_platform::service_control;
using brivane_core::runtime::WatchCell;

TEST(ControlHandler, OnlyStopAndShutdownRaiseTheStopSignal) {
  struct Case {
    std::uint32_t control;
    std::uint32_t result;
    bool stops;
  };
  // The codes are written as plain numbers, 0 and 120, so a changed result constant fails here.
  const Case cases[] = {
      {control::kStop, 0, true},
      {control::kShutdown, 0, true},
      {control::kInterrogate, 0, false},
      {control::kPause, 120, false},
      {control::kContinue, 120, false},
      {control::kParamChange, 120, false},
      {control::kPreshutdown, 120, false},
      {0x10, 120, false},  // a power event
      {0x20, 120, false},  // a session change
      {0xFFFFFFFF, 120, false},
  };
  for (const auto& c : cases) {
    // Each case needs a new signal, because a stop raises the value and releases the sender for
    // good.
    WatchCell<bool> stop(false);
    auto receiver = stop.subscribe();
    ControlHandler handler(std::move(stop));
    EXPECT_EQ(handler.handle(c.control), c.result) << c.control;
    EXPECT_EQ(receiver.borrow(), c.stops) << c.control;
    EXPECT_EQ(receiver.has_changed(), c.stops) << c.control;
  }
}

TEST(ControlHandler, AStopLetsGoOfTheSignalAndASecondChangesNothing) {
  WatchCell<bool> stop(false);
  auto receiver = stop.subscribe();
  ControlHandler handler(std::move(stop));
  // A preshutdown first neither stops nor lets go.
  EXPECT_EQ(handler.handle(control::kPreshutdown), 120u);
  EXPECT_FALSE(receiver.has_changed());

  EXPECT_EQ(handler.handle(control::kStop), 0u);
  // Marks the raised value as seen, so the has_changed() check after Shutdown would notice a
  // second set.
  EXPECT_TRUE(receiver.borrow_and_update());
  EXPECT_EQ(handler.handle(control::kShutdown), 0u);
  EXPECT_FALSE(receiver.has_changed());
}

}  // namespace
}  // namespace brivane_sensors::service
