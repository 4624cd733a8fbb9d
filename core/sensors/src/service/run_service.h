// The "service" command: the helper as the system service "BrivaneSensors". It reports
// Running as soon as its control handler is registered, serves the pipe on a multi-threaded
// runtime until Stop or Shutdown, reports Stopped with exit code 0 (31 after an error) and
// writes "sensors.log" beside its program file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/sensors/src/server/serve_pipe.h"
#include "platform/service_host.h"

namespace brivane_sensors::service {

inline constexpr std::string_view kServiceName = "BrivaneSensors";
inline constexpr std::string_view kLogTarget = "brivane_sensors::service";
inline constexpr std::uint64_t kLogFileBytes = 1048576;

// Hands the calling thread to the service dispatcher until the service stopped.
std::expected<void, std::string> run_service(brivane_platform::ServiceHost& host, server::ServeOptions options);

// The service's body, on the dispatcher's thread.
void service_main(brivane_platform::ServiceHost& host, server::ServeOptions options);

// Installs "sensors.log" beside `program_file` as the logger (level Debug), unless a logger is
// installed already.
void init_log(const std::filesystem::path& program_file);

}  // namespace brivane_sensors::service
