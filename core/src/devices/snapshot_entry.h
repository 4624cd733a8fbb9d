// The device cache's stored list: a JSON array of entries, each read on its own so that one
// entry that does not read leaves the others usable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/json/read_error.h"
#include "core/src/json/source.h"
#include "core/src/json/value_fwd.h"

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

  // One element of the list: an array in field order (exactly seven values) or an object
  // of the seven members; anything else is refused as a value of the wrong type.
  static json::ReadResult<SnapshotEntry> read(const json::Value& value);
};

json::ReadResult<void> read_json(json::Source& source, SnapshotEntry& out);

// The stored text as a JSON array of any values; a text that is not one array fails.
json::ReadResult<std::vector<json::Value>> parse_device_snapshot(std::string_view text);

}  // namespace brivane_core::devices
