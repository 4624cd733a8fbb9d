/*
 * Keeps the device list as JSON text in the state database and builds the keys that tie each
 * device to its secret. Saving and loading are forgiving, since the list can be fetched again: bad
 * text reads as empty, bad entries are skipped and a failed save is logged. Wiping starts from the
 * loaded list, as that is where the device ids for the secret keys come from.
 */
#include "core/src/devices/local_store.h"

#include <fmt/format.h>

#include "core/log-file/src/log.h"
#include "core/src/json/value.h"

namespace brivane_core::devices {

namespace {

// The wipe's warning goes under this target; the other lines here use kLocalStoreTarget.
constexpr std::string_view kAccountTarget = "brivane_core::auth::account";

// The list is read before it is deleted, because without its ids the secrets' keys could not be
// formed. The references must outlive the suspensions; wipe_device_cache holds the owners
// meanwhile.
boost::asio::awaitable<Result<void>> wipe_steps(StateDatabase& database, SecureStore& store,
                                                const std::string& account_id) {
  auto devices = DeviceCache::load(database, account_id);
  if (!devices) co_return fail(std::move(devices).error());
  brivane_log::debug(kLocalStoreTarget, "Device cache of account {}: wiping {} devices", account_id, devices->size());
  auto forgotten = database.delete_key(snapshot_key(account_id));
  if (!forgotten) co_return forgotten;
  for (const auto& device : *devices) {
    auto deleting = store.delete_key(device_secret_key(account_id, device.id));
    auto deleted = co_await std::move(deleting);
    if (!deleted) co_return deleted;
  }
  co_return Result<void>{};
}

}  // namespace

std::string snapshot_key(std::string_view account_id) { return fmt::format("devices.snapshot.{}", account_id); }

// Account 42 and device 1 give "device.42.1.blSecret". Writing, dropping and wiping a secret all
// build the key here, so they agree on it.
std::string device_secret_key(std::string_view account_id, std::string_view device_id) {
  return fmt::format("device.{}.{}.blSecret", account_id, device_id);
}

Result<std::vector<AccountDevice>> DeviceCache::load(StateDatabase& database, std::string_view account_id) {
  auto stored = database.get(snapshot_key(account_id));
  if (!stored) return fail(std::move(stored).error());
  // The outer result tells whether the read worked, the inner value whether anything was stored.
  if (!*stored) return std::vector<AccountDevice>{};

  auto elements = parse_device_snapshot(**stored);
  if (!elements) {
    brivane_log::info(kLocalStoreTarget, "Device cache of account {} is not a list; reading it as empty", account_id);
    return std::vector<AccountDevice>{};
  }
  std::vector<AccountDevice> devices;
  devices.reserve(elements->size());
  for (const auto& element : *elements) {
    // An element that did not read is empty but still counted in `elements`, so two devices out of
    // three elements report 1 of 3 skipped.
    if (element) devices.push_back(AccountDevice::from_snapshot(*element));
  }
  if (const std::size_t skipped = elements->size() - devices.size(); skipped > 0) {
    brivane_log::info(kLocalStoreTarget, "Device cache of account {}: {} of {} entries do not read and are skipped",
                      account_id, skipped, elements->size());
  }
  return devices;
}

void DeviceCache::save(StateDatabase& database, std::string_view account_id,
                       const std::vector<AccountDevice>& devices) {
  std::vector<SnapshotEntry> entries;
  entries.reserve(devices.size());
  for (const auto& device : devices) entries.push_back(device.to_snapshot());
  auto saved = database.set(snapshot_key(account_id), json::to_text(entries));
  if (!saved) brivane_log::warn(kLocalStoreTarget, "Caching the device list failed: {}", saved.error());
}

// Owns its arguments so that they last until the wipe ends. The outcome goes to the log alone, and
// the caller gets no error.
boost::asio::awaitable<void> wipe_device_cache(std::shared_ptr<StateDatabase> database,
                                               std::shared_ptr<SecureStore> store, std::string account_id) {
  auto wiping = wipe_steps(*database, *store, account_id);
  auto wiped = co_await std::move(wiping);
  if (!wiped) brivane_log::warn(kAccountTarget, "Clearing the cached device list failed: {}", wiped.error());
}

}  // namespace brivane_core::devices
