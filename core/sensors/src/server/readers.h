// What the pipe server asks of the processor and board readers: the server owns what they
// open (its slots) and decides, from the kind of each HardwareError, whether to keep it.
// system_readers() are the real ones; tests hand in scripted readers to see each rule.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <variant>
#include <vector>

#include "core/sensors/src/board/board.h"
#include "core/sensors/src/pawnio/hardware_error.h"
#include "core/sensors/src/processor/processor.h"
#include "core/src/sensors/answer.h"

namespace brivane_sensors::server {

using brivane_core::sensors::Answer;

// A processor reader that is set up; dropping it closes its handles.
class OpenProcessor {
 public:
  virtual ~OpenProcessor() = default;
  virtual processor::Vendor vendor() const = 0;
  virtual processor::TemperatureResult read_temperature() = 0;
  virtual processor::EnergyResult read_energy() = 0;
};

// A board whose monitor chips were found; dropping it closes their handles.
class OpenBoard {
 public:
  virtual ~OpenBoard() = default;
  virtual board::FansResult read_fans() = 0;
};

class Readers {
 public:
  virtual ~Readers() = default;
  virtual processor::VendorResult cpu_vendor() = 0;
  // The reader, or the answer to give instead.
  virtual std::expected<std::unique_ptr<OpenProcessor>, Answer> open_processor(const std::filesystem::path& modules_dir,
                                                                               processor::Vendor vendor) = 0;
  // The board, no chip, or the answer to give instead.
  virtual std::variant<std::unique_ptr<OpenBoard>, board::NoChip, Answer> open_board(
      const std::filesystem::path& modules_dir) = 0;
};

std::shared_ptr<Readers> system_readers();

}  // namespace brivane_sensors::server
