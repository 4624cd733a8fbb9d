/*
 * Connects the server's reader interfaces to the processor and board libraries. SystemReaders
 * opens a device through the library's free functions and moves the opened handle into a
 * RealProcessor or RealBoard, which owns it and forwards reads to it. The handle therefore lives
 * exactly as long as the object given to the caller. A failed open comes back as the library's own
 * Answer.
 */
#include "core/sensors/src/server/readers.h"

namespace brivane_sensors::server {
namespace {

class RealProcessor final : public OpenProcessor {
 public:
  explicit RealProcessor(processor::ProcessorReader reader) : reader_(std::move(reader)) {}
  processor::Vendor vendor() const override { return reader_.vendor(); }
  processor::TemperatureResult read_temperature() override { return processor::read_temperature(reader_); }
  processor::EnergyResult read_energy() override { return processor::read_energy(reader_); }

 private:
  processor::ProcessorReader reader_;
};

class RealBoard final : public OpenBoard {
 public:
  explicit RealBoard(board::Board board) : board_(std::move(board)) {}
  board::FansResult read_fans() override { return board::read_fans(board_); }

 private:
  board::Board board_;
};

class SystemReaders final : public Readers {
 public:
  processor::VendorResult cpu_vendor() override { return processor::cpu_vendor(); }

  std::expected<std::unique_ptr<OpenProcessor>, Answer> open_processor(const std::filesystem::path& modules_dir,
                                                                       processor::Vendor vendor) override {
    auto opened = processor::open_processor(modules_dir, vendor);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return std::make_unique<RealProcessor>(std::move(*opened));
  }

  std::variant<std::unique_ptr<OpenBoard>, board::NoChip, Answer> open_board(
      const std::filesystem::path& modules_dir) override {
    auto opened = board::open_board(modules_dir);
    // The variant is unpacked by type because the board moves into a new owner. Once Board and
    // NoChip are ruled out, std::get takes the Answer; it would throw if the variant held anything
    // else.
    if (auto* found = std::get_if<board::Board>(&opened)) return std::make_unique<RealBoard>(std::move(*found));
    if (auto* none = std::get_if<board::NoChip>(&opened)) return *none;
    return std::get<Answer>(std::move(opened));
  }
};

}  // namespace

std::shared_ptr<Readers> system_readers() { return std::make_shared<SystemReaders>(); }

}  // namespace brivane_sensors::server
