// The program in the foreground, whose frame rate the game.fps reading asks the sensors
// helper for. Any program in front counts; one that presents no frames simply gives none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foreground_window.h"

namespace brivane_core::companion::readings {

struct ForegroundProgram {
  std::uint32_t process_id = 0;
  std::string app;  // the file's description, or else its file stem
  friend bool operator==(const ForegroundProgram&, const ForegroundProgram&) = default;
};

// None when no window is in front, it names no process, or its program cannot be told
// (those two with a Debug line). Never fails.
std::optional<ForegroundProgram> foreground_game(brivane_platform::ForegroundWindow& window);

// The helper's request line for a process: "game.fps {pid}".
std::string game_fps_request(std::uint32_t process_id);

}  // namespace brivane_core::companion::readings
