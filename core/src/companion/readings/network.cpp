#include "core/src/companion/readings/network.h"

#include <fmt/format.h>

namespace brivane_core::companion::readings {
namespace {

// Hardware interfaces count whatever their state (a disconnected one keeps its totals);
// filter drivers repeat another interface's bytes.
bool counts(const brivane_platform::InterfaceRow& row) { return row.hardware_interface && !row.filter_interface; }

ReadingResult<std::vector<brivane_platform::InterfaceRow>> table_rows(brivane_platform::InterfaceTable& table) {
  auto rows = table.get_if_table2();
  if (!rows) return ReadingError(fmt::format("GetIfTable2 failed with {}", rows.error()));
  return std::move(*rows);
}

}  // namespace

ReadingResult<void> network_readable(brivane_platform::InterfaceTable& table) {
  auto rows = table_rows(table);
  if (!rows) return ReadingError(rows.error());
  for (const auto& row : *rows) {
    if (counts(row)) return {};
  }
  return ReadingError("GetIfTable2 lists no hardware interface");
}

ReadingResult<NetCounters> read_net_bytes(brivane_platform::InterfaceTable& table) {
  auto rows = table_rows(table);
  if (!rows) return ReadingError(rows.error());
  NetCounters sum;
  for (const auto& row : *rows) {
    if (!counts(row)) continue;
    sum.sent += row.out_octets;  // unsigned: wraps around on overflow
    sum.received += row.in_octets;
  }
  return sum;
}

}  // namespace brivane_core::companion::readings
