/*
 * Lists the graphics cards found under the sys root's class/drm folder, one DrmCard for each
 * "cardN" entry, sorted by index. Details come from following the card's links to its device and
 * driver, and those that cannot be read stay unset, so one odd card does not hide the rest.
 * is_software_card and drm_luid then work on the collected card alone, without reading files.
 */
#include "platform/linux/drm_devices.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <system_error>

#include "platform/linux/kernel_files.h"

namespace brivane_platform::linux_backend {
namespace {

namespace fs = std::filesystem;

// Drivers that give a card without graphics hardware behind it.
constexpr std::array<std::string_view, 6> kSoftwareDrivers = {"vgem",  "vkms",      "simpledrm", "simple-framebuffer",
                                                              "ofdrm", "of-display"};

std::optional<unsigned> card_number(std::string_view name) {
  if (!name.starts_with("card")) return std::nullopt;
  name.remove_prefix(4);
  unsigned number = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  // The number must use up the whole name: "card0" gives 0, while a connector such as "card0-DP-1"
  // is refused here.
  if (name.empty() || error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return number;
}

std::optional<std::uint32_t> hex_attribute(const fs::path& path) {
  auto text = read_attribute(path);
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  // from_chars does not accept the prefix in base 16, so it is cut first: "0x1a" gives 26. A value
  // beyond 32 bits gives none.
  if (digits.starts_with("0x")) digits.remove_prefix(2);
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

// "0000:03:00.1" gives domain 0, bus 3, device 0 and function 1. Each part must be pure
// hexadecimal, so names of devices on other buses normally give none.
std::optional<PciLocation> parse_pci_location(std::string_view text) {
  // domain:bus:device.function, in hexadecimal.
  PciLocation location;
  std::uint32_t* parts[4] = {&location.domain, &location.bus, &location.device, &location.function};
  const char separators[3] = {':', ':', '.'};
  for (int i = 0; i < 4; ++i) {
    const std::size_t end = i < 3 ? text.find(separators[i]) : text.size();
    // Zero means an empty part, including a missing function after the dot.
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    std::string_view part = text.substr(0, end);
    auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), *parts[i], 16);
    if (error != std::errc() || stop != part.data() + part.size()) return std::nullopt;
    text = i < 3 ? text.substr(end + 1) : std::string_view();
  }
  return location;
}

std::vector<DrmCard> list_drm_cards(const LinuxRoots& roots) {
  std::vector<DrmCard> cards;
  const fs::path drm = roots.sys / "class" / "drm";
  std::error_code error;
  // All names are gathered first, because the connectors of a card are looked up in the same list
  // later. A folder that cannot be opened leaves it empty, and so the result.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(drm, error)) names.push_back(entry.path().filename().string());

  for (const std::string& name : names) {
    auto number = card_number(name);
    if (!number) continue;
    DrmCard card;
    card.index = *number;
    const fs::path own = drm / name;
    if (fs::exists(own / "device", error)) {
      // Resolving the link makes the last path component the device's own name, which the PCI
      // parsing below depends on.
      card.device = fs::canonical(own / "device", error);
      if (error) card.device.clear();
    }
    if (!card.device.empty()) {
      if (fs::is_symlink(card.device / "driver", error)) {
        card.driver = fs::read_symlink(card.device / "driver", error).filename().string();
      }
      card.pci = parse_pci_location(card.device.filename().string());
      if (card.pci) {
        card.vendor_id = hex_attribute(card.device / "vendor");
        card.device_id = hex_attribute(card.device / "device");
      }
    }
    // The render node and connectors sit beside the card in its device's drm folder.
    const fs::path siblings = fs::canonical(own, error).parent_path();
    for (const auto& entry : fs::directory_iterator(siblings, error)) {
      const std::string sibling = entry.path().filename().string();
      if (sibling.starts_with("renderD")) card.render_node = sibling;
    }
    // The dash keeps "card1" from claiming the connectors of "card10".
    const std::string connector_prefix = name + "-";
    card.has_connectors = std::any_of(names.begin(), names.end(),
                                      [&](const std::string& other) { return other.starts_with(connector_prefix); });
    cards.push_back(std::move(card));
  }
  // Directory order is unspecified, so sorting gives callers a stable order.
  std::sort(cards.begin(), cards.end(), [](const DrmCard& a, const DrmCard& b) { return a.index < b.index; });
  return cards;
}

bool is_software_card(const DrmCard& card) {
  // A card without a resolved device has no hardware to point to, whatever its driver field says.
  if (card.device.empty()) return true;
  return std::find(kSoftwareDrivers.begin(), kSoftwareDrivers.end(), card.driver) != kSoftwareDrivers.end();
}

// Distinct among the cards of one listing, but it follows the card's index and not the hardware,
// so it may change when the kernel numbers the cards differently.
AdapterLuid drm_luid(const DrmCard& card) { return AdapterLuid{card.index, 0}; }

}  // namespace brivane_platform::linux_backend
