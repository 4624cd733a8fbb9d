#include "core/sensors/src/board/board.h"

namespace brivane_sensors::board {

struct Board::State {};

Board::Board(std::unique_ptr<State> state) : state_(std::move(state)) {}
Board::Board(Board&&) noexcept = default;
Board& Board::operator=(Board&&) noexcept = default;
Board::~Board() = default;

// Until the driver access exists, no board has a chip the helper reads.
OpenBoardResult open_board(const std::filesystem::path&) { return NoChip{}; }

FansResult read_fans(Board&) {
  return std::unexpected(pawnio::HardwareError{pawnio::HardwareErrorKind::ReadFailed, "not read yet"});
}

}  // namespace brivane_sensors::board
