// The account's cached device list: the last list fetched from the main backend, kept in
// `kv` under "devices.snapshot.{account}", and each device's secret kept in the secure store
// under "device.{account}.{device}.blSecret". Log target "brivane_core::devices::local_store".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/devices/account_device.h"
#include "core/src/error/result.h"
#include "core/src/secure_store/secure_store.h"
#include "core/src/storage/state_database.h"

namespace brivane_core::devices {

inline constexpr std::string_view kLocalStoreTarget = "brivane_core::devices::local_store";

std::string snapshot_key(std::string_view account_id);
std::string device_secret_key(std::string_view account_id, std::string_view device_id);

class DeviceCache {
 public:
  // The cached list, read leniently: nothing stored, or a text that is not one JSON array,
  // gives an empty list (the latter with an Info line); entries that do not read are
  // skipped (one Info line counts them). A Storage error only when the read fails.
  static Result<std::vector<AccountDevice>> load(StateDatabase& database, std::string_view account_id);

  // Replaces the cached list with `devices` as compact JSON; a storage failure is logged
  // at Warn and dropped.
  static void save(StateDatabase& database, std::string_view account_id, const std::vector<AccountDevice>& devices);
};

// Forgets the account's cached list and every cached device's secret. The first failure
// ends it with a Warn line under "brivane_core::auth::account" (what was deleted stays
// deleted, later secrets stay).
boost::asio::awaitable<void> wipe_device_cache(std::shared_ptr<StateDatabase> database,
                                               std::shared_ptr<SecureStore> store, std::string account_id);

}  // namespace brivane_core::devices
