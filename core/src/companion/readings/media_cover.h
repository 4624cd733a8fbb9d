// Reading the cover of what plays: the bytes of the sampled session's thumbnail, and the
// cover task that turns them into artwork on the runtime's blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/src/companion/readings/reading_result.h"
#include "core/src/runtime/clock.h"
#include "platform/media_sessions.h"

namespace brivane_core::companion::readings {

// Covers larger than this are not read.
inline constexpr std::uint64_t kCoverReadLimit = 8388608;

// The cover's bytes of `session` (the one just sampled), none when its media has no
// thumbnail, or the error text of the step that failed. Blocks on the platform's waits.
ReadingResult<std::optional<std::vector<std::uint8_t>>> read_cover(brivane_platform::MediaSession& session);

// The cover task's body: the artwork text, or none when there is no cover or it cannot be
// read or made (logged at Info). Logs at Debug how long it took.
std::optional<std::string> read_cover_task(brivane_platform::MediaSession& session, const runtime::Clock& clock);

}  // namespace brivane_core::companion::readings
