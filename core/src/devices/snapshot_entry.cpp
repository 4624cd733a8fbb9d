#include "core/src/devices/snapshot_entry.h"

#include "core/src/json/read.h"
#include "core/src/json/reader.h"
#include "core/src/json/record.h"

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

json::ReadResult<std::vector<json::ReadResult<SnapshotEntry>>> parse_device_snapshot(std::string_view text) {
  json::TextReader reader(text);
  BRIVANE_JSON_TRY(reader.begin_array());
  std::vector<json::ReadResult<SnapshotEntry>> entries;
  while (true) {
    auto more = reader.next_element();
    if (!more) return json::fail(std::move(more).error());
    if (!*more) break;
    const auto start = reader.mark();
    SnapshotEntry entry;
    auto read = read_json(reader, entry);
    if (read) {
      entries.emplace_back(std::move(entry));
      continue;
    }
    // An element that is JSON but no entry is passed over whole and the next one read; text
    // that is not JSON (the element read again as any value fails) spoils the whole list.
    reader.reset(start);
    BRIVANE_JSON_TRY(reader.skip());
    entries.emplace_back(std::unexpect, std::move(read).error());
  }
  BRIVANE_JSON_TRY(reader.finish());
  return entries;
}

}  // namespace brivane_core::devices
