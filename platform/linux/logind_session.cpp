#include "platform/linux/logind_session.h"

#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>

namespace brivane_platform::linux_backend {
namespace {

constexpr const char* kService = "org.freedesktop.login1";
// logind resolves "auto" to the caller's session, or to its user's graphical session when
// the caller runs outside any (a user service, say).
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/auto";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
// sd-bus's system bus when DBUS_SYSTEM_BUS_ADDRESS does not name another.
constexpr const char* kSystemBusSocket = "/run/dbus/system_bus_socket";
// A reading must not hang on a bus that does not answer.
constexpr std::uint64_t kCallTimeoutUs = 2'000'000;

OsError bus_error(int result, const sd_bus_error* error) {
  int code = result < 0 ? -result : result;
  if (error != nullptr && error->message != nullptr) return os_error(code, error->message);
  return os_error(code);
}

}  // namespace

LogindSession::LogindSession(std::optional<std::string> bus_address) : bus_address_(std::move(bus_address)) {}

LogindSession::~LogindSession() { drop_bus(); }

void LogindSession::drop_bus() {
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
  bus_ = nullptr;
}

std::expected<sd_bus*, OsError> LogindSession::bus() {
  if (bus_ != nullptr) return bus_;
  // Without an address of its own, sd-bus connects to the system bus's well-known socket. On
  // a computer without a system bus that connection fails with ENOENT: finding no socket
  // says the same without building a bus for every reading.
  if (!bus_address_) {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    struct stat status {};
    if ((address == nullptr || *address == '\0') && ::stat(kSystemBusSocket, &status) != 0 && errno == ENOENT) {
      return std::unexpected(bus_error(-ENOENT, nullptr));
    }
  }
  sd_bus* bus = nullptr;
  int result = 0;
  if (bus_address_) {
    result = sd_bus_new(&bus);
    if (result >= 0) result = sd_bus_set_address(bus, bus_address_->c_str());
    if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0) result = sd_bus_start(bus);
  } else {
    result = sd_bus_open_system(&bus);
  }
  if (result < 0) {
    if (bus != nullptr) sd_bus_unref(bus);
    return std::unexpected(bus_error(result, nullptr));
  }
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
  bus_ = bus;
  return bus_;
}

std::expected<bool, OsError> LogindSession::bool_property(const char* name) {
  std::lock_guard lock(mutex_);
  auto connection = bus();
  if (!connection) return std::unexpected(connection.error());
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int value = 0;
  int result =
      sd_bus_get_property_trivial(*connection, kService, kSessionPath, kSessionInterface, name, &error, 'b', &value);
  if (result < 0) {
    OsError failure = bus_error(result, &error);
    sd_bus_error_free(&error);
    drop_bus();  // the next reading connects afresh
    return std::unexpected(failure);
  }
  return value != 0;
}

std::expected<std::uint64_t, OsError> LogindSession::u64_property(const char* name) {
  std::lock_guard lock(mutex_);
  auto connection = bus();
  if (!connection) return std::unexpected(connection.error());
  sd_bus_error error = SD_BUS_ERROR_NULL;
  std::uint64_t value = 0;
  int result =
      sd_bus_get_property_trivial(*connection, kService, kSessionPath, kSessionInterface, name, &error, 't', &value);
  if (result < 0) {
    OsError failure = bus_error(result, &error);
    sd_bus_error_free(&error);
    drop_bus();
    return std::unexpected(failure);
  }
  return value;
}

}  // namespace brivane_platform::linux_backend
