/*
 * Decides from CPUID whether this processor is one that is read, then opens a reader and takes
 * readings through it. open_processor loads the vendor's module, lists the cores and, for AMD,
 * also opens the PCI mutex and works out the temperature offset; the results are kept in the
 * State. read_temperature and read_energy branch on the vendor stored there, so they depend on a
 * set-up that ran to its end.
 */
#include "core/sensors/src/processor/processor.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "core/log-file/src/log.h"
#include "core/sensors/src/amd/amd.h"
#include "core/sensors/src/intel/intel.h"
#include "core/sensors/src/pawnio/global_mutex.h"
#include "core/sensors/src/pawnio/pawnio.h"
#include "core/sensors/src/processor/cores.h"
#include "core/sensors/src/registers/on_core.h"

namespace brivane_sensors::processor {

inline constexpr std::string_view kTarget = "brivane_sensors::processor";

struct ProcessorReader::State {
  Vendor vendor = Vendor::Intel;
  Hardware hardware;
  pawnio::DeviceHandle handle;
  // Intel's temperatures are read on each of these; the energy of either vendor on the
  // first, so that two readings always come from the same package.
  std::vector<GroupAffinity> cores;
  // AMD only.
  std::optional<pawnio::GlobalMutex> pci;
  // Degrees to take off the reported temperature; it stays 0 for Intel, whose readings do not use
  // it.
  double tctl_offset = 0;
};

// The special members are defined here because unique_ptr needs the complete State to delete it. A
// moved-from reader holds null, so it may be destroyed or assigned to, but not asked for its
// vendor or state.
ProcessorReader::ProcessorReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProcessorReader::ProcessorReader(ProcessorReader&&) noexcept = default;
ProcessorReader& ProcessorReader::operator=(ProcessorReader&&) noexcept = default;
ProcessorReader::~ProcessorReader() = default;

Vendor ProcessorReader::vendor() const { return state_->vendor; }

std::string_view vendor_name(Vendor vendor) { return vendor == Vendor::Intel ? "Intel" : "Amd"; }

namespace {

using brivane_core::sensors::Answer;
using brivane_core::sensors::Unreadable;
using pawnio::HardwareError;
using pawnio::HardwareErrorKind;

// The name lies in EBX, EDX, ECX, in that order, lowest byte first: "Genu", "ineI", "ntel".
std::string vendor_text(const brivane_platform::CpuidLeaf& leaf) {
  std::string text;
  for (std::uint32_t word : {leaf.ebx, leaf.edx, leaf.ecx}) {
    for (int i = 0; i < 4; ++i) text.push_back(static_cast<char>(word >> (8 * i)));
  }
  return text;
}

std::uint32_t family_of(std::uint32_t signature) {
  std::uint32_t family = (signature >> 8) & 0xF;
  // The extended field counts only when the base field is 0xF: a base of 0xF with an extended 0xA
  // gives family 0x19.
  if (family == 0xF) family = ((signature >> 20) & 0xFF) + 0xF;
  return family;
}

}  // namespace

VendorResult cpu_vendor() { return cpu_vendor(current_hardware()); }

VendorResult cpu_vendor(const Hardware& hardware) {
  auto& cpuid = *hardware.cpuid;
  auto leaf0 = cpuid.query(0);
  std::string vendor = vendor_text(leaf0);
  if (vendor == "AuthenticAMD") {
    std::uint32_t family = family_of(cpuid.query(1).eax);
    if (family >= 0x17 && family <= 0x1A) return Vendor::Amd;
    return ProcessorKind::Amd;
  }
  // Leaf 0's EAX is the highest basic leaf. It is checked before leaf 6 is asked for, since a
  // query beyond the highest leaf does not return thermal data.
  if (vendor == "GenuineIntel" && leaf0.eax >= 6) {
    std::uint32_t thermal = cpuid.query(6).eax;
    bool digital_sensor = (thermal & 1) != 0;
    bool package_sensor = (thermal & (1u << 6)) != 0;
    if (digital_sensor && package_sensor) return Vendor::Intel;
  }
  return ProcessorKind::Other;
}

OpenResult open_processor(const std::filesystem::path& modules_dir, Vendor vendor) {
  return open_processor(current_hardware(), modules_dir, vendor);
}

OpenResult open_processor(const Hardware& hardware, const std::filesystem::path& modules_dir, Vendor vendor) {
  auto module = modules_dir / (vendor == Vendor::Intel ? "IntelMSR.bin" : "AMDFamily17.bin");
  auto handle = pawnio::load_module(*hardware.device, module);
  if (!handle) return std::unexpected(handle.error());

  auto state = std::make_unique<ProcessorReader::State>();
  state->vendor = vendor;
  state->hardware = hardware;
  state->handle = std::move(*handle);

  auto set_up = [&]() -> std::expected<void, std::string> {
    auto cores = list_cores(*hardware.topology);
    if (!cores) return std::unexpected(cores.error());
    // An empty list is not an error here: the reader still opens, and the readings report that
    // there are no cores.
    state->cores = std::move(*cores);
    if (vendor == Vendor::Intel) {
      brivane_log::info(intel::kTarget, "Sensors: reading the temperature of {} Intel cores", state->cores.size());
      return {};
    }
    auto pci = pawnio::create_global_mutex(*hardware.mutexes, pawnio::kPciMutex);
    if (!pci) return std::unexpected(pci.error());
    state->pci = std::move(*pci);
    state->tctl_offset = amd::control_offset(amd::brand_string(*hardware.cpuid));
    brivane_log::info(amd::kTarget,
                      "Sensors: reading the temperature of an AMD family {:#x} processor, control offset {} degrees",
                      family_of(hardware.cpuid->query(1).eax), state->tctl_offset);
    return {};
  };
  // Both set-up failures arrive here as text, are logged once and become Unreadable. A module that
  // did not load has already returned its own answer above.
  if (auto ready = set_up(); !ready) {
    brivane_log::warn(kTarget, "Sensors: {}", ready.error());
    return std::unexpected(Answer{Unreadable{}});  // the handle closes with the state
  }
  return ProcessorReader(std::move(state));
}

TemperatureResult read_temperature(ProcessorReader& reader) {
  auto& state = reader.state();
  if (state.vendor == Vendor::Intel) {
    return intel::read_intel_temperature(*state.handle, *state.hardware.affinity, state.cores);
  }
  return amd::read_amd_temperature(*state.handle, *state.pci, state.tctl_offset);
}

EnergyResult read_energy(ProcessorReader& reader) {
  auto& state = reader.state();
  // Checked because front() on an empty vector is undefined.
  if (state.cores.empty()) {
    return std::unexpected(HardwareError{HardwareErrorKind::ReadFailed, "the processor lists no cores"});
  }
  auto target = state.vendor == Vendor::Intel ? intel::kTarget : amd::kTarget;
  auto energy = registers::on_core(*state.hardware.affinity, state.cores.front(), target, [&] {
    return state.vendor == Vendor::Intel ? intel::read_intel_energy(*state.handle)
                                         : amd::read_amd_energy(*state.handle);
  });
  // There are two layers of failure. The outer one is the text of a failed move to the core,
  // wrapped here as ReadFailed; *energy is the register read's own result, which may itself hold
  // an error and is returned with its kind unchanged.
  if (!energy) return std::unexpected(HardwareError{HardwareErrorKind::ReadFailed, energy.error()});
  return *energy;
}

}  // namespace brivane_sensors::processor
