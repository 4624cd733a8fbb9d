// The companion link's messages. Down (the service's text messages, as the core reads
// them): one message so far, a demand, the readings that the service wants and how often.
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
#include "core/src/json/value_fwd.h"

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

// Up (the companion's messages): each one JSON object in compact form, "type" first, the
// other keys in their fixed order.
//
//   {"type":"hello","protocol":1,"app_version":"0.1.2","availability":{"cpu.load":"available",...}}
//   {"type":"availability","availability":{...}}
//   {"type":"applied","revision":3}
//   {"type":"readings","at":1700000000000,"readings":{"cpu.load":{...},"memory":{...}}}
inline constexpr std::int64_t kProtocolVersion = 1;
std::string hello_message(std::string_view app_version, const json::Value& availability);
std::string availability_message(const json::Value& availability);
std::string applied_message(std::uint64_t revision);
// `at`: the wall clock when the message was made, milliseconds since 1970.
std::string readings_message(std::int64_t at, const json::Value& readings);

// The text keep-alive: the companion sends "ping", the service answers "pong" (exactly
// these four bytes; neither is JSON).
inline constexpr std::string_view kPing = "ping";
inline constexpr std::string_view kPong = "pong";

// The service's close codes.
inline constexpr std::uint16_t kCloseCompanionOutdated = 4000;
inline constexpr std::uint16_t kCloseComputerRemoved = 4001;
inline constexpr std::uint16_t kCloseCompanionReplaced = 4002;

}  // namespace brivane_core::companion
