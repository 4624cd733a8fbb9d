// The Linux stand-in for the hardware-access driver, for its tests: the same backend as
// system_pawnio_device() over other roots, and the check for a kernel driver that already
// drives a module's hardware.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/linux_roots.h"
#include "platform/pawnio_device.h"

namespace brivane_platform::linux_backend {

// The host bridge whose configuration space holds AMD's system-management network's index
// (0x60) and data (0x64) registers, and AMD's PCI vendor id that it must carry.
inline constexpr const char* kHostBridge = "0000:00:00.0";
inline constexpr std::uint16_t kAmdVendor = 0x1022;

// A kernel driver that drives the hardware a module reaches (the temperature drivers of the
// processor, the Super-I/O monitor drivers), loaded as a module (/proc/modules) or present in
// /sys/module; none when no such driver is there. Two programs driving one chip corrupt
// each other's register sequences, so such a module is not loaded.
std::optional<std::string> owning_kernel_driver(const LinuxRoots& roots, PawnIoModule module);

// `require_root`: the device opens only for the super-user (the system's backend always
// requires it).
std::shared_ptr<PawnIoDevice> pawnio_device(LinuxRoots roots, bool require_root);

}  // namespace brivane_platform::linux_backend
