#include <algorithm>
#include <system_error>

#include "platform/linux/kernel_files.h"
#include "platform/linux/linux_system_sources.h"

namespace brivane_platform::linux_backend {
namespace {

class LinuxInterfaceTable final : public InterfaceTable {
 public:
  explicit LinuxInterfaceTable(LinuxRoots roots) : roots_(std::move(roots)) {}

  std::expected<std::vector<InterfaceRow>, std::uint32_t> get_if_table2() override {
    std::error_code error;
    std::filesystem::directory_iterator entries(roots_.sys / "class/net", error);
    if (error) return std::unexpected(static_cast<std::uint32_t>(error.value()));
    std::vector<InterfaceRow> rows;
    for (const auto& entry : entries) {
      auto directory = entry.path();
      auto received = read_u64_attribute(directory / "statistics/rx_bytes");
      auto sent = read_u64_attribute(directory / "statistics/tx_bytes");
      // An interface that went away between the listing and the read.
      if (!received || !sent) continue;
      InterfaceRow row;
      row.alias = directory.filename().string();
      // Physical adapters (PCI, USB, SDIO) have a device; loopback, bridges, tunnels, veth,
      // bonds and other virtual interfaces have none. Linux stacks no filter interfaces.
      std::error_code ignored;
      row.hardware_interface = std::filesystem::exists(directory / "device", ignored);
      row.in_octets = *received;
      row.out_octets = *sent;
      rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.alias < b.alias; });
    return rows;
  }

 private:
  LinuxRoots roots_;
};

}  // namespace

std::shared_ptr<InterfaceTable> make_linux_interface_table(LinuxRoots roots) {
  return std::make_shared<LinuxInterfaceTable>(std::move(roots));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {
std::shared_ptr<InterfaceTable> system_interface_table() { return linux_backend::make_linux_interface_table({}); }
}  // namespace brivane_platform
