// The readings' set-up of one companion session: each collector is opened or probed once,
// in a fixed order, before this computer is registered and the link opens. A collector that
// cannot be had is logged and left out, which makes the kinds that depend on it not
// available; the set-up never fails as a whole and never asks the user anything.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/src/companion/readings/reading_sources.h"

namespace brivane_core::companion::readings {

// The session's ReadingSources over `context`: the counter queries, graphics processors,
// disks query and network that could be opened, the boot time, the media cache, the
// energy total started by one energy reading, the graphics fans' source, and the stored
// availability of the twelve kinds that no collector's presence decides. Previous samples,
// sampled_at, the idle state and the Codex reader's memory start empty. Takes as long as its
// probes: at most about a helper question's limit for each of its four questions.
boost::asio::awaitable<ReadingSources> set_up_readings(ReadingContext context);

}  // namespace brivane_core::companion::readings
