/*
 * Presents DRM cards as adapters behind numeric handles. enum_adapters2() lists the cards anew and
 * keeps a copy of each under a fresh handle; the queries look that copy up through with_card(),
 * and close_adapter() drops it. Queries thus speak of the card as it was when it was enumerated,
 * though names and memory sizes are looked up at the time of the call. One mutex guards the handle
 * table and the handle counter.
 */
#include "platform/linux/graphics_adapters_linux.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/linux/drm_devices.h"
#include "platform/linux/kernel_files.h"
#include "platform/linux/nvml_devices.h"
#include "platform/linux/pci_ids.h"
#include "platform/utf16.h"

namespace brivane_platform::linux_backend {
namespace {

// Zeroes the whole buffer first and copies at most N - 1 units, so the text always ends in a zero
// and nothing of an earlier text remains. With N = 4, "abcdef" becomes "abc" and the zero.
template <std::size_t N>
void fill(std::array<char16_t, N>& buffer, std::string_view text) {
  buffer.fill(0);
  const std::u16string units = utf16_from_utf8(text);
  std::copy_n(units.begin(), std::min(units.size(), N - 1), buffer.begin());
}

class LinuxGraphicsAdapters final : public GraphicsAdapters {
 public:
  explicit LinuxGraphicsAdapters(GraphicsAdapterOptions options) : options_(std::move(options)) {
    if (options_.pci_ids_files.empty()) options_.pci_ids_files = system_pci_ids_files();
    if (options_.nvml_folders.empty()) options_.nvml_folders = system_library_folders();
  }

  NtStatus enum_adapters2(std::span<EnumeratedAdapter> adapters, std::uint32_t& count) override {
    std::vector<DrmCard> cards = list_drm_cards(options_.roots);
    // An empty span only asks for the number and opens nothing. The cards are listed again on the
    // next call, so their number may have changed by then; count tells how many entries were
    // really filled.
    if (adapters.empty()) {
      count = static_cast<std::uint32_t>(cards.size());
      return nt::kSuccess;
    }
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(cards.size(), adapters.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t handle = next_handle_++;
      // The LUID and the connector flag are read before the card is moved into the table below.
      // Enumerating twice gives the same card two handles, and each one stays open until it is
      // closed.
      adapters[i] = EnumeratedAdapter{handle, drm_luid(cards[i]), cards[i].has_connectors ? 1u : 0u};
      open_[handle] = std::move(cards[i]);
    }
    count = static_cast<std::uint32_t>(n);
    return nt::kSuccess;
  }

  NtStatus query_adapter_type(std::uint32_t handle, std::uint32_t& flags) override {
    return with_card(handle, [&](const DrmCard& card) {
      flags = 0;
      if (card.render_node) flags |= adapter_type::kRenderSupported;
      if (card.has_connectors) flags |= adapter_type::kDisplaySupported;
      if (is_software_card(card)) flags |= adapter_type::kSoftwareDevice;
      return nt::kSuccess;
    });
  }

  NtStatus query_driver_description(std::uint32_t handle, DriverDescription& description) override {
    return with_card(handle, [&](const DrmCard& card) {
      // Without PCI ids there is nothing to look up. On this path, and when the database lacks the
      // device, description keeps what it held before.
      if (!card.vendor_id || !card.device_id) return nt::kNotFound;
      auto name = pci_device_name(options_.pci_ids_files, *card.vendor_id, *card.device_id);
      if (!name) return nt::kNotFound;
      fill(description, *name);
      return nt::kSuccess;
    });
  }

  NtStatus query_registry_info(std::uint32_t handle, AdapterRegistryInfo& info) override {
    return with_card(handle, [&](const DrmCard& card) {
      info = AdapterRegistryInfo{};
      // A card without a driver name is called by its index, such as "card0".
      std::string name = card.driver.empty() ? fmt::format("card{}", card.index) : card.driver;
      if (card.vendor_id && card.device_id) name += fmt::format(" {:04x}:{:04x}", *card.vendor_id, *card.device_id);
      fill(info.adapter_string, name);
      return nt::kSuccess;
    });
  }

  NtStatus query_segment_sizes(std::uint32_t handle, SegmentSizes& sizes) override {
    return with_card(handle, [&](const DrmCard& card) {
      sizes = SegmentSizes{};
      // A card with no device behind it is no error: all its sizes are 0.
      if (card.device.empty()) return nt::kSuccess;
      if (auto total = read_u64_attribute(card.device / "mem_info_vram_total")) {
        sizes.dedicated_video_memory_size = *total;
      } else if (card.driver == "nvidia" && card.pci) {
        // The library is opened for this one call and released after it. The mutex is held
        // meanwhile, so other calls on this object wait.
        if (auto nvml = NvmlDevices::open(options_.nvml_folders)) {
          if (auto memory = nvml->memory(*card.pci)) sizes.dedicated_video_memory_size = memory->total;
        }
      }
      return nt::kSuccess;
    });
  }

  NtStatus query_adapter_address(std::uint32_t handle, AdapterAddress& address) override {
    return with_card(handle, [&](const DrmCard& card) {
      if (!card.pci) return nt::kNotSupported;
      address = AdapterAddress{card.pci->bus, card.pci->device, card.pci->function};
      return nt::kSuccess;
    });
  }

  // Closing a handle a second time finds no entry and gives kInvalidParameter.
  NtStatus close_adapter(std::uint32_t handle) override {
    std::lock_guard lock(mutex_);
    return open_.erase(handle) == 1 ? nt::kSuccess : nt::kInvalidParameter;
  }

 private:
  // Runs the query with the mutex held, so close_adapter() cannot drop the card in the middle of
  // it. The query must not call a method that locks again, since std::mutex is not recursive. An
  // unknown handle returns before the query runs, which leaves the caller's output untouched.
  template <typename Query>
  NtStatus with_card(std::uint32_t handle, Query query) {
    std::lock_guard lock(mutex_);
    auto found = open_.find(handle);
    if (found == open_.end()) return nt::kInvalidParameter;
    return query(found->second);
  }

  GraphicsAdapterOptions options_;
  std::mutex mutex_;
  std::uint32_t next_handle_ = 1;
  std::map<std::uint32_t, DrmCard> open_;
};

}  // namespace

std::shared_ptr<GraphicsAdapters> make_linux_graphics_adapters(GraphicsAdapterOptions options) {
  return std::make_shared<LinuxGraphicsAdapters>(std::move(options));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {

std::shared_ptr<GraphicsAdapters> system_graphics_adapters() { return linux_backend::make_linux_graphics_adapters({}); }

}  // namespace brivane_platform
