#include <algorithm>
#include <mutex>
#include <system_error>

#include "platform/linux/kernel_files.h"
#include "platform/linux/linux_system_sources.h"

namespace brivane_platform::linux_backend {
namespace {

// One interface's line of /proc/net/dev: "  eth0: rx_bytes rx_packets ... tx_bytes ...".
struct Counts {
  std::string_view name;
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
};

// The interfaces of /proc/net/dev's text by name. Interface names hold no colon, so the
// first one ends the name.
void parse_net_dev(std::string_view text, std::vector<Counts>& out) {
  out.clear();
  while (!text.empty()) {
    std::string_view line = take_line(text);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // the two heading lines
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    std::string_view rest = line.substr(colon + 1);
    // Received: bytes packets errs drop fifo frame compressed multicast; then sent: bytes ...
    std::string_view fields[9];
    std::size_t count = 0;
    while (count < 9 && !(fields[count] = take_field(rest)).empty()) ++count;
    if (name.empty() || count < 9) continue;
    auto received = parse_u64(fields[0]);
    auto sent = parse_u64(fields[8]);
    if (!received || !sent) continue;
    out.push_back({name, *received, *sent});
  }
  std::sort(out.begin(), out.end(), [](const Counts& a, const Counts& b) { return a.name < b.name; });
}

class LinuxInterfaceTable final : public InterfaceTable {
 public:
  explicit LinuxInterfaceTable(LinuxRoots roots) : roots_(std::move(roots)), net_dev_(roots_.proc / "net/dev") {}

  std::expected<std::vector<InterfaceRow>, std::uint32_t> get_if_table2() override {
    std::lock_guard lock(mutex_);
    auto text = net_dev_.read();
    if (!text) return std::unexpected(static_cast<std::uint32_t>(text.error()));
    parse_net_dev(*text, counts_);

    bool same = counts_.size() == known_.size();
    for (std::size_t i = 0; same && i < counts_.size(); ++i) same = counts_[i].name == known_[i].name;
    if (!same) {
      if (auto classified = classify(); !classified) return std::unexpected(classified.error());
    }

    std::vector<InterfaceRow> rows;
    rows.reserve(counts_.size());
    for (std::size_t i = 0; i < counts_.size(); ++i) {
      if (!known_[i].listed) continue;
      InterfaceRow row;
      row.alias = known_[i].name;
      row.hardware_interface = known_[i].hardware;
      row.in_octets = counts_[i].received;
      row.out_octets = counts_[i].sent;
      rows.push_back(std::move(row));
    }
    return rows;
  }

 private:
  struct Known {
    std::string name;
    bool listed = false;    // the interface has its folder in sysfs
    bool hardware = false;  // ... with a device link
  };

  // Which of the interfaces are hardware, looked at again only when the set of names
  // changes: whether an interface has a device does not change while it exists.
  std::expected<void, std::uint32_t> classify() {
    known_.clear();
    const auto folder = roots_.sys / "class/net";
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return std::unexpected(static_cast<std::uint32_t>(error.value()));
    std::vector<std::string> listed;
    for (const auto& entry : entries) listed.push_back(entry.path().filename().string());
    std::vector<Known> known;
    for (const auto& counts : counts_) {
      Known interface { std::string(counts.name) };
      // An interface that went away between the two reads counts no more.
      interface.listed = std::find(listed.begin(), listed.end(), interface.name) != listed.end();
      // Physical adapters (PCI, USB, SDIO) have a device; loopback, bridges, tunnels, veth,
      // bonds and other virtual interfaces have none. Linux stacks no filter interfaces.
      std::error_code ignored;
      interface.hardware = interface.listed && std::filesystem::exists(folder / interface.name / "device", ignored);
      known.push_back(std::move(interface));
    }
    known_ = std::move(known);
    return {};
  }

  LinuxRoots roots_;
  std::mutex mutex_;
  KernelFile net_dev_;
  std::vector<Counts> counts_;  // of the current read; reused
  std::vector<Known> known_;    // by position in counts_
};

}  // namespace

std::shared_ptr<InterfaceTable> make_linux_interface_table(LinuxRoots roots) {
  return std::make_shared<LinuxInterfaceTable>(std::move(roots));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {
std::shared_ptr<InterfaceTable> system_interface_table() { return linux_backend::make_linux_interface_table({}); }
}  // namespace brivane_platform
