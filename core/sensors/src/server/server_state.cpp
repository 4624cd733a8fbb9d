/*
 * Turns a request line into an answer and keeps what was learnt about the hardware between
 * questions. answer_request picks the path by exact words; processor and fan questions go through
 * a slot that is opened at the first question and reused. A failed opening leaves the slot
 * unopened, a busy device leaves it open, and a failed read drops it, so the next question starts
 * afresh. An unsupported processor, a board without a chip and a reading out of reach are final
 * for the life of the state.
 */
#include "core/sensors/src/server/server_state.h"

#include <algorithm>
#include <system_error>

#include "core/log-file/src/log.h"
#include "core/sensors/src/server/request_line.h"
#include "core/sensors/src/version/version.h"

namespace brivane_sensors::server {

namespace sensors = brivane_core::sensors;
using pawnio::HardwareErrorKind;

std::string_view reading_name(ProcessorReading reading) {
  return reading == ProcessorReading::Temperature ? "Temperature" : "Energy";
}

namespace {

// The readers give either a vendor they support or the kind of processor that rules it out.
// Nothing is opened yet, and nothing later replaces the Unsupported state.
ProcessorState first_processor_state(Readers& readers) {
  auto vendor = readers.cpu_vendor();
  if (auto* supported = std::get_if<processor::Vendor>(&vendor)) {
    brivane_log::info(kLogTarget, "Sensors: reading the sensors of an {} processor",
                      processor::vendor_name(*supported));
    return processor_slot::NotOpened{*supported};
  }
  const auto kind = std::get<processor::ProcessorKind>(vendor);
  brivane_log::info(kLogTarget, "Sensors: the processor's sensors are not read here ({})",
                    sensors::processor_kind_name(kind));
  return processor_slot::Unsupported{kind};
}

template <typename Value>
sensors::Answer as_answer(Value value) {
  return sensors::Answer{std::move(value)};
}

}  // namespace

// The members are initialised in the order of their declaration, and that order matters:
// modules_dir_ is built from program_dir_, and processor_ asks readers_, since the parameters have
// been moved from by then. The readers must not be null.
ServerState::ServerState(std::filesystem::path program_dir, std::shared_ptr<Readers> readers,
                         std::shared_ptr<frames::FrameCounter> frames)
    : program_dir_(std::move(program_dir)),
      modules_dir_(program_dir_ / "modules"),
      readers_(std::move(readers)),
      frames_(std::move(frames)),
      processor_(first_processor_state(*readers_)) {}

sensors::Answer ServerState::read_processor(ProcessorReading reading) {
  std::lock_guard lock(processor_mutex_);
  // Checked before the slot, so a reading known to be out of reach costs no opening, even after
  // the reader was dropped.
  if (std::ranges::find(unreachable_readings_, reading) != unreachable_readings_.end()) {
    return sensors::Unsupported{sensors::ProcessorKind::Unreachable};
  }
  if (auto* unsupported = std::get_if<processor_slot::Unsupported>(&processor_)) {
    return sensors::Unsupported{unsupported->kind};
  }
  if (auto* not_opened = std::get_if<processor_slot::NotOpened>(&processor_)) {
    // On failure the readers hand back a finished answer, such as a set-up need, and the slot
    // stays NotOpened.
    auto opened = readers_->open_processor(modules_dir_, not_opened->vendor);
    // The next question tries again.
    if (!opened) return std::move(opened.error());
    processor_ = processor_slot::Open{std::move(*opened)};
  }

  // The slot is Open here: Unsupported has returned, and NotOpened has either returned or been
  // replaced.
  auto& reader = *std::get<processor_slot::Open>(processor_).reader;
  pawnio::HardwareError error;
  if (reading == ProcessorReading::Temperature) {
    auto value = reader.read_temperature();
    if (value) return as_answer(std::move(*value));
    error = std::move(value.error());
  } else {
    auto value = reader.read_energy();
    if (value) return as_answer(*value);
    error = std::move(value.error());
  }

  switch (error.kind) {
    // Rules out this one reading and keeps the reader. With Energy out of reach, Temperature is
    // still read through the same handles. A reading is added once at most, because the check at
    // the top returns before a second try.
    case HardwareErrorKind::OutOfReach:
      brivane_log::info(kLogTarget, "Sensors: the processor's {} is out of reach on this computer: {}",
                        reading_name(reading), error.message);
      unreachable_readings_.push_back(reading);
      return sensors::Unsupported{sensors::ProcessorKind::Unreachable};
    // The reader stays open, so the next question reads again without a new set-up.
    case HardwareErrorKind::Busy:
      brivane_log::info(kLogTarget, "Sensors: the processor's {} was not read: {}", reading_name(reading),
                        error.message);
      return sensors::Unreadable{};
    case HardwareErrorKind::ReadFailed: break;
  }
  // The error was moved into a local, and the vendor is taken from the reader before the
  // assignment destroys it.
  brivane_log::warn(kLogTarget, "Sensors: the processor's {} was not read: {}", reading_name(reading), error.message);
  // Dropping the reader closes its handles; the next question sets it up again.
  processor_ = processor_slot::NotOpened{reader.vendor()};
  return sensors::Unreadable{};
}

sensors::Answer ServerState::read_fans() {
  std::lock_guard lock(board_mutex_);
  if (std::holds_alternative<board_slot::NoChip>(board_)) return sensors::NoFanChip{};
  if (std::holds_alternative<board_slot::Unopened>(board_)) {
    auto opened = readers_->open_board(modules_dir_);
    // An opening has three results: a finished answer, which leaves the board unopened, no chip,
    // which is remembered, or an open board.
    if (auto* answer = std::get_if<sensors::Answer>(&opened)) return std::move(*answer);
    if (std::holds_alternative<board::NoChip>(opened)) {
      brivane_log::info(kLogTarget, "Sensors: the board has no monitor chip the helper reads");
      board_ = board_slot::NoChip{};
      return sensors::NoFanChip{};
    }
    board_ = board_slot::Open{std::get<std::unique_ptr<OpenBoard>>(std::move(opened))};
  }

  auto fans = std::get<board_slot::Open>(board_).board->read_fans();
  if (fans) return sensors::Fans{std::move(*fans)};
  // Busy is the one error that keeps the board. Out of reach has no rule of its own here and drops
  // the board like a failed read.
  if (fans.error().kind == HardwareErrorKind::Busy) {
    brivane_log::info(kLogTarget, "Sensors: the fans were not read: {}", fans.error().message);
    return sensors::Unreadable{};
  }
  brivane_log::warn(kLogTarget, "Sensors: the fans were not read: {}", fans.error().message);
  // The chips are looked for again at the next question.
  board_ = board_slot::Unopened{};
  return sensors::Unreadable{};
}

sensors::Answer answer_request(ServerState& state, std::string_view request) {
  // The space belongs to the prefix: "game.fps" and "game.fps1" fall through to the last refusal,
  // while "game.fps -1" is refused here with its own log line.
  constexpr std::string_view kFrameRate = "game.fps ";
  if (request.starts_with(kFrameRate)) {
    if (auto process_id = parse_process_id(request.substr(kFrameRate.size()))) {
      return state.frames().frame_rate(*process_id);
    }
    brivane_log::info(kLogTarget, "Sensors: a frame rate was asked for a process that is no number");
    return sensors::Refused{};
  }
  if (request == "cpu.temp") return state.read_processor(ProcessorReading::Temperature);
  if (request == "cpu.energy") return state.read_processor(ProcessorReading::Energy);
  if (request == "fans") return state.read_fans();
  if (request == "frames") {
    const auto presentmon = frames::presentmon_path(state.program_dir());
    std::error_code error;
    // Looked up anew for each question, so a file put in place later counts at once. With the
    // error code the call does not throw, and a failed lookup counts as missing.
    if (std::filesystem::exists(presentmon, error)) return sensors::Counting{};
    brivane_log::warn(frames::kLogTarget, "Sensors: {} is missing", presentmon.string());
    return sensors::NeedsSetup{sensors::SetupNeed::ReinstallHelper};
  }
  if (request == "version") return sensors::Version{std::string(kHelperVersion)};
  brivane_log::info(kLogTarget, "Sensors: a request it does not take was refused");
  return sensors::Refused{};
}

}  // namespace brivane_sensors::server
