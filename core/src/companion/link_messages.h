// The companion link's down messages (the service's text messages), as the core reads them.
// One message so far: a demand, the readings that the service wants and how often.
//
//   {"type": "demand", "revision": 3, "readings": [{"id": "cpu.load", "every_ms": 1000}]}
//
// The tag "type" may stand anywhere among the members; other members are skipped. The
// array form is the tag and then the fields in order: ["demand", 3, [["cpu.load", 1000]]].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/json/read_error.h"
#include "core/src/json/source.h"

namespace brivane_core::companion {

struct DemandEntry {
  std::string id;  // a reading id such as "cpu.load"; a JSON string only (no Id rule)
  std::uint32_t every_ms = 0;
  bool operator==(const DemandEntry&) const = default;
};

struct Demand {
  std::uint64_t revision = 0;
  // In the order received; ids this version does not know are kept (the link filters them).
  std::vector<DemandEntry> readings;
  bool operator==(const Demand&) const = default;
};

struct Down {
  Down() = default;
  explicit Down(Demand demand) : message(std::move(demand)) {}

  // The text of one link message; the error is the JSON reader's, with its place.
  static json::ReadResult<Down> parse(std::string_view text);

  std::variant<Demand> message;
  bool operator==(const Down&) const = default;
};

json::ReadResult<void> read_json(json::Source& source, DemandEntry& out);
json::ReadResult<void> read_json(json::Source& source, Down& out);

}  // namespace brivane_core::companion
