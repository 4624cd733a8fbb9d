/*
 * Opens the board by probing the two configuration ports in turn, then reads fan speeds from the
 * monitors it found. For one port the path is load, detect, check, keep: the module's handle moves
 * into a Monitor once a chip was detected, and the Monitor joins the board once its check passed.
 * Port access runs under the ISA bus mutex, taken separately for a detection, a check and one
 * monitor's fans, so another program can get the bus in between.
 */
#include "core/sensors/src/board/board.h"

#include <optional>
#include <vector>

#include "core/log-file/src/log.h"
#include "core/sensors/src/board/detect.h"
#include "core/sensors/src/board/fans.h"
#include "core/sensors/src/board/monitor.h"
#include "core/sensors/src/pawnio/global_mutex.h"
#include "core/sensors/src/pawnio/pawnio.h"

namespace brivane_sensors::board {

struct Board::State {
  Hardware hardware;
  std::vector<Monitor> monitors;  // config port 0x2E before 0x4E
  pawnio::GlobalMutex isa;
};

Board::Board(std::unique_ptr<State> state) : state_(std::move(state)) {}
Board::Board(Board&&) noexcept = default;
Board& Board::operator=(Board&&) noexcept = default;
Board::~Board() = default;

namespace {

using brivane_core::sensors::Answer;
using brivane_core::sensors::Unreadable;

struct Slot {
  std::uint64_t number;
  std::uint8_t config_port;
};
// The order here becomes the order of the monitors, and so of the fans in the answer.
constexpr Slot kSlots[] = {{0, 0x2E}, {1, 0x4E}};

}  // namespace

OpenBoardResult open_board(const std::filesystem::path& modules_dir) {
  return open_board(current_hardware(), modules_dir);
}

OpenBoardResult open_board(const Hardware& hardware, const std::filesystem::path& modules_dir) {
  auto isa = pawnio::create_global_mutex(*hardware.mutexes, pawnio::kIsaBusMutex);
  if (!isa) {
    brivane_log::warn(kTarget, "Sensors: {}", isa.error());
    return Answer{Unreadable{}};
  }
  auto& clock = *hardware.clock;
  PagePortPatience patience;
  std::vector<Monitor> monitors;
  for (const auto& slot : kSlots) {
    auto handle = pawnio::load_module(*hardware.device, modules_dir / "LpcIO.bin");
    if (!handle) return handle.error();

    LpcPort lpc(**handle, slot.config_port);
    // A mutex that could not be taken and a detection that failed arrive in the same result, so
    // both end the opening below.
    auto detected = pawnio::with_global_mutex(
        *isa, pawnio::kMutexWait, [&] { return detect_chip(lpc, slot.number, clock, *hardware.board_strings); });
    if (!detected) {
      brivane_log::warn(kTarget, "Sensors: the chip at {:#x} was not found: {}", slot.config_port,
                        detected.error().message);
      return Answer{Unreadable{}};
    }
    if (!*detected) {
      brivane_log::debug(kTarget, "Sensors: no monitor chip the helper reads answers at {:#x}", slot.config_port);
      continue;  // the slot's handle closes here
    }
    auto& found = **detected;
    brivane_log::info(kTarget, "Sensors: a {} monitor chip at {:#x}, its registers at {:#x}",
                      chip_debug_form(found.chip), slot.config_port, found.base);

    Monitor monitor{{}, found.chip, std::move(*handle), found.base, slot.config_port};
    auto checked =
        pawnio::with_global_mutex(*isa, pawnio::kMutexWait, [&] { return check_monitor(monitor, clock, patience); });
    // OutOfReach, such as a foreign vendor id, costs just this slot: the loop goes on and the
    // other chip can still make a board. A different error ends the opening and drops the monitors
    // gathered so far, so a board never silently lacks a chip whose check was interrupted.
    if (checked) {
      monitors.push_back(std::move(monitor));
    } else if (checked.error().kind == pawnio::HardwareErrorKind::OutOfReach) {
      brivane_log::warn(kTarget, "Sensors: the chip at {:#x} is not read: {}", slot.config_port,
                        checked.error().message);
    } else {
      brivane_log::info(kTarget, "Sensors: the chip at {:#x} was not checked: {}", slot.config_port,
                        checked.error().message);
      return Answer{Unreadable{}};
    }
  }
  if (monitors.empty()) return NoChip{};
  auto state = std::make_unique<Board::State>(Board::State{hardware, std::move(monitors), std::move(*isa)});
  return Board(std::move(state));
}

FansResult read_fans(Board& board) {
  auto& state = board.state();
  // Shared by all monitors of one call and new for the next, so the wait for a taken page port is
  // limited per question, not per register.
  PagePortPatience patience;
  std::vector<BoardFan> fans;
  for (auto& monitor : state.monitors) {
    auto read = pawnio::with_global_mutex(state.isa, pawnio::kMutexWait,
                                          [&] { return read_monitor_fans(monitor, *state.hardware.clock, patience); });
    if (!read) return std::unexpected(read.error());
    fans.insert(fans.end(), read->begin(), read->end());
  }
  return fans;
}

}  // namespace brivane_sensors::board
