// ServerState: what the pipe server and every connection share for one service run: the
// modules folder, the frame counter, and the processor and board slots, each behind its own
// lock held for a whole question, so questions of one kind run one at a time while a
// processor question and a fans question can run together.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <variant>
#include <vector>

#include "core/sensors/src/frames/frame_counter.h"
#include "core/sensors/src/server/readers.h"
#include "core/src/sensors/answer.h"

namespace brivane_sensors::server {

inline constexpr std::string_view kLogTarget = "brivane_sensors::service";

enum class ProcessorReading : std::uint8_t { Temperature, Energy };

// "Temperature", "Energy".
std::string_view reading_name(ProcessorReading reading);

namespace processor_slot {
struct NotOpened {
  processor::Vendor vendor;
};
struct Open {
  std::unique_ptr<OpenProcessor> reader;
};
struct Unsupported {
  processor::ProcessorKind kind;
};
}  // namespace processor_slot
using ProcessorState = std::variant<processor_slot::NotOpened, processor_slot::Open, processor_slot::Unsupported>;

namespace board_slot {
struct Unopened {};
struct Open {
  std::unique_ptr<OpenBoard> board;
};
struct NoChip {};
}  // namespace board_slot
using BoardState = std::variant<board_slot::Unopened, board_slot::Open, board_slot::NoChip>;

class ServerState {
 public:
  // Asks the readers which processor this is and logs what will be read.
  ServerState(std::filesystem::path program_dir, std::shared_ptr<Readers> readers,
              std::shared_ptr<frames::FrameCounter> frames);
  ServerState(const ServerState&) = delete;
  ServerState& operator=(const ServerState&) = delete;

  const std::filesystem::path& program_dir() const { return program_dir_; }
  const std::filesystem::path& modules_dir() const { return modules_dir_; }
  frames::FrameCounter& frames() { return *frames_; }

  // The processor slot's logic for one question. Blocking.
  brivane_core::sensors::Answer read_processor(ProcessorReading reading);
  // The board slot's logic for one "fans" question. Blocking.
  brivane_core::sensors::Answer read_fans();

 private:
  const std::filesystem::path program_dir_;
  const std::filesystem::path modules_dir_;
  const std::shared_ptr<Readers> readers_;
  const std::shared_ptr<frames::FrameCounter> frames_;

  std::mutex processor_mutex_;
  ProcessorState processor_;
  std::vector<ProcessorReading> unreachable_readings_;  // only grows

  std::mutex board_mutex_;
  BoardState board_ = board_slot::Unopened{};
};

// The dispatcher: the answer to one trimmed request line. Blocking (hardware access and
// process starts happen inside).
brivane_core::sensors::Answer answer_request(ServerState& state, std::string_view request);

}  // namespace brivane_sensors::server
