// The graphics adapters, shaped like the kernel graphics interface (D3DKMT): enumerate the
// adapters with their LUIDs, open each by its handle, query what one adapter is (its type
// flags, driver description, registry information, memory segment sizes and bus address)
// and close it. Every call answers an NTSTATUS, as that interface does, so that the
// readings' logic handles the same outcomes on every system.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace brivane_platform {

using NtStatus = std::uint32_t;

namespace nt {
inline constexpr NtStatus kSuccess = 0x00000000;
inline constexpr NtStatus kInvalidParameter = 0xC000000D;
inline constexpr NtStatus kBufferTooSmall = 0xC0000023;
inline constexpr NtStatus kNotSupported = 0xC00000BB;
inline constexpr NtStatus kNotFound = 0xC0000225;
inline constexpr NtStatus kDeviceRemoved = 0xC00002B6;
}  // namespace nt

// A locally unique identifier of an adapter, for as long as the system runs.
struct AdapterLuid {
  std::uint32_t low_part = 0;
  std::int32_t high_part = 0;
  friend bool operator==(const AdapterLuid&, const AdapterLuid&) = default;
};

// One entry of the enumeration: the handle that the queries take, and the LUID.
struct EnumeratedAdapter {
  std::uint32_t handle = 0;
  AdapterLuid luid;
  std::uint32_t source_count = 0;
};

// The adapter's type flags (query type 15).
namespace adapter_type {
inline constexpr std::uint32_t kRenderSupported = 1u << 0;
inline constexpr std::uint32_t kDisplaySupported = 1u << 1;
inline constexpr std::uint32_t kSoftwareDevice = 1u << 2;
}  // namespace adapter_type

// Texts in UTF-16 buffers of fixed capacity, NUL-terminated when shorter.
using DriverDescription = std::array<char16_t, 4096>;  // query type 65

// Registry information (query type 8): four texts of 260 units; the first names the adapter.
struct AdapterRegistryInfo {
  std::array<char16_t, 260> adapter_string{};
  std::array<char16_t, 260> bios_string{};
  std::array<char16_t, 260> dac_type{};
  std::array<char16_t, 260> chip_type{};
};

// Memory segment sizes in bytes (query type 3).
struct SegmentSizes {
  std::uint64_t dedicated_video_memory_size = 0;
  std::uint64_t dedicated_system_memory_size = 0;
  std::uint64_t shared_system_memory_size = 0;
};

// The adapter's place on the PCI bus (query type 6).
struct AdapterAddress {
  std::uint32_t bus_number = 0;
  std::uint32_t device_number = 0;
  std::uint32_t function_number = 0;
};

// The query type numbers, as log lines name them.
namespace adapter_query {
inline constexpr std::uint32_t kSegmentSizes = 3;
inline constexpr std::uint32_t kAdapterAddress = 6;
inline constexpr std::uint32_t kRegistryInfo = 8;
inline constexpr std::uint32_t kAdapterType = 15;
inline constexpr std::uint32_t kDriverDescription = 65;
}  // namespace adapter_query

class GraphicsAdapters {
 public:
  virtual ~GraphicsAdapters() = default;

  // D3DKMTEnumAdapters2. With `adapters` empty it sets `count` to the number of adapters;
  // otherwise it fills at most adapters.size() entries (each opens its adapter) and sets
  // `count` to the number filled.
  virtual NtStatus enum_adapters2(std::span<EnumeratedAdapter> adapters, std::uint32_t& count) = 0;

  // D3DKMTQueryAdapterInfo of one type each.
  virtual NtStatus query_adapter_type(std::uint32_t handle, std::uint32_t& flags) = 0;
  virtual NtStatus query_driver_description(std::uint32_t handle, DriverDescription& description) = 0;
  virtual NtStatus query_registry_info(std::uint32_t handle, AdapterRegistryInfo& info) = 0;
  virtual NtStatus query_segment_sizes(std::uint32_t handle, SegmentSizes& sizes) = 0;
  virtual NtStatus query_adapter_address(std::uint32_t handle, AdapterAddress& address) = 0;

  // D3DKMTCloseAdapter.
  virtual NtStatus close_adapter(std::uint32_t handle) = 0;
};

// This system's adapters.
std::shared_ptr<GraphicsAdapters> system_graphics_adapters();

}  // namespace brivane_platform
