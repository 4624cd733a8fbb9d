// One client of the pipe: its peer checked, its request line read within the time limit,
// its answer computed on the blocking pool and written, then this side closed. Never fails:
// every failure is logged.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "core/sensors/src/server/server_state.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/runtime.h"
#include "platform/sensors_pipe_server.h"

namespace brivane_sensors::server {

boost::asio::awaitable<void> handle_connection(std::unique_ptr<brivane_platform::PipeServerConnection> connection,
                                               std::shared_ptr<ServerState> state,
                                               brivane_core::runtime::Runtime& runtime,
                                               std::shared_ptr<brivane_core::runtime::Clock> clock);

}  // namespace brivane_sensors::server
