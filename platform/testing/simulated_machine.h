// A simulated computer for the sensors helper's tests: the hardware-access driver with its
// three modules, model-specific registers by (processor, index), AMD's system-management
// network, a Super-I/O bus with chip models (entry keys, logical devices, banked Nuvoton and
// ITE monitors, the embedded controller's page port), CPUID, the processor cores and the
// thread's place on them, the global mutexes, the board's firmware strings and a clock that
// moves only when slept on. It records every driver call and every bus write.
//
// Each call through its interfaces runs under one lock of the machine's, so a program that
// asks from several threads (a test build of the helper) sees one call at a time; the
// test's own setters and getters are for one thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/hardware_access.h"

namespace brivane_platform::testing {

class SimulatedClock final : public BlockingClock {
 public:
  std::chrono::steady_clock::time_point now() override;
  void sleep_for(std::chrono::microseconds duration) override;
  // Time slept since the clock was made.
  std::chrono::microseconds elapsed() const;

 private:
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  std::chrono::steady_clock::time_point now_ = start_;
};

// One Super-I/O chip on a configuration port.
struct SuperIoChip {
  enum class Keys : std::uint8_t {
    Nuvoton,  // 0x87, 0x87 enters its configuration mode; 0xAA leaves it
    Ite,      // 0x87, 0x01, 0x55, 0x55 (0xAA on port 0x4E) enters; register 0x02 := 0x02 leaves
  };
  Keys keys = Keys::Nuvoton;
  std::uint8_t id = 0;        // register 0x20
  std::uint8_t revision = 0;  // register 0x21
  // In configuration mode from the start, as some ITE chips on 0x4E are.
  bool answers_without_entry = false;
  // The monitor base each read of a logical device's 0x60/0x61 gives, in turn; the last one
  // repeats. A device not listed reads 0x0000.
  std::map<std::uint8_t, std::vector<std::uint16_t>> bases;
  // Other configuration registers (0x28, say), shared by all logical devices.
  std::map<std::uint8_t, std::uint8_t> registers;

  // The model's state.
  bool in_config = false;
  std::vector<std::uint8_t> keys_seen;
  std::uint8_t index = 0;
  std::uint8_t device = 0;
  std::map<std::uint8_t, std::size_t> base_reads;
};

// One hardware monitor at its base port B.
struct MonitorModel {
  enum class Kind : std::uint8_t {
    NuvotonBanked,       // B+5 index (0x4E selects the bank register), B+6 data
    Ite,                 // B+5 index (reads back), B+6 data
    EmbeddedController,  // B+4 page port (0xFF free), B+5 index, B+6 data
  };
  Kind kind = Kind::NuvotonBanked;
  // By register: bank or page in the high byte, index in the low byte (ITE: the index).
  std::map<std::uint16_t, std::uint8_t> registers;
  // Page port: how many reads of B+4 still find it taken; -1 for never free.
  int page_port_taken_reads = 0;
  // ITE: the index register reads back this value once (another program chose one).
  std::optional<std::uint8_t> index_overwritten;

  std::uint8_t index = 0;
  std::uint8_t bank = 0;
  std::uint8_t page = 0xFF;
};

struct DriverCall {
  std::string function;
  std::vector<std::uint64_t> arguments;
  std::set<std::string> mutexes_held;  // the global mutexes held when it ran
};

class SimulatedMachine {
 public:
  SimulatedMachine();
  ~SimulatedMachine();
  SimulatedMachine(const SimulatedMachine&) = delete;
  SimulatedMachine& operator=(const SimulatedMachine&) = delete;

  // The interfaces over this machine, for the code under test.
  HardwareAccess access();

  // --- The processor.
  void set_cpuid(std::uint32_t leaf, CpuidLeaf value, std::uint32_t subleaf = 0);
  // Leaf 0 with the vendor text and the highest basic leaf.
  void set_vendor(std::string_view vendor, std::uint32_t highest_leaf);
  // Leaf 1's EAX.
  void set_signature(std::uint32_t eax);
  // Leaves 0x80000002 to 0x80000004.
  void set_brand(std::string_view brand);

  // Each core by its logical processors; the records the topology gives.
  void set_cores(std::vector<std::vector<unsigned>> cores);
  void set_core_records(std::vector<std::uint8_t> records) { core_records_ = std::move(records); }
  void fail_core_listing(OsError error) { core_listing_error_ = std::move(error); }
  // The processor a thread that was not moved runs on.
  void set_unpinned_cpu(unsigned cpu) { unpinned_cpu_ = cpu; }
  void fail_move_to(unsigned cpu, OsError error) { move_errors_[cpu] = std::move(error); }
  void fail_move_back(OsError error) { move_back_error_ = std::move(error); }
  // The processor the calling thread is on now.
  unsigned current_cpu() const { return pinned_cpu_.value_or(unpinned_cpu_); }
  const std::vector<unsigned>& moves() const { return moves_; }
  bool thread_moved() const { return pinned_cpu_.has_value(); }

  void set_msr(unsigned cpu, std::uint32_t index, std::uint64_t value) { msrs_[{cpu, index}] = value; }
  // A register the same on every processor.
  void set_msr_everywhere(std::uint32_t index, std::uint64_t value) { msrs_everywhere_[index] = value; }
  void fail_msr(std::uint32_t index, OsError error) { msr_errors_[index] = std::move(error); }
  void set_smn(std::uint32_t address, std::uint32_t value) { smn_[address] = value; }
  void fail_smn(OsError error) { smn_error_ = std::move(error); }

  // --- The Super-I/O bus.
  void add_chip(std::uint16_t config_port, SuperIoChip chip) { chips_[config_port] = std::move(chip); }
  void add_monitor(std::uint16_t base, MonitorModel monitor) { monitors_[base] = std::move(monitor); }
  MonitorModel& monitor(std::uint16_t base) { return monitors_.at(base); }
  SuperIoChip& chip(std::uint16_t config_port) { return chips_.at(config_port); }
  // Every byte written to a port, in order.
  const std::vector<std::pair<std::uint16_t, std::uint8_t>>& bus_writes() const { return bus_writes_; }
  void clear_bus_writes() { bus_writes_.clear(); }

  // --- The driver.
  void fail_open(OsError error) { open_error_ = std::move(error); }
  // The unrestricted edition: any bytes load, a broken module included.
  void set_unrestricted(bool unrestricted) { unrestricted_ = unrestricted; }
  // The genuine modules are refused too.
  void refuse_modules(OsError error) { refuse_error_ = std::move(error); }
  // Every call of this function fails, from the `after`th on (0: the first).
  void fail_function(std::string function, OsError error, std::size_t after = 0);
  int opens() const { return opens_; }
  int open_handles() const { return open_handles_; }
  // The bytes of every load, accepted or not.
  const std::vector<std::vector<std::uint8_t>>& loads() const { return loads_; }
  const std::vector<DriverCall>& calls() const { return calls_; }
  // The output length of every execute call, in order.
  const std::vector<std::size_t>& output_lengths() const { return output_lengths_; }
  const std::vector<std::vector<std::uint8_t>>& requests() const { return requests_; }
  void clear_calls();

  // --- The global mutexes.
  void fail_mutex_open(OsError error) { mutex_open_error_ = std::move(error); }
  // Another program holds it: every wait times out after its whole limit.
  void hold_mutex_elsewhere(std::string name, bool held) { held_elsewhere_[std::move(name)] = held; }
  // The next wait finds it abandoned.
  void abandon_mutex(std::string name) { abandoned_.insert(std::move(name)); }
  void fail_mutex_wait(std::string name, OsError error) { wait_errors_[std::move(name)] = std::move(error); }
  const std::set<std::string>& mutexes_held() const { return held_; }
  int mutexes_open() const { return mutexes_open_; }
  int acquisitions(const std::string& name) const;

  // --- The board's firmware strings; a value not set cannot be read.
  void set_board_string(std::string name, std::string value) { board_strings_[std::move(name)] = std::move(value); }

  SimulatedClock& clock() { return *clock_; }

  // Used by the simulated interfaces.
  struct Access;

 private:
  friend struct Access;
  std::expected<std::vector<std::uint64_t>, OsError> run(int module, const std::string& function,
                                                         const std::vector<std::uint64_t>& args,
                                                         std::optional<std::uint16_t>& config_port);
  std::uint8_t bus_in(std::uint16_t port);
  void bus_out(std::uint16_t port, std::uint8_t value);

  std::recursive_mutex mutex_;
  std::shared_ptr<SimulatedClock> clock_ = std::make_shared<SimulatedClock>();
  std::map<std::pair<std::uint32_t, std::uint32_t>, CpuidLeaf> cpuid_;
  std::vector<std::uint8_t> core_records_;
  std::optional<OsError> core_listing_error_;
  unsigned unpinned_cpu_ = 0;
  std::optional<unsigned> pinned_cpu_;
  std::map<unsigned, OsError> move_errors_;
  std::optional<OsError> move_back_error_;
  std::vector<unsigned> moves_;
  std::map<std::pair<unsigned, std::uint32_t>, std::uint64_t> msrs_;
  std::map<std::uint32_t, std::uint64_t> msrs_everywhere_;
  std::map<std::uint32_t, OsError> msr_errors_;
  std::map<std::uint32_t, std::uint32_t> smn_;
  std::optional<OsError> smn_error_;
  std::map<std::uint16_t, SuperIoChip> chips_;
  std::map<std::uint16_t, MonitorModel> monitors_;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> bus_writes_;
  std::optional<OsError> open_error_;
  bool unrestricted_ = false;
  std::optional<OsError> refuse_error_;
  struct FunctionFailure {
    OsError error;
    std::size_t after = 0;
    std::size_t seen = 0;
  };
  std::map<std::string, FunctionFailure> function_failures_;
  int opens_ = 0;
  int open_handles_ = 0;
  std::vector<std::vector<std::uint8_t>> loads_;
  std::vector<DriverCall> calls_;
  std::vector<std::size_t> output_lengths_;
  std::vector<std::vector<std::uint8_t>> requests_;
  std::optional<OsError> mutex_open_error_;
  std::map<std::string, bool> held_elsewhere_;
  std::set<std::string> abandoned_;
  std::map<std::string, OsError> wait_errors_;
  std::set<std::string> held_;
  std::map<std::string, int> acquisitions_;
  int mutexes_open_ = 0;
  std::map<std::string, std::string> board_strings_;
};

// The bytes of a module file as the helper ships it (data/modules), for tests that write a
// modules folder; and a folder with all three.
std::vector<std::uint8_t> shipped_module_bytes(PawnIoModule module);
void write_shipped_modules(const std::filesystem::path& folder);

}  // namespace brivane_platform::testing
