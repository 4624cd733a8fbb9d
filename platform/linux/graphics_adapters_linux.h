// The graphics adapters of Linux: one adapter per DRM card of /sys/class/drm.
//
//   type (15)          render supported when the card has a render node; software when no
//                      device stands behind it or its driver only emulates one (vgem, vkms,
//                      simpledrm); display supported when it has connectors
//   description (65)   "{vendor} {device}" from the PCI ID database; not found without it
//   registry (8)       the driver's name and the PCI ids ("amdgpu 1002:73bf"), else the card's
//   segments (3)       dedicated memory from the driver's sysfs file (mem_info_vram_total) or,
//                      for NVIDIA's driver, from NVML; 0 when neither tells it
//   address (6)        the PCI bus, device and function; not supported off the PCI bus
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/graphics_adapters.h"
#include "platform/linux/linux_roots.h"

namespace brivane_platform::linux_backend {

struct GraphicsAdapterOptions {
  LinuxRoots roots;
  std::vector<std::filesystem::path> pci_ids_files;  // empty: the system's
  std::vector<std::filesystem::path> nvml_folders;   // empty: the system's library folders
};

std::shared_ptr<GraphicsAdapters> make_linux_graphics_adapters(GraphicsAdapterOptions options);

}  // namespace brivane_platform::linux_backend
