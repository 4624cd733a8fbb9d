// Readers for the server's tests: each open and read takes the next scripted result, counts
// itself, and calls a hook inside the read (under the server's slot lock), so a test can hold
// a question inside the hardware.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <variant>

#include "core/sensors/src/server/readers.h"

namespace brivane_sensors::server::testing {

namespace sensors = brivane_core::sensors;

// The nullopt puts an entry without a value beside one that has 47.0, so the default reading
// covers both cases.
inline sensors::Temperature some_temperature() { return sensors::Temperature{48.5, {47.0, std::nullopt}}; }
// The second value is exactly 1/65536, a power of two, so a double holds it without rounding and
// tests can compare it exactly.
inline sensors::Energy some_energy() { return sensors::Energy{123456, 0.0000152587890625}; }

inline pawnio::HardwareError hardware_error(pawnio::HardwareErrorKind kind, std::string message) {
  return pawnio::HardwareError{kind, std::move(message)};
}

struct OpenBoardScript {};  // the board opens

// Must be owned by a std::shared_ptr: the open methods call shared_from_this(), which throws
// std::bad_weak_ptr otherwise. The opened objects share that ownership, so their destructors can
// still count after the test has let go of its own pointer.
class ScriptedReaders final : public Readers, public std::enable_shared_from_this<ScriptedReaders> {
 public:
  processor::VendorResult vendor = processor::Vendor::Intel;
  // Empty: the next open gives a reader.
  std::deque<sensors::Answer> processor_refusals;
  // Tests fill these queues directly, without the private mutex_, so they should be filled before
  // the server's threads start reading.
  std::deque<processor::TemperatureResult> temperatures;                                  // empty: some_temperature()
  std::deque<processor::EnergyResult> energies;                                           // empty: some_energy()
  std::deque<std::variant<OpenBoardScript, board::NoChip, sensors::Answer>> board_opens;  // empty: opens
  std::deque<board::FansResult> fans;  // empty: one processor fan at 1200 rpm
  // Called inside every read with "processor" or "fans".
  std::function<void(std::string_view)> on_read;

  // Atomic, so a test can watch the counters from its own thread while a read is held in the hook.
  std::atomic<int> processor_opens{0};
  std::atomic<int> processors_closed{0};
  std::atomic<int> board_probes{0};
  std::atomic<int> boards_closed{0};
  std::atomic<int> processor_reads{0};
  std::atomic<int> fan_reads{0};

  processor::VendorResult cpu_vendor() override { return vendor; }

  std::expected<std::unique_ptr<OpenProcessor>, sensors::Answer> open_processor(const std::filesystem::path&,
                                                                                processor::Vendor vendor) override {
    // Counted before the script is looked at, so a refused open counts too.
    ++processor_opens;
    std::lock_guard lock(mutex_);
    if (!processor_refusals.empty()) {
      auto answer = processor_refusals.front();
      processor_refusals.pop_front();
      return std::unexpected(answer);
    }
    return std::make_unique<Processor>(shared_from_this(), vendor);
  }

  std::variant<std::unique_ptr<OpenBoard>, board::NoChip, sensors::Answer> open_board(
      const std::filesystem::path&) override {
    ++board_probes;
    std::unique_lock lock(mutex_);
    if (!board_opens.empty()) {
      auto next = board_opens.front();
      board_opens.pop_front();
      // An OpenBoardScript entry matches neither check and falls through to the open below. A
      // queue of NoChip, OpenBoardScript gives no chip on the first probe and a board on the
      // second, and once it is empty further probes open as well.
      if (auto* none = std::get_if<board::NoChip>(&next)) return *none;
      if (auto* answer = std::get_if<sensors::Answer>(&next)) return *answer;
    }
    return std::make_unique<Board>(shared_from_this());
  }

 private:
  // Takes the front entry under the lock, or the fallback when the queue is empty. With one
  // scripted temperature, the first read returns it and the second returns some_temperature().
  template <typename T>
  T next(std::deque<T>& queue, T otherwise) {
    std::lock_guard lock(mutex_);
    if (queue.empty()) return otherwise;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
  }

  // Runs without mutex_ held, so a hook that blocks does not stop opens, which need that lock.
  void hook(std::string_view what) {
    if (on_read) on_read(what);
  }

  class Processor final : public OpenProcessor {
   public:
    Processor(std::shared_ptr<ScriptedReaders> owner, processor::Vendor vendor)
        : owner_(std::move(owner)), vendor_(vendor) {}
    ~Processor() override { ++owner_->processors_closed; }
    processor::Vendor vendor() const override { return vendor_; }
    processor::TemperatureResult read_temperature() override {
      // The count goes up before the hook runs, so a test that sees it change knows the read has
      // begun. The result is taken only after the hook returns.
      ++owner_->processor_reads;
      owner_->hook("processor");
      return owner_->next(owner_->temperatures, processor::TemperatureResult(some_temperature()));
    }
    processor::EnergyResult read_energy() override {
      ++owner_->processor_reads;
      owner_->hook("processor");
      return owner_->next(owner_->energies, processor::EnergyResult(some_energy()));
    }

   private:
    std::shared_ptr<ScriptedReaders> owner_;
    processor::Vendor vendor_;
  };

  class Board final : public OpenBoard {
   public:
    explicit Board(std::shared_ptr<ScriptedReaders> owner) : owner_(std::move(owner)) {}
    ~Board() override { ++owner_->boards_closed; }
    board::FansResult read_fans() override {
      ++owner_->fan_reads;
      owner_->hook("fans");
      return owner_->next(owner_->fans,
                          board::FansResult(std::vector<board::BoardFan>{{board::FanHeader::Cpu, 1200.0}}));
    }

   private:
    std::shared_ptr<ScriptedReaders> owner_;
  };

  // Guards the scripted queues during opens and reads; vendor and on_read are used without it.
  std::mutex mutex_;
};

}  // namespace brivane_sensors::server::testing
