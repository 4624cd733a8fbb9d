// Names of PCI devices from the PCI ID database (pci.ids) where the system has one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brivane_platform::linux_backend {

// Where distributions keep the database.
std::vector<std::filesystem::path> system_pci_ids_files();

// "{vendor's name} {device's name}" of the first database file that has the device; none
// when no file names it.
std::optional<std::string> pci_device_name(std::span<const std::filesystem::path> files, std::uint32_t vendor,
                                           std::uint32_t device);

}  // namespace brivane_platform::linux_backend
