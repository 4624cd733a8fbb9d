// AccountDevice: one of the account's devices (the product's displays) as the core keeps it
// in memory, made from the main backend's list or from the cached list. A device's secret
// is never part of it: the secret lives in the secure store alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/src/devices/snapshot_entry.h"
#include "core/src/json/writer.h"
#include "core/src/mothership/records.h"

namespace brivane_core::devices {

struct AccountDevice {
  std::string id;
  std::string nickname;
  std::string hwid;
  std::string codename;
  std::string mqtt_url;
  std::int64_t created_at_ms = 0;
  bool is_active = false;
  std::string label;  // the nickname, or the codename when the nickname is empty
  bool operator==(const AccountDevice&) const = default;

  // The texts copied (not the secret), the creation time turned into milliseconds.
  static AccountDevice from_user_device(const mothership::UserDevice& device);
  static AccountDevice from_snapshot(const SnapshotEntry& entry);
  SnapshotEntry to_snapshot() const;
};

// The hardware ids of the active devices, in list order.
std::vector<std::string> active_device_ids(const std::vector<AccountDevice>& devices);

// An object with the seven members in field order.
void write_json(json::Writer& writer, const SnapshotEntry& entry);

}  // namespace brivane_core::devices
