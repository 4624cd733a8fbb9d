#include "core/src/devices/snapshot_entry.h"

#include "core/src/json/read.h"
#include "core/src/json/record.h"
#include "core/src/json/value.h"

namespace brivane_core::devices {

namespace {

constexpr auto kSnapshotEntry = json::record<SnapshotEntry>(
    "struct SnapshotEntry", "struct SnapshotEntry with 7 elements", json::member<&SnapshotEntry::id>("id"),
    json::member<&SnapshotEntry::nickname>("nickname"), json::member<&SnapshotEntry::hwid>("hwid"),
    json::member<&SnapshotEntry::codename>("codename"), json::member<&SnapshotEntry::mqtt_url>("mqtt_url"),
    json::member<&SnapshotEntry::created_at_ms>("created_at_ms"), json::member<&SnapshotEntry::is_active>("is_active"));

}  // namespace

json::ReadResult<void> read_json(json::Source& source, SnapshotEntry& out) {
  return json::read_record(source, kSnapshotEntry, out);
}

json::ReadResult<SnapshotEntry> SnapshotEntry::read(const json::Value& value) {
  return json::read_from<SnapshotEntry>(value);
}

json::ReadResult<std::vector<json::Value>> parse_device_snapshot(std::string_view text) {
  return json::parse<std::vector<json::Value>>(text);
}

}  // namespace brivane_core::devices
