#include "platform/linux/pci_ids.h"

#include <charconv>
#include <string_view>

#include "platform/linux/kernel_files.h"

namespace brivane_platform::linux_backend {
namespace {

// The database is about 1.5 MB; a file far larger than that is not it.
constexpr std::size_t kDatabaseLimit = 16 << 20;

// "1002  Advanced Micro Devices..." after `indent` tabs: the id and the name.
std::optional<std::pair<std::uint32_t, std::string_view>> entry(std::string_view line, std::size_t indent) {
  if (line.size() < indent + 6) return std::nullopt;
  for (std::size_t i = 0; i < indent; ++i) {
    if (line[i] != '\t') return std::nullopt;
  }
  if (line[indent] == '\t') return std::nullopt;
  std::string_view id = line.substr(indent, 4);
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value, 16);
  if (error != std::errc() || end != id.data() + id.size() || line.substr(indent + 4, 2) != "  ") return std::nullopt;
  return std::pair{value, line.substr(indent + 6)};
}

std::optional<std::string> look_up(std::string_view text, std::uint32_t vendor, std::uint32_t device) {
  std::optional<std::string_view> vendor_name;
  for (std::string_view line : lines_of(text)) {
    if (line.empty() || line[0] == '#') continue;
    // The device classes follow the vendors; they hold no devices.
    if (line.starts_with("C ")) break;
    if (auto top = entry(line, 0)) {
      if (vendor_name) return std::nullopt;  // the vendor's devices ended without it
      if (top->first == vendor) vendor_name = top->second;
      continue;
    }
    if (!vendor_name) continue;
    if (auto listed = entry(line, 1); listed && listed->first == device) {
      return std::string(*vendor_name) + " " + std::string(listed->second);
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> system_pci_ids_files() {
  return {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids", "/usr/share/pci.ids"};
}

std::optional<std::string> pci_device_name(std::span<const std::filesystem::path> files, std::uint32_t vendor,
                                           std::uint32_t device) {
  for (const auto& file : files) {
    auto text = read_kernel_file(file, kDatabaseLimit);
    if (!text) continue;
    if (auto name = look_up(*text, vendor, device)) return name;
  }
  return std::nullopt;
}

}  // namespace brivane_platform::linux_backend
