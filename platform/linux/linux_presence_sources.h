// The Linux backends of presence.
//
//   consent store   a registry-shaped view built from the processes that hold capture devices
//                   open: /dev/snd/pcmC*D*c for the microphone, /dev/video* for the camera;
//                   each such program is a record below "NonPackaged", named after its path
//                   with "#" for "/", in use (a start time and a stop of 0). Only processes
//                   whose descriptors this user may see are found, as the consent store is
//                   the user's own.
//   last input      the XScreenSaver extension's idle time where an X display answers
//                   (libX11 and libXss loaded at run time), else logind's IdleHint and
//                   IdleSinceHintMonotonic of this session
//   session state   logind's LockedHint of this session
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/consent_store.h"
#include "platform/last_input.h"
#include "platform/linux/linux_roots.h"
#include "platform/session_state.h"

namespace brivane_platform::linux_backend {

struct PresenceOptions {
  // The X display to ask for the idle time; none asks logind only.
  std::optional<std::string> x_display;
  // The D-Bus address of the bus where logind answers; none is the system bus.
  std::optional<std::string> system_bus_address;
};

// The options of this process: $DISPLAY unless the session is a Wayland one (where the X
// server sees only its own clients' input), and the system bus.
PresenceOptions presence_options_from_environment();

// `now` is the monotonic clock that ages the walk over the processes shared by the two
// devices (tests drive it).
std::shared_ptr<ConsentStore> make_linux_consent_store(
    LinuxRoots roots,
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); });
std::shared_ptr<LastInput> make_linux_last_input(PresenceOptions options);
std::shared_ptr<SessionState> make_linux_session_state(PresenceOptions options);

}  // namespace brivane_platform::linux_backend
