/*
 * Tells when the user last gave input and whether the session is locked. The idle time comes from
 * the X display if one is set and answers, otherwise from logind, and is turned into a moment of
 * the tick count; the lock state comes from logind alone. The environment, read when a source is
 * made, decides whether X is asked at all.
 */
#include <time.h>

#include <cstdlib>

#include "platform/linux/linux_presence_sources.h"
#include "platform/linux/logind_session.h"
#include "platform/linux/x_idle.h"
#include "platform/tick_count.h"

namespace brivane_platform::linux_backend {
namespace {

// Microseconds of the clock that logind's IdleSinceHintMonotonic is given in, so the two can be
// subtracted; setting the wall clock does not move it.
std::uint64_t monotonic_us() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

class LinuxLastInput final : public LastInput {
 public:
  explicit LinuxLastInput(PresenceOptions options)
      : display_(std::move(options.x_display)),
        logind_(std::move(options.system_bus_address)),
        ticks_(system_tick_count()) {}

  std::expected<std::uint32_t, OsError> last_input_tick() override {
    auto idle = idle_ms();
    if (!idle) return std::unexpected(idle.error());
    // The last input as a moment of the 32-bit tick count, as the callers compute the idle
    // time against it.
    return static_cast<std::uint32_t>(ticks_->tick_count() - static_cast<std::uint32_t>(*idle));
  }

 private:
  std::expected<std::uint64_t, OsError> idle_ms() {
    if (display_) {
      // An error from X is dropped and logind asked instead, so callers see only logind's errors.
      if (auto idle = x_idle_ms(*display_)) return *idle;
    }
    // logind knows only whether the session is idle and since when: 0 while it is not.
    auto idle = logind_.bool_property("IdleHint");
    if (!idle) return std::unexpected(idle.error());
    if (!*idle) return 0;
    auto since = logind_.u64_property("IdleSinceHintMonotonic");
    if (!since) return std::unexpected(since.error());
    std::uint64_t now = monotonic_us();
    // A start at or after now gives 0, as the unsigned difference would wrap; from 2,000,000 to
    // 5,000,000 us is 3000 ms.
    return now > *since ? (now - *since) / 1000 : 0;
  }

  std::optional<std::string> display_;
  LogindSession logind_;
  std::shared_ptr<TickCount> ticks_;
};

class LinuxSessionState final : public SessionState {
 public:
  explicit LinuxSessionState(PresenceOptions options) : logind_(std::move(options.system_bus_address)) {}

  std::expected<std::uint32_t, OsError> session_flags() override {
    auto locked = logind_.bool_property("LockedHint");
    if (!locked) return std::unexpected(locked.error());
    return *locked ? session::kStateLock : session::kStateUnlock;
  }

 private:
  LogindSession logind_;
};

}  // namespace

PresenceOptions presence_options_from_environment() {
  PresenceOptions options;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Under Wayland DISPLAY usually names Xwayland, which does not see input to native Wayland
  // windows, so its idle time would mislead. An empty variable counts as unset.
  if (display != nullptr && *display != '\0' && (wayland == nullptr || *wayland == '\0')) options.x_display = display;
  return options;
}

std::shared_ptr<LastInput> make_linux_last_input(PresenceOptions options) {
  return std::make_shared<LinuxLastInput>(std::move(options));
}

std::shared_ptr<SessionState> make_linux_session_state(PresenceOptions options) {
  return std::make_shared<LinuxSessionState>(std::move(options));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {
std::shared_ptr<LastInput> system_last_input() {
  return linux_backend::make_linux_last_input(linux_backend::presence_options_from_environment());
}
std::shared_ptr<SessionState> system_session_state() {
  return linux_backend::make_linux_session_state(linux_backend::presence_options_from_environment());
}
}  // namespace brivane_platform
