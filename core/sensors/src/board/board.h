// The board's fans: the Super-I/O chips on the two configuration ports, their monitors, and
// the fan speeds read from them through the hardware-access driver.
//
// The pipe server owns the board (its board slot): it opens it at the first "fans" question,
// keeps it, and drops it after a read that failed with anything but Busy. Every call here is
// blocking and runs on the server's blocking pool under that slot's lock.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <variant>
#include <vector>

#include "core/sensors/src/pawnio/hardware.h"
#include "core/sensors/src/pawnio/hardware_error.h"
#include "core/src/sensors/answer.h"

namespace brivane_sensors::board {

using BoardFan = brivane_core::sensors::BoardFan;
using FanHeader = brivane_core::sensors::FanHeader;

// The usable monitors (config port 0x2E before 0x4E) and the ISA bus mutex; dropping the
// board closes their driver handles and the mutex.
class Board {
 public:
  struct State;
  explicit Board(std::unique_ptr<State> state);
  Board(Board&&) noexcept;
  Board& operator=(Board&&) noexcept;
  ~Board();

  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// No monitor chip the helper reads answers on either port.
struct NoChip {
  friend bool operator==(const NoChip&, const NoChip&) = default;
};

// The board, no chip, or the answer to give instead (needs_setup of the module's load, or
// unreadable).
using OpenBoardResult = std::variant<Board, NoChip, brivane_core::sensors::Answer>;
using FansResult = std::expected<std::vector<BoardFan>, pawnio::HardwareError>;

OpenBoardResult open_board(const std::filesystem::path& modules_dir);
OpenBoardResult open_board(const Hardware& hardware, const std::filesystem::path& modules_dir);

// Every monitor's fans, monitor after monitor; the first error ends the read and nothing
// read before it is returned.
FansResult read_fans(Board& board);

}  // namespace brivane_sensors::board
