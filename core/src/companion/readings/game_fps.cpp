/*
 * Finds the front program first and asks the sensors helper about its process id only when there
 * is one, then turns the reply into a record, a null or an error.
 */
#include "core/src/companion/readings/game_fps.h"

#include "core/src/companion/readings/foreground_game.h"
#include "core/src/companion/readings/helper_reply.h"
#include "core/src/companion/readings/reading_text.h"
#include "core/src/companion/readings/rounding.h"

namespace brivane_core::companion::readings {

boost::asio::awaitable<ReadingResult<std::optional<GameFps>>> read_game_fps(brivane_platform::ForegroundWindow& window,
                                                                            const sensors::SensorsClient& client) {
  auto program = foreground_game(window);
  if (!program) co_return std::optional<GameFps>();

  auto reply = frames_reply(co_await client.ask_with_limit(game_fps_request(program->process_id)), program->app);
  switch (reply.kind()) {
    case HelperReply<GameFps>::Kind::Value: break;
    case HelperReply<GameFps>::Kind::NothingYet: co_return std::optional<GameFps>();
    // Any kind but a value or nothing yet ends as an error, so a kind added later would too.
    default: co_return ReadingError(reply.text());
  }
  GameFps record = *reply;
  record.app = truncate_utf16(record.app);
  // A half moves away from zero: 47.25 becomes 47.3.
  record.fps_low = round_half_away(record.fps_low, 1);
  co_return record;
}

}  // namespace brivane_core::companion::readings
