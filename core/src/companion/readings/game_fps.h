// The game.fps reading: the frame rate of whatever program is in front, which the sensors
// helper measures for every process that presents frames. Nothing is kept between
// readings, so a switch of programs shows at the next reading.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "core/src/companion/readings/reading_result.h"
#include "core/src/companion/readings/records.h"
#include "core/src/sensors/sensors_client.h"
#include "platform/foreground_window.h"

namespace brivane_core::companion::readings {

// The program in front and its frame rate: null (no value) when no program is in front or
// the helper has no frames of it right now; the reply's text as the error when the helper
// cannot say. The app is cut to kTextLimitUnits and fps_low rounded to one decimal; fps is
// as the helper gives it. `window` and `client` must outlive the operation.
boost::asio::awaitable<ReadingResult<std::optional<GameFps>>> read_game_fps(brivane_platform::ForegroundWindow& window,
                                                                            const sensors::SensorsClient& client);

}  // namespace brivane_core::companion::readings
