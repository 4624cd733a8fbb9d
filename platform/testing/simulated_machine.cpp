/*
 * Plays the hardware side of a machine: a module-loading driver, processor identification and
 * topology, thread affinity, named mutexes and board strings. access() hands out small objects
 * that refer back to one machine, so they share its state and its lock, and the machine must
 * outlive them. A driver request goes from the handle's control() through run() to the scripted
 * registers, or to bus_in and bus_out for port functions. These three work under the lock that
 * control() holds. Along the way the machine records loads, requests, calls, moves and port writes
 * for the test to look at.
 */
#include "platform/testing/simulated_machine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/check.h"

namespace brivane_platform::testing {

std::chrono::steady_clock::time_point SimulatedClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

// Moves the simulated time forward and returns at once, so a wait of 100 ms costs a test no real
// time.
void SimulatedClock::sleep_for(std::chrono::microseconds duration) {
  std::lock_guard lock(mutex_);
  now_ += duration;
}

std::chrono::microseconds SimulatedClock::elapsed() const {
  std::lock_guard lock(mutex_);
  return std::chrono::duration_cast<std::chrono::microseconds>(now_ - start_);
}

namespace {

// Shares an int with the PawnIoModule values, so it has to stay outside their range.
constexpr int kNoModule = -1;

OsError invalid(std::string_view what) { return os_error(kErrorInvalidParameter, what); }

}  // namespace

// Nested in the machine so that these classes can reach its private state. Methods called from
// outside take the machine's lock themselves.
struct SimulatedMachine::Access {
  class Handle final : public PawnIoHandle {
   public:
    // Takes no lock because Device::open already holds it while constructing the handle. The
    // destructor runs outside open() and so locks for itself.
    explicit Handle(SimulatedMachine& machine) : machine_(machine) { ++machine_.open_handles_; }
    ~Handle() override {
      std::lock_guard lock(machine_.mutex_);
      --machine_.open_handles_;
    }

    std::expected<std::size_t, OsError> control(std::uint32_t code, std::span<const std::uint8_t> input,
                                                std::span<std::uint8_t> output) override {
      std::lock_guard lock(machine_.mutex_);
      if (code == kPawnIoLoadModule) {
        // Recorded before any check, so refused loads show up in loads_ too.
        machine_.loads_.emplace_back(input.begin(), input.end());
        // A handle carries one module until it is closed; loading another one takes a new handle.
        if (module_ != kNoModule) return std::unexpected(invalid("a module is loaded already"));
        auto pinned = pinned_pawnio_module(input);
        if (!pinned && !machine_.unrestricted_) {
          return std::unexpected(os_error(577, "the module's signature does not verify"));
        }
        // Comes after the signature check, so this scripted refusal is seen by modules that would
        // otherwise load.
        if (machine_.refuse_error_) return std::unexpected(*machine_.refuse_error_);
        // The unrestricted edition takes anything; a broken copy then stands for the module
        // it was made from, which the test does not reach anyway.
        module_ = pinned ? static_cast<int>(*pinned) : static_cast<int>(PawnIoModule::LpcIo);
        return 0;
      }
      if (code != kPawnIoExecute) return std::unexpected(os_error(kErrorInvalidFunction, "no such control code"));
      // The raw request and the output size are kept even if no module is loaded or the request
      // does not parse; calls_ gets an entry only once both hold.
      machine_.requests_.emplace_back(input.begin(), input.end());
      machine_.output_lengths_.push_back(output.size());
      if (module_ == kNoModule) return std::unexpected(os_error(kErrorInvalidFunction, "no module is loaded"));
      auto call = parse_pawnio_call(input);
      if (!call) return std::unexpected(invalid("the request does not read"));
      // Stores the mutexes held at this moment with the call, so a test can tell which driver
      // calls were made under which mutex.
      machine_.calls_.push_back({call->function, call->arguments, machine_.held_});
      // The slot is passed by reference: a selection made by one request stays with this handle
      // for the next ones, and other handles do not see it.
      auto results = machine_.run(module_, call->function, call->arguments, config_port_);
      if (!results) return std::unexpected(results.error());
      // The driver writes only what the function gives; the caller's zeroed slots keep 0.
      return write_pawnio_results(*results, output);
    }

   private:
    SimulatedMachine& machine_;
    int module_ = kNoModule;
    std::optional<std::uint16_t> config_port_;
  };

  class Device final : public PawnIoDevice {
   public:
    explicit Device(SimulatedMachine& machine) : machine_(machine) {}
    std::expected<std::unique_ptr<PawnIoHandle>, OsError> open() override {
      std::lock_guard lock(machine_.mutex_);
      // Counts attempts, failed ones included; open_handles_ counts the handles that exist.
      ++machine_.opens_;
      if (machine_.open_error_) return std::unexpected(*machine_.open_error_);
      return std::make_unique<Handle>(machine_);
    }

   private:
    SimulatedMachine& machine_;
  };

  class Identification final : public Cpuid {
   public:
    explicit Identification(SimulatedMachine& machine) : machine_(machine) {}
    CpuidLeaf query(std::uint32_t leaf, std::uint32_t subleaf) override {
      std::lock_guard lock(machine_.mutex_);
      auto found = machine_.cpuid_.find({leaf, subleaf});
      // A leaf that was not set reads as all zeros rather than failing.
      return found == machine_.cpuid_.end() ? CpuidLeaf{} : found->second;
    }

   private:
    SimulatedMachine& machine_;
  };

  class Topology final : public ProcessorTopology {
   public:
    explicit Topology(SimulatedMachine& machine) : machine_(machine) {}
    std::expected<void, OsError> core_records(std::span<std::uint8_t> buffer, std::uint32_t& length) override {
      std::lock_guard lock(machine_.mutex_);
      if (machine_.core_listing_error_) return std::unexpected(*machine_.core_listing_error_);
      const auto& records = machine_.core_records_;
      // The needed size is reported before the buffer is checked, so a caller can ask with an
      // empty buffer, allocate and ask again. A scripted listing error returns earlier and leaves
      // length as it was.
      length = static_cast<std::uint32_t>(records.size());
      if (buffer.size() < records.size()) return std::unexpected(os_error(kErrorInsufficientBuffer, "too small"));
      std::copy(records.begin(), records.end(), buffer.begin());
      return {};
    }

   private:
    SimulatedMachine& machine_;
  };

  class Affinity final : public ThreadAffinity {
   public:
    explicit Affinity(SimulatedMachine& machine) : machine_(machine) {}
    std::expected<Saved, OsError> move_to(GroupAffinity target) override {
      std::lock_guard lock(machine_.mutex_);
      // An empty mask names no processor, and counting the trailing zeros of 0 is undefined.
      BRIVANE_CHECK(target.mask != 0, "a move names a processor");
      // Processors are numbered across groups of 64 and the lowest set bit decides: group 1 with
      // mask 0x8 is processor 1 * 64 + 3 = 67.
      unsigned cpu = target.group * 64u + static_cast<unsigned>(__builtin_ctzll(target.mask));
      // A failed move leaves the current place and the list of moves unchanged.
      if (auto error = machine_.move_errors_.find(cpu); error != machine_.move_errors_.end()) {
        return std::unexpected(error->second);
      }
      Saved saved;
      // The saved place: no bits for a thread that was not moved, else its processor + 1.
      if (machine_.pinned_cpu_) saved.bits.push_back(*machine_.pinned_cpu_ + 1);
      machine_.pinned_cpu_ = cpu;
      machine_.moves_.push_back(cpu);
      return saved;
    }
    std::expected<void, OsError> restore(const Saved& saved) override {
      std::lock_guard lock(machine_.mutex_);
      // A failed restore leaves the thread on the processor it was moved to.
      if (machine_.move_back_error_) return std::unexpected(*machine_.move_back_error_);
      if (saved.bits.empty()) {
        machine_.pinned_cpu_.reset();
      } else {
        machine_.pinned_cpu_ = static_cast<unsigned>(saved.bits.front() - 1);
      }
      return {};
    }

   private:
    SimulatedMachine& machine_;
  };

  // Holds are kept by name in the machine, so two objects opened under one name stand for the same
  // mutex.
  class Mutex final : public NamedMutex {
   public:
    Mutex(SimulatedMachine& machine, std::string name) : machine_(machine), name_(std::move(name)) {
      ++machine_.mutexes_open_;
    }
    ~Mutex() override {
      std::lock_guard lock(machine_.mutex_);
      --machine_.mutexes_open_;
    }

    MutexWait wait(std::chrono::milliseconds limit) override {
      std::lock_guard lock(machine_.mutex_);
      // A second wait on a held name fails this check instead of blocking, whichever object the
      // first hold came from.
      BRIVANE_CHECK(!machine_.held_.contains(name_), "holds of a global mutex are never nested");
      if (auto error = machine_.wait_errors_.find(name_); error != machine_.wait_errors_.end()) {
        return {MutexWaitOutcome::Failed, error->second};
      }
      if (machine_.held_elsewhere_[name_]) {
        // Nobody can let go of it meanwhile, so the whole limit passes on the simulated clock and
        // the wait times out.
        machine_.clock_->sleep_for(limit);
        return {MutexWaitOutcome::TimedOut, {}};
      }
      machine_.held_.insert(name_);
      ++machine_.acquisitions_[name_];
      // An abandoned mutex is still acquired: it is already in held_ and counted, and the caller
      // must release it. Erasing the name makes the next wait an ordinary one.
      if (machine_.abandoned_.erase(name_) > 0) return {MutexWaitOutcome::Abandoned, {}};
      return {MutexWaitOutcome::Acquired, {}};
    }

    void release() override {
      std::lock_guard lock(machine_.mutex_);
      BRIVANE_CHECK(machine_.held_.contains(name_), "only a held mutex is released");
      machine_.held_.erase(name_);
    }

   private:
    SimulatedMachine& machine_;
    std::string name_;
  };

  class Mutexes final : public GlobalMutexes {
   public:
    explicit Mutexes(SimulatedMachine& machine) : machine_(machine) {}
    std::expected<std::unique_ptr<NamedMutex>, OsError> open(std::string_view name) override {
      std::lock_guard lock(machine_.mutex_);
      if (machine_.mutex_open_error_) return std::unexpected(*machine_.mutex_open_error_);
      return std::make_unique<Mutex>(machine_, std::string(name));
    }

   private:
    SimulatedMachine& machine_;
  };

  class Strings final : public BoardStrings {
   public:
    explicit Strings(SimulatedMachine& machine) : machine_(machine) {}
    std::expected<std::string, OsError> value(std::string_view name) override {
      std::lock_guard lock(machine_.mutex_);
      auto found = machine_.board_strings_.find(std::string(name));
      if (found == machine_.board_strings_.end()) return std::unexpected(os_error(2));
      return found->second;
    }

   private:
    SimulatedMachine& machine_;
  };
};

SimulatedMachine::SimulatedMachine() = default;
SimulatedMachine::~SimulatedMachine() = default;

// Each call makes new objects over the same machine, so state set or recorded through one set is
// visible through another.
HardwareAccess SimulatedMachine::access() {
  return HardwareAccess{
      .device = std::make_shared<Access::Device>(*this),
      .cpuid = std::make_shared<Access::Identification>(*this),
      .topology = std::make_shared<Access::Topology>(*this),
      .affinity = std::make_shared<Access::Affinity>(*this),
      .mutexes = std::make_shared<Access::Mutexes>(*this),
      .board_strings = std::make_shared<Access::Strings>(*this),
      .clock = clock_,
  };
}

void SimulatedMachine::set_cpuid(std::uint32_t leaf, CpuidLeaf value, std::uint32_t subleaf) {
  cpuid_[{leaf, subleaf}] = value;
}

namespace {

// Packs four characters with the first in the lowest byte, as the processor returns text in
// registers: "Genu" becomes 0x756E6547. Positions past the end of the text give zero bytes.
std::uint32_t word_of(std::string_view text, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint8_t byte = at + i < text.size() ? static_cast<std::uint8_t>(text[at + i]) : 0;
    value |= std::uint32_t{byte} << (8 * i);
  }
  return value;
}

}  // namespace

void SimulatedMachine::set_vendor(std::string_view vendor, std::uint32_t highest_leaf) {
  // The vendor text runs through EBX, EDX, ECX.
  set_cpuid(0, CpuidLeaf{highest_leaf, word_of(vendor, 0), word_of(vendor, 8), word_of(vendor, 4)});
}

void SimulatedMachine::set_signature(std::uint32_t eax) {
  // Reads the leaf first so that its other registers keep what set_cpuid gave them; a leaf not set
  // yet starts from zeros.
  auto leaf = cpuid_[{1, 0}];
  leaf.eax = eax;
  cpuid_[{1, 0}] = leaf;
}

void SimulatedMachine::set_brand(std::string_view brand) {
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Each of the three leaves carries 16 characters, so leaf 0x80000003 starts at character 16.
    // Text beyond 48 characters is dropped and a shorter text is filled up with zeros. Leaf
    // 0x80000000, which tells the highest extended leaf, is not touched here.
    std::size_t at = 16 * i;
    set_cpuid(0x80000002 + i,
              CpuidLeaf{word_of(brand, at), word_of(brand, at + 4), word_of(brand, at + 8), word_of(brand, at + 12)});
  }
}

void SimulatedMachine::set_cores(std::vector<std::vector<unsigned>> cores) {
  core_records_ = build_core_records(cores);
}

void SimulatedMachine::fail_function(std::string function, OsError error, std::size_t after) {
  // Replaces an earlier failure of the same function and starts its count again from 0.
  function_failures_[std::move(function)] = FunctionFailure{std::move(error), after, 0};
}

void SimulatedMachine::clear_calls() {
  // Clears the request records alone; module loads, port writes, moves and acquisition counts
  // stay.
  calls_.clear();
  output_lengths_.clear();
  requests_.clear();
}

int SimulatedMachine::acquisitions(const std::string& name) const {
  auto found = acquisitions_.find(name);
  return found == acquisitions_.end() ? 0 : found->second;
}

std::expected<std::vector<std::uint64_t>, OsError> SimulatedMachine::run(int module, const std::string& function,
                                                                         const std::vector<std::uint64_t>& args,
                                                                         std::optional<std::uint16_t>& config_port) {
  using Results = std::vector<std::uint64_t>;
  if (auto failure = function_failures_.find(function); failure != function_failures_.end()) {
    // Lets the first `after` calls through: with after = 2 the calls see 0 and 1 and pass, and the
    // third and later ones see 2 or more and fail. Calls count even if the module turns out not to
    // have the function.
    if (failure->second.seen++ >= failure->second.after) return std::unexpected(failure->second.error);
  }
  // The argument count must match exactly; a call with another count falls through to the errors
  // further down.
  auto need = [&](std::size_t count) { return args.size() == count; };
  auto lpc = static_cast<int>(PawnIoModule::LpcIo);
  if (module != lpc) {
    if (function == "ioctl_read_msr" && need(1)) {
      auto index = static_cast<std::uint32_t>(args[0]);
      // A scripted error wins over a value, a value for the current processor wins over one set
      // for all of them, and a register with none of these fails as an unknown one does.
      if (auto error = msr_errors_.find(index); error != msr_errors_.end()) return std::unexpected(error->second);
      if (auto found = msrs_.find({current_cpu(), index}); found != msrs_.end()) return Results{found->second};
      if (auto found = msrs_everywhere_.find(index); found != msrs_everywhere_.end()) return Results{found->second};
      return std::unexpected(os_error(kStatusPrivilegedInstruction, "the processor has no such register"));
    }
    if (function == "ioctl_read_smn" && need(1) && module == static_cast<int>(PawnIoModule::AmdFamily17)) {
      if (smn_error_) return std::unexpected(*smn_error_);
      auto found = smn_.find(static_cast<std::uint32_t>(args[0]));
      // The upper half of the slot is not the register's.
      return Results{(found == smn_.end() ? 0 : found->second) | 0xDEAD'0000'0000'0000ull};
    }
    return std::unexpected(os_error(kErrorInvalidFunction, fmt::format("the module has no function {}", function)));
  }

  if (function == "ioctl_select_slot" && need(1)) {
    if (args[0] > 1) return std::unexpected(invalid("no such slot"));
    // Slot 0 puts the chip's index port at 0x2E and slot 1 at 0x4E; the data port is the one after
    // it.
    config_port = args[0] == 0 ? 0x2E : 0x4E;
    return Results{};
  }
  if (function == "ioctl_find_bars" && need(0)) return Results{};
  if (function == "ioctl_pio_inb" && need(1)) return Results{bus_in(static_cast<std::uint16_t>(args[0]))};
  if (function == "ioctl_pio_outb" && need(2)) {
    bus_out(static_cast<std::uint16_t>(args[0]), static_cast<std::uint8_t>(args[1]));
    return Results{};
  }
  // The functions above name their ports themselves or need none; from here on they work through
  // the selected slot.
  if (!config_port) return std::unexpected(invalid("no slot is selected"));
  std::uint16_t port = *config_port;
  if (function == "ioctl_superio_inb" && need(1)) {
    // Chip registers are reached in two steps, the index first and then the data: with slot 0,
    // reading register 0x20 writes 0x20 to port 0x2E and reads port 0x2F.
    bus_out(port, static_cast<std::uint8_t>(args[0]));
    return Results{bus_in(port + 1)};
  }
  if (function == "ioctl_superio_inw" && need(1)) {
    bus_out(port, static_cast<std::uint8_t>(args[0]));
    // The high byte sits in the lower register and is read first. For a base of 0x0290, register
    // 0x60 gives 0x02 and 0x61 gives 0x90. Swapping the reads would upset bus_in, which moves to
    // the next scripted base after 0x61.
    std::uint64_t high = bus_in(port + 1);
    bus_out(port, static_cast<std::uint8_t>(args[0] + 1));
    return Results{(high << 8) | bus_in(port + 1)};
  }
  if (function == "ioctl_superio_outb" && need(2)) {
    bus_out(port, static_cast<std::uint8_t>(args[0]));
    bus_out(port + 1, static_cast<std::uint8_t>(args[1]));
    return Results{};
  }
  return std::unexpected(os_error(kErrorInvalidFunction, fmt::format("the module has no function {}", function)));
}

std::uint8_t SimulatedMachine::bus_in(std::uint16_t port) {
  // chips_ is keyed by index port, so a match on port - 1 means that this is a chip's data port.
  if (auto found = chips_.find(port - 1); found != chips_.end()) {
    SuperIoChip& chip = found->second;
    // Outside configuration mode the chip stays silent and the bus reads 0xFF, as it does where
    // nothing answers.
    if (!chip.in_config && !chip.answers_without_entry) return 0xFF;
    switch (chip.index) {
      case 0x07: return chip.device;
      case 0x20: return chip.id;
      case 0x21: return chip.revision;
      case 0x60:
      case 0x61: {
        auto bases = chip.bases.find(chip.device);
        if (bases == chip.bases.end() || bases->second.empty()) return 0;
        std::size_t& reads = chip.base_reads[chip.device];
        // The bases of a device are a script of successive readings that stays on its last entry:
        // with 0x0000 and 0x0290, the first pair of reads gives 0 and all later pairs give 0x0290.
        std::size_t at = std::min(reads, bases->second.size() - 1);
        std::uint16_t base = bases->second[at];
        if (chip.index == 0x61) ++reads;  // the pair is read high byte first
        return static_cast<std::uint8_t>(chip.index == 0x60 ? base >> 8 : base);
      }
      default: {
        auto value = chip.registers.find(chip.index);
        return value == chip.registers.end() ? 0 : value->second;
      }
    }
  }
  if (chips_.contains(port)) return chips_[port].index;
  for (auto& [base, monitor] : monitors_) {
    // A monitor covers eight ports from its base; offsets 4 (page), 5 (index) and 6 (data) are
    // modelled and the others read 0xFF.
    if (port < base || port > base + 7) continue;
    switch (port - base) {
      case 4:
        if (monitor.kind != MonitorModel::Kind::EmbeddedController) return 0xFF;
        // A negative count keeps the page port taken for good. A positive one runs out: with 2,
        // two reads give 0x01 and the third gives the page.
        if (monitor.page_port_taken_reads < 0) return 0x01;
        if (monitor.page_port_taken_reads > 0) {
          --monitor.page_port_taken_reads;
          return 0x01;
        }
        return monitor.page;
      case 5:
        // Reports another index for a single read, as if someone else had used the port in
        // between; the monitor's own index does not change.
        if (monitor.index_overwritten) return *std::exchange(monitor.index_overwritten, std::nullopt);
        return monitor.index;
      case 6: {
        std::uint16_t reg = monitor.index;
        // The bank or page becomes the high byte of the register's key: bank 0x04 with index 0x21
        // looks up 0x0421.
        if (monitor.kind == MonitorModel::Kind::NuvotonBanked) reg |= std::uint16_t(monitor.bank) << 8;
        if (monitor.kind == MonitorModel::Kind::EmbeddedController) reg |= std::uint16_t(monitor.page) << 8;
        auto value = monitor.registers.find(reg);
        return value == monitor.registers.end() ? 0 : value->second;
      }
      default: return 0xFF;
    }
  }
  return 0xFF;
}

void SimulatedMachine::bus_out(std::uint16_t port, std::uint8_t value) {
  // Logged before the port is looked up, so writes that nothing reacts to are in the list as well.
  bus_writes_.emplace_back(port, value);
  if (auto found = chips_.find(port); found != chips_.end()) {
    SuperIoChip& chip = found->second;
    bool configuring = chip.in_config || chip.answers_without_entry;
    if (configuring) {
      // In configuration mode this value on the index port is the exit key for a Nuvoton chip, so
      // it does not become an index. After leaving, the whole entry sequence is needed again.
      if (chip.keys == SuperIoChip::Keys::Nuvoton && value == 0xAA) {
        chip.in_config = false;
        chip.keys_seen.clear();
        return;
      }
      chip.index = value;
      return;
    }
    chip.keys_seen.push_back(value);
    std::vector<std::uint8_t> entry =
        chip.keys == SuperIoChip::Keys::Nuvoton
            ? std::vector<std::uint8_t>{0x87, 0x87}
            : std::vector<std::uint8_t>{0x87, 0x01, 0x55, static_cast<std::uint8_t>(port == 0x4E ? 0xAA : 0x55)};
    // Keeps the latest keys in a window as long as the entry sequence, so stray bytes before it do
    // no harm: 0x55, 0x87, 0x87 shrinks to 0x87, 0x87 and opens a Nuvoton chip. An Ite chip's last
    // key depends on the port, 0xAA at 0x4E and 0x55 elsewhere.
    if (chip.keys_seen.size() > entry.size()) chip.keys_seen.erase(chip.keys_seen.begin());
    if (chip.keys_seen == entry) {
      chip.in_config = true;
      chip.keys_seen.clear();
    }
    return;
  }
  if (auto found = chips_.find(port - 1); found != chips_.end()) {
    SuperIoChip& chip = found->second;
    // Data written while the chip is locked is dropped without an error.
    if (!chip.in_config && !chip.answers_without_entry) return;
    if (chip.index == 0x07) {
      chip.device = value;
    } else if (chip.index == 0x02 && chip.keys == SuperIoChip::Keys::Ite && (value & 0x02) != 0) {
      // An Ite chip leaves configuration mode through bit 1 of register 0x02, not through a key on
      // the index port.
      chip.in_config = false;
      chip.keys_seen.clear();
    } else {
      // Writes to 0x20, 0x21, 0x60 and 0x61 land here too, but bus_in answers those from the
      // scripted id, revision and bases, so they do not change what is read.
      chip.registers[chip.index] = value;
    }
    return;
  }
  for (auto& [base, monitor] : monitors_) {
    if (port < base || port > base + 7) continue;
    switch (port - base) {
      case 4: monitor.page = value; break;
      case 5: monitor.index = value; break;
      case 6:
        // Index 0x4E selects the bank whichever bank is current. After writing 0x04 there, a write
        // to index 0x21 is stored under 0x0421.
        if (monitor.kind == MonitorModel::Kind::NuvotonBanked && monitor.index == 0x4E) {
          monitor.bank = value;
        } else {
          std::uint16_t reg = monitor.index;
          if (monitor.kind == MonitorModel::Kind::NuvotonBanked) reg |= std::uint16_t(monitor.bank) << 8;
          monitor.registers[reg] = value;
        }
        break;
      default: break;
    }
    return;
  }
}

std::vector<std::uint8_t> shipped_module_bytes(PawnIoModule module) {
  // Read from the source tree, so the tests need it at the path the build was given. Binary mode
  // keeps the bytes unchanged on platforms that translate line ends.
  std::ifstream file(std::filesystem::path(BRIVANE_SOURCE_DIR) / "data/modules" / pawnio_module_file_name(module),
                     std::ios::binary);
  BRIVANE_CHECK(file.good(), "the shipped module files are in data/modules");
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void write_shipped_modules(const std::filesystem::path& folder) {
  // Creates missing parent folders and accepts an existing folder; module files already in it are
  // overwritten.
  std::filesystem::create_directories(folder);
  for (auto module : {PawnIoModule::IntelMsr, PawnIoModule::AmdFamily17, PawnIoModule::LpcIo}) {
    auto bytes = shipped_module_bytes(module);
    std::ofstream out(folder / pawnio_module_file_name(module), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace brivane_platform::testing
