/*
 * Converts a device between the backend's record, the in-memory form and the cached entry. Both
 * ways in end in from_snapshot, so the label is worked out in one place.
 */
#include "core/src/devices/account_device.h"

#include "core/src/time/api_seconds.h"

namespace brivane_core::devices {

namespace {

std::string label_of(const std::string& nickname, const std::string& codename) {
  return nickname.empty() ? codename : nickname;
}

}  // namespace

AccountDevice AccountDevice::from_user_device(const mothership::UserDevice& device) {
  // The members are matched by position, and the first five are texts, so two swapped ones would
  // still compile.
  return from_snapshot(SnapshotEntry{device.id, device.nickname, device.hwid, device.codename, device.mqtt_url,
                                     api_seconds_to_ms(device.created_at), device.is_active});
}

AccountDevice AccountDevice::from_snapshot(const SnapshotEntry& entry) {
  return AccountDevice{
      .id = entry.id,
      .nickname = entry.nickname,
      .hwid = entry.hwid,
      .codename = entry.codename,
      .mqtt_url = entry.mqtt_url,
      .created_at_ms = entry.created_at_ms,
      .is_active = entry.is_active,
      .label = label_of(entry.nickname, entry.codename),
  };
}

// The label is left out because from_snapshot derives it again from the nickname and codename.
SnapshotEntry AccountDevice::to_snapshot() const {
  return SnapshotEntry{id, nickname, hwid, codename, mqtt_url, created_at_ms, is_active};
}

std::vector<std::string> active_device_ids(const std::vector<AccountDevice>& devices) {
  std::vector<std::string> ids;
  for (const auto& device : devices) {
    if (device.is_active) ids.push_back(device.hwid);
  }
  return ids;
}

// These names and their order form the stored text, so a renamed member would no longer match
// lists already cached.
void write_json(json::Writer& writer, const SnapshotEntry& entry) {
  writer.begin_object()
      .member("id", entry.id)
      .member("nickname", entry.nickname)
      .member("hwid", entry.hwid)
      .member("codename", entry.codename)
      .member("mqtt_url", entry.mqtt_url)
      .member("created_at_ms", entry.created_at_ms)
      .member("is_active", entry.is_active)
      .end_object();
}

}  // namespace brivane_core::devices
