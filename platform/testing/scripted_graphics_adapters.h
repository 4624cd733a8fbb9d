// A scripted stand-in for the graphics adapters: a test lists the adapters with what each
// query answers (any query may fail with any status), and sees which handles were closed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics_adapters.h"

namespace brivane_platform::testing {

// Pairs each query's status with its data. The data is handed out only when the status is success,
// so a failed query leaves the caller's output unchanged. With the defaults every query succeeds.
struct ScriptedAdapter {
  AdapterLuid luid;
  NtStatus type_status = nt::kSuccess;
  std::uint32_t flags = adapter_type::kRenderSupported;
  NtStatus description_status = nt::kSuccess;
  std::u16string description;  // cut to the buffer; a text that fills it has no NUL
  NtStatus registry_status = nt::kSuccess;
  std::u16string adapter_string;
  NtStatus segments_status = nt::kSuccess;
  std::uint64_t dedicated_video_memory = 0;
  NtStatus address_status = nt::kSuccess;
  AdapterAddress address;
};

// Handles are 100 plus the position in `adapters`, so the list must keep its order between the
// enumeration and the queries that use its handles.
class ScriptedGraphicsAdapters final : public GraphicsAdapters {
 public:
  std::vector<ScriptedAdapter> adapters;
  NtStatus count_status = nt::kSuccess;
  NtStatus fill_status = nt::kSuccess;
  // How many the filling call gives (an adapter that went away between the two calls).
  std::optional<std::uint32_t> filled;
  std::vector<std::uint32_t> closed;

  NtStatus enum_adapters2(std::span<EnumeratedAdapter> out, std::uint32_t& count) override {
    // An empty span asks for the number alone. The count is written even when `count_status` is a
    // failure.
    if (out.empty()) {
      count = static_cast<std::uint32_t>(adapters.size());
      return count_status;
    }
    if (fill_status != nt::kSuccess) return fill_status;
    // With three adapters, `filled` at 2 and room for 3, the count is 2; with room for 1 it is 1.
    // `filled` must not exceed the number of adapters, because the loop below indexes them up to
    // this count.
    count = std::min<std::uint32_t>(filled.value_or(static_cast<std::uint32_t>(adapters.size())),
                                    static_cast<std::uint32_t>(out.size()));
    for (std::uint32_t i = 0; i < count; ++i) out[i] = EnumeratedAdapter{100 + i, adapters[i].luid, 1};
    return nt::kSuccess;
  }

  NtStatus query_adapter_type(std::uint32_t handle, std::uint32_t& flags) override {
    const ScriptedAdapter& a = at(handle);
    if (a.type_status == nt::kSuccess) flags = a.flags;
    return a.type_status;
  }
  NtStatus query_driver_description(std::uint32_t handle, DriverDescription& description) override {
    const ScriptedAdapter& a = at(handle);
    if (a.description_status == nt::kSuccess) fill(description, a.description);
    return a.description_status;
  }
  NtStatus query_registry_info(std::uint32_t handle, AdapterRegistryInfo& info) override {
    const ScriptedAdapter& a = at(handle);
    if (a.registry_status == nt::kSuccess) fill(info.adapter_string, a.adapter_string);
    return a.registry_status;
  }
  NtStatus query_segment_sizes(std::uint32_t handle, SegmentSizes& sizes) override {
    const ScriptedAdapter& a = at(handle);
    if (a.segments_status == nt::kSuccess) sizes.dedicated_video_memory_size = a.dedicated_video_memory;
    return a.segments_status;
  }
  NtStatus query_adapter_address(std::uint32_t handle, AdapterAddress& address) override {
    const ScriptedAdapter& a = at(handle);
    if (a.address_status == nt::kSuccess) address = a.address;
    return a.address_status;
  }
  NtStatus close_adapter(std::uint32_t handle) override {
    // Recorded without a check, so a handle closed twice appears twice, and a closed handle still
    // answers queries.
    closed.push_back(handle);
    return nt::kSuccess;
  }

 private:
  // A handle below 100 wraps round to a huge index, and `at` throws for it as it does for one past
  // the end, so a wrong handle shows up in the test.
  const ScriptedAdapter& at(std::uint32_t handle) const { return adapters.at(handle - 100); }

  template <std::size_t N>
  static void fill(std::array<char16_t, N>& buffer, const std::u16string& text) {
    // Clearing first removes older text and ends a short one: in a buffer of 4, "ab" becomes a, b,
    // 0, 0, while "abcdef" becomes a, b, c, d.
    buffer.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), N), buffer.begin());
  }
};

}  // namespace brivane_platform::testing
