// The network interfaces with their byte counters, as the Windows interface table
// (GetIfTable2) lists them: one row per interface, flagged hardware or filter.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace brivane_platform {

struct InterfaceRow {
  std::string alias;
  // Set for interfaces of a physical device; clear for loopback, tunnels and virtual adapters.
  bool hardware_interface = false;
  // Set for filter drivers stacked on another interface (their bytes are the other's).
  bool filter_interface = false;
  std::uint64_t in_octets = 0;   // received since the interface began counting
  std::uint64_t out_octets = 0;  // sent
};

class InterfaceTable {
 public:
  virtual ~InterfaceTable() = default;
  // Every interface, or the call's status (a Windows error code, non-zero) when the table
  // cannot be had.
  virtual std::expected<std::vector<InterfaceRow>, std::uint32_t> get_if_table2() = 0;
};

std::shared_ptr<InterfaceTable> system_interface_table();

}  // namespace brivane_platform
