/*
 * Accepts clients on the helper's socket until told to stop, and hands each accepted connection to
 * a task of its own. Set-up comes first and in order: program file, its folder, frame counter,
 * shared state, listener; a failure on the way ends the server with a text. In the loop both
 * waits, for a client and after a failed accept, race against the stop signal, so neither delays a
 * stop. The connections share one ServerState.
 */
#include "core/sensors/src/server/serve_pipe.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <variant>

#include "core/log-file/src/log.h"
#include "core/sensors/src/server/connection.h"
#include "core/sensors/src/server/server_state.h"
#include "core/src/runtime/spawn.h"
#include "platform/program_file.h"
#include "platform/sensors_pipe_server.h"

namespace brivane_sensors::server {

namespace asio = boost::asio;
using brivane_core::runtime::WatchReceiver;

namespace {

// A failing accept (out of descriptors, say) would fail again at once: the next one waits
// this long, so the loop never spins.
constexpr std::chrono::milliseconds kAcceptRetry{100};

// Ends when the stop signal reads true or its sender is gone.
asio::awaitable<void> stop_raised(WatchReceiver<bool>& stop) {
  for (;;) {
    // The value is read before waiting, so a stop raised before this call is seen at once. A
    // change that leaves it false just leads to another wait.
    if (stop.borrow_and_update()) co_return;
    const bool open = co_await stop.changed();
    if (!open) co_return;
  }
}

}  // namespace

ServeOptions service_options() {
  return ServeOptions{
      .socket_path = brivane_platform::service_socket_path(),
      .program_file = [] { return brivane_platform::own_program_file(); },
      .readers = system_readers(),
      .start_frames = [](const std::filesystem::path& dir) { return frames::start_frames(dir); },
      .clock = brivane_core::runtime::system_clock(),
  };
}

asio::awaitable<std::expected<void, std::string>> serve_pipe(brivane_core::runtime::Runtime& runtime,
                                                             WatchReceiver<bool> stop, ServeOptions options) {
  using namespace asio::experimental::awaitable_operators;
  using Failure = std::unexpected<std::string>;

  auto program_file = options.program_file();
  if (!program_file) co_return Failure(program_file.error().text);
  if (!program_file->has_parent_path()) co_return Failure("the helper's directory is unknown");
  const auto program_dir = program_file->parent_path();

  auto frames = options.start_frames(program_dir);
  // Built before the listener: the processor is identified once, and no client can connect before
  // the state exists.
  auto state = std::make_shared<ServerState>(program_dir, options.readers, std::move(frames));

  auto executor = co_await asio::this_coro::executor;
  auto listener = brivane_platform::listen_sensors_pipe(executor, options.socket_path);
  if (!listener) co_return Failure("the pipe cannot be created: " + listener.error().text);

  for (;;) {
    // The first of the two to finish cancels the other, and the index tells which it was: 0 for
    // the stop, 1 for the accept, whose result may still be an error.
    auto outcome = co_await (stop_raised(stop) || (*listener)->accept());
    if (outcome.index() == 0) co_return std::expected<void, std::string>{};
    auto& accepted = std::get<1>(outcome);
    if (!accepted) {
      brivane_log::warn(kLogTarget, "Sensors: a connection to the pipe failed: {}", accepted.error().text);
      auto paused = co_await (stop_raised(stop) || options.clock->sleep_for(kAcceptRetry));
      if (paused.index() == 0) co_return std::expected<void, std::string>{};
      continue;
    }
    brivane_core::runtime::spawn(runtime.executor(),
                                 handle_connection(std::move(*accepted), state, runtime, options.clock));
  }
}

}  // namespace brivane_sensors::server
