// What a companion run shows of itself: its state (connecting, linked with the readings it
// follows, waiting to try again, stopped), the page that publishes it, and whether the user
// may start the run again. Published into the run's page only when it changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/src/error/core_error.h"
#include "core/src/page/page_registry.h"

namespace brivane_core::companion {

// A try is under way; the id is empty while this computer's id is not known yet.
struct Connecting {
  std::string computer_id;
  bool operator==(const Connecting&) const = default;
};

// One followed reading as the run shows it: its id and interval.
struct ShownReading {
  std::string id;
  std::uint32_t every_ms = 0;
  bool operator==(const ShownReading&) const = default;
};

// The link is open; `readings` is the followed demand in its order, empty until one.
struct Linked {
  std::string computer_id;
  std::vector<ShownReading> readings;
  bool operator==(const Linked&) const = default;
};

// Waiting out a back-off; the id is empty when the registration failed.
struct Retrying {
  std::string computer_id;
  CoreError error;
  std::int64_t retry_at_ms = 0;
  bool operator==(const Retrying&) const = default;
};

// The run gave up.
struct Stopped {
  CoreError error;
  bool operator==(const Stopped&) const = default;
};

using CompanionRunState = std::variant<Connecting, Linked, Retrying, Stopped>;

struct CompanionRunStatus {
  std::optional<CompanionRunState> state;  // none before the first state
  PageId page_id = 0;
  bool can_run_again = false;
  bool operator==(const CompanionRunStatus&) const = default;
};

// True only for Stopped with a Domain error whose code is ComputerLimitReached,
// ComputerRemoved or CompanionReplaced.
bool can_run_again(const CompanionRunState& state);

// The whole status of `state` on page `page_id`.
CompanionRunStatus run_status(PageId page_id, CompanionRunState state);

}  // namespace brivane_core::companion
