// The current session's lock state, as the session flags of the Windows session information
// (WTSQuerySessionInformationW, WTSSessionInfoEx) give it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "platform/os_error.h"

namespace brivane_platform {

namespace session {
inline constexpr std::uint32_t kStateLock = 0;
inline constexpr std::uint32_t kStateUnlock = 1;
inline constexpr std::uint32_t kStateUnknown = 0xFFFFFFFF;
}  // namespace session

class SessionState {
 public:
  virtual ~SessionState() = default;
  // The current session's flags (session::kState*).
  virtual std::expected<std::uint32_t, OsError> session_flags() = 0;
};

std::shared_ptr<SessionState> system_session_state();

}  // namespace brivane_platform
