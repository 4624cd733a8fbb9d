// The processor's sensors: which processor this is, and a reader that takes its package and
// core temperatures and its package energy counter through the hardware-access driver.
//
// The pipe server owns the reader (its processor slot) and decides when to set it up again;
// every call here is blocking and runs on the server's blocking pool under that slot's lock,
// never two at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>
#include <variant>

#include "core/sensors/src/pawnio/hardware.h"
#include "core/sensors/src/pawnio/hardware_error.h"
#include "core/sensors/src/registers/results.h"
#include "core/src/sensors/answer.h"

namespace brivane_sensors::processor {

enum class Vendor : std::uint8_t { Intel = 0, Amd = 1 };

// "Intel", "Amd": the names the server's start line shows.
std::string_view vendor_name(Vendor vendor);

// Why a processor is not read. `cpu_vendor` gives only Amd (a family that is not read) or
// Other; Unreachable is the server's own finding.
using ProcessorKind = brivane_core::sensors::ProcessorKind;

// Owns the driver handle with the vendor's module loaded (and, for AMD, the PCI bus mutex);
// dropping it closes them.
class ProcessorReader {
 public:
  struct State;
  explicit ProcessorReader(std::unique_ptr<State> state);
  ProcessorReader(ProcessorReader&&) noexcept;
  ProcessorReader& operator=(ProcessorReader&&) noexcept;
  ~ProcessorReader();

  Vendor vendor() const;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

using VendorResult = std::variant<Vendor, ProcessorKind>;
// The reader, or the answer to give instead (needs_setup with its word, or unreadable).
using OpenResult = std::expected<ProcessorReader, brivane_core::sensors::Answer>;
using TemperatureResult = registers::TemperatureResult;
using EnergyResult = registers::EnergyResult;

// From CPUID; asked once when the server starts.
VendorResult cpu_vendor();
VendorResult cpu_vendor(const Hardware& hardware);

// Loads the vendor's module from `modules_dir` and does the vendor's set-up.
OpenResult open_processor(const std::filesystem::path& modules_dir, Vendor vendor);
OpenResult open_processor(const Hardware& hardware, const std::filesystem::path& modules_dir, Vendor vendor);

// "cpu.temp": the package and, for Intel, each physical core.
TemperatureResult read_temperature(ProcessorReader& reader);

// "cpu.energy": the package energy counter through the reader's vendor's registers.
EnergyResult read_energy(ProcessorReader& reader);

}  // namespace brivane_sensors::processor
