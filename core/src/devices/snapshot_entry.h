// The device cache's stored list: a JSON array of entries, each read on its own so that one
// entry that does not read leaves the others usable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/json/read_error.h"
#include "core/src/json/source.h"

namespace brivane_core::devices {

struct SnapshotEntry {
  std::string id;
  std::string nickname;
  std::string hwid;
  std::string codename;
  std::string mqtt_url;
  std::int64_t created_at_ms = 0;  // milliseconds since 1970
  bool is_active = false;
  bool operator==(const SnapshotEntry&) const = default;
};

// One element of the list read from the stored text: an array in field order (exactly seven
// values) or an object of the seven members, each given once; anything else is refused as a
// value of the wrong type.
json::ReadResult<void> read_json(json::Source& source, SnapshotEntry& out);

// The stored text as a JSON array whose elements are read one by one, straight from the text
// (so that a key given twice is refused, as for every record): each gives its entry or the
// reason it does not read. A text that is not one JSON array fails whole.
json::ReadResult<std::vector<json::ReadResult<SnapshotEntry>>> parse_device_snapshot(std::string_view text);

}  // namespace brivane_core::devices
