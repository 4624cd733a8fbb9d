// The companion service's answers about computers, as the core reads them: the id that
// registering this computer gave it, and the account's list of computers with what each
// said it can give. Read by the shared rules of the API's records (see
// mothership/records.h): whole body, exact keys, unknown keys skipped, duplicates and
// missing required keys refused, object or array form.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/companion/readings/reading_kind.h"
#include "core/src/json/read_error.h"
#include "core/src/json/source.h"

namespace brivane_core::companion {

// The answer of POST "computers".
struct Created {
  std::string id;  // a JSON string; a number is refused
  bool operator==(const Created&) const = default;
};

// Reading id text (any text, known to this version or not) to the availability the
// computer gave; a key given twice keeps its later value.
using AvailabilityMap = std::map<std::string, readings::Availability, std::less<>>;

struct ListedComputer {
  std::string id;  // a JSON string; a number is refused
  std::string name;
  std::string os;
  std::string arch;
  std::string app_version;
  bool online = false;
  std::optional<std::int64_t> seen_at;  // as the service gives it; null or missing: absent
  AvailabilityMap availability;
  bool operator==(const ListedComputer&) const = default;
};

// The answer of GET "computers".
struct Listed {
  std::vector<ListedComputer> computers;  // in the order received
  bool operator==(const Listed&) const = default;
};

json::ReadResult<void> read_json(json::Source& source, Created& out);
json::ReadResult<void> read_json(json::Source& source, ListedComputer& out);
json::ReadResult<void> read_json(json::Source& source, Listed& out);

// One availability value: "available", "needs_setup", "unsupported", any other string as
// Unknown; or an object of one key whose value is null, classified by that key as a word
// would be ({"available": null} is Available). Anything else is refused.
json::ReadResult<void> read_availability(json::Source& source, readings::Availability& out);
json::ReadResult<void> read_availability_map(json::Source& source, AvailabilityMap& out);

json::ReadResult<Created> parse_created(std::string_view body);
json::ReadResult<Listed> parse_listed(std::string_view body);

}  // namespace brivane_core::companion
