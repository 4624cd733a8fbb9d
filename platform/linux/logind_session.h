// This process's logind session over sd-bus, for the idle and lock hints. Internal to the
// Linux backends.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "platform/os_error.h"

struct sd_bus;

namespace brivane_platform::linux_backend {

class LogindSession {
 public:
  // `bus_address` none: the system bus.
  explicit LogindSession(std::optional<std::string> bus_address);
  ~LogindSession();
  LogindSession(const LogindSession&) = delete;
  LogindSession& operator=(const LogindSession&) = delete;

  std::expected<bool, OsError> bool_property(const char* name);
  std::expected<std::uint64_t, OsError> u64_property(const char* name);

 private:
  std::expected<sd_bus*, OsError> bus();
  void drop_bus();

  std::optional<std::string> bus_address_;
  std::mutex mutex_;
  sd_bus* bus_ = nullptr;
};

}  // namespace brivane_platform::linux_backend
