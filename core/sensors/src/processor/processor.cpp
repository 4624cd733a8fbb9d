#include "core/sensors/src/processor/processor.h"

namespace brivane_sensors::processor {

struct ProcessorReader::State {
  Vendor vendor = Vendor::Intel;
};

ProcessorReader::ProcessorReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProcessorReader::ProcessorReader(ProcessorReader&&) noexcept = default;
ProcessorReader& ProcessorReader::operator=(ProcessorReader&&) noexcept = default;
ProcessorReader::~ProcessorReader() = default;

Vendor ProcessorReader::vendor() const { return state_->vendor; }

std::string_view vendor_name(Vendor vendor) { return vendor == Vendor::Intel ? "Intel" : "Amd"; }

// Until the driver access exists, every processor is taken for an Intel one whose driver is
// not installed.
VendorResult cpu_vendor() { return Vendor::Intel; }

OpenResult open_processor(const std::filesystem::path&, Vendor) {
  return std::unexpected(brivane_core::sensors::Answer{
      brivane_core::sensors::NeedsSetup{brivane_core::sensors::SetupNeed::InstallPawnio}});
}

TemperatureResult read_temperature(ProcessorReader&) {
  return std::unexpected(pawnio::HardwareError{pawnio::HardwareErrorKind::ReadFailed, "not read yet"});
}

EnergyResult read_energy(ProcessorReader&) {
  return std::unexpected(pawnio::HardwareError{pawnio::HardwareErrorKind::ReadFailed, "not read yet"});
}

}  // namespace brivane_sensors::processor
