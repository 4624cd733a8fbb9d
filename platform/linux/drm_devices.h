// The graphics devices of Linux as the kernel's DRM subsystem lists them in /sys/class/drm:
// one card per device (cardN), with its render node where it renders, its driver, and its
// place on the PCI bus where it has one. The adapters and the graphics counters both name
// a card by the same LUID, so that counter instances find their adapter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics_adapters.h"
#include "platform/linux/linux_roots.h"

namespace brivane_platform::linux_backend {

struct PciLocation {
  std::uint32_t domain = 0;
  std::uint32_t bus = 0;
  std::uint32_t device = 0;
  std::uint32_t function = 0;
  friend bool operator==(const PciLocation&, const PciLocation&) = default;
};

struct DrmCard {
  unsigned index = 0;                      // N of cardN
  std::filesystem::path device;            // the device's sysfs folder; empty without a device link
  std::string driver;                      // the driver's name; empty when unknown
  std::optional<std::string> render_node;  // "renderD128"
  bool has_connectors = false;             // it drives displays
  std::optional<PciLocation> pci;
  std::optional<std::uint32_t> vendor_id;
  std::optional<std::uint32_t> device_id;
};

// The cards in order of their numbers.
std::vector<DrmCard> list_drm_cards(const LinuxRoots& roots);

// A card of a software renderer: no device behind it, or a driver that only emulates one.
bool is_software_card(const DrmCard& card);

// The card's LUID: its number, which stays the card's while the system runs.
AdapterLuid drm_luid(const DrmCard& card);

// "0000:01:00.0" as a PCI location.
std::optional<PciLocation> parse_pci_location(std::string_view text);

}  // namespace brivane_platform::linux_backend
