// Presence: whether some program uses a microphone or a camera now (read from the privacy
// consent store, which the system updates whenever an application starts or stops using a
// device), since when nobody has touched keyboard or mouse, and whether the session is
// locked. Every reading asks the system again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/companion/readings/reading_result.h"
#include "core/src/companion/readings/records.h"
#include "core/src/runtime/clock.h"
#include "platform/consent_store.h"
#include "platform/last_input.h"
#include "platform/session_state.h"
#include "platform/tick_count.h"

namespace brivane_core::companion::readings {

inline constexpr std::string_view kMicrophone = "microphone";
inline constexpr std::string_view kWebcam = "webcam";
inline constexpr std::string_view kConsentStoreKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore";

// The registry steps of the walk; their errors are the registry's statuses.
// An open key, none when it does not exist, or the status.
std::expected<std::optional<std::unique_ptr<brivane_platform::RegistryKey>>, brivane_platform::RegistryStatus>
open_registry_key(brivane_platform::ConsentStore& store, const brivane_platform::RegistryKey* parent,
                  std::string_view subkey);
// The QWORD value, none when the subkey or the value does not exist, or the status.
std::expected<std::optional<std::uint64_t>, brivane_platform::RegistryStatus> read_registry_qword(
    brivane_platform::ConsentStore& store, const brivane_platform::RegistryKey& key, std::string_view subkey,
    std::string_view value);
// The subkey names in enumeration order, or the status.
std::expected<std::vector<std::string>, brivane_platform::RegistryStatus> list_subkeys(
    brivane_platform::ConsentStore& store, const brivane_platform::RegistryKey& key);

// Whether any application record of the device ("microphone" or "webcam") is in use; false
// when the device has no records at all.
ReadingResult<bool> device_in_use(brivane_platform::ConsentStore& store, std::string_view device);

// Milliseconds since the session's last keyboard or mouse input.
ReadingResult<std::uint32_t> idle_ms(brivane_platform::LastInput& input, brivane_platform::TickCount& ticks);

ReadingResult<bool> session_locked(brivane_platform::SessionState& session);

// What presence_idle needs of the system.
struct PresenceSources {
  brivane_platform::LastInput& input;
  brivane_platform::TickCount& ticks;
  brivane_platform::SessionState& session;
  const runtime::Clock& clock;
};

// The idle reading. `idle_since` is the session's idle state (the value last given): once the
// user has been away for 60 s, idle_since = now − idle time, kept at its previous value while
// the two differ by less than 2000 ms; it is cleared as soon as the user is back. A failed
// reading leaves it as it was.
ReadingResult<PresenceIdle> presence_idle(const PresenceSources& sources, std::optional<std::int64_t>& idle_since);

}  // namespace brivane_core::companion::readings
