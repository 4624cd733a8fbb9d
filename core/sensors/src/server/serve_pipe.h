// The pipe server: one listening socket, one task per connection, every answer computed on
// the runtime's blocking pool. It ends when the stop signal reads true or its sender is
// gone, or with an error text when the helper's folder is unknown or the pipe cannot be
// made.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/sensors/src/frames/frame_counter.h"
#include "core/sensors/src/server/readers.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/runtime.h"
#include "core/src/runtime/watch.h"
#include "platform/os_error.h"

namespace brivane_sensors::server {

// The time a client has for its whole request line.
inline constexpr std::chrono::seconds kRequestLimit{2};

struct ServeOptions {
  std::filesystem::path socket_path;
  // The helper's own program file; the files it ships lie beside it.
  std::function<std::expected<std::filesystem::path, brivane_platform::OsError>()> program_file;
  std::shared_ptr<Readers> readers;
  std::function<std::shared_ptr<frames::FrameCounter>(const std::filesystem::path& program_dir)> start_frames;
  std::shared_ptr<brivane_core::runtime::Clock> clock;
};

// The service's options: its socket, its own file, the real readers and frame counter.
ServeOptions service_options();

// Runs on `runtime`, whose blocking pool answers the requests.
boost::asio::awaitable<std::expected<void, std::string>> serve_pipe(brivane_core::runtime::Runtime& runtime,
                                                                    brivane_core::runtime::WatchReceiver<bool> stop,
                                                                    ServeOptions options);

}  // namespace brivane_sensors::server
