/*
 * Answers a broker lookup from the cached device list and turns to the backend only when the
 * device is not in it. A fetch then brings local state in line in a fixed order: new secrets, the
 * list, and last the secrets of departed devices. Results travel as an optional inside a Result,
 * which keeps "no such device" apart from a failure.
 */
#include "core/src/devices/brokers.h"

#include <algorithm>

#include "core/log-file/src/log.h"
#include "core/src/devices/local_store.h"
#include "core/src/mothership/records.h"
#include "core/src/net/http_client.h"

namespace brivane_core::devices {

namespace asio = boost::asio;

namespace {

using BrokerResult = Result<std::optional<std::string>>;

// The pointer leads into `devices` and holds only while that vector lives unchanged; it is null
// when no id matches.
const AccountDevice* find_device(const std::vector<AccountDevice>& devices, const std::string& device_id) {
  auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id == device_id; });
  return found == devices.end() ? nullptr : &*found;
}

// The device's broker address (an empty text is an address too); none without the device.
std::optional<std::string> broker_of(const std::vector<AccountDevice>& devices, const std::string& device_id) {
  const AccountDevice* device = find_device(devices, device_id);
  if (!device) return std::nullopt;
  return device->mqtt_url;
}

}  // namespace

net::Endpoint devices_endpoint() { return net::Endpoint(net::HttpMethod::Get, "devices"); }

DeviceSync::DeviceSync(std::shared_ptr<StateDatabase> database, std::shared_ptr<SecureStore> store,
                       std::shared_ptr<auth::AuthSession> auth_session, call::Api mothership_api)
    : database_(std::move(database)),
      store_(std::move(store)),
      auth_session_(std::move(auth_session)),
      api_(std::move(mothership_api)) {}

asio::awaitable<BrokerResult> DeviceSync::run(std::string device_id) const {
  const auto account = auth_session_->current_account();
  // Without an account there is no cache key to read, so neither the cache nor the backend is
  // asked.
  if (!account) co_return std::nullopt;

  auto cached = DeviceCache::load(*database_, *account);
  if (!cached) co_return fail(std::move(cached).error());
  // Tests whether an address is present, not whether it has text: a cached device with an empty
  // address ends the lookup here.
  if (auto broker = broker_of(*cached, device_id)) co_return broker;

  const auto endpoint = devices_endpoint();
  auto sending = api_.send(endpoint);
  auto answer = co_await std::move(sending);
  if (!answer) co_return fail(std::move(answer).error());
  auto decoding = net::decode_answer<mothership::DeviceListResponse>(endpoint, std::move(*answer));
  auto list = co_await std::move(decoding);
  if (!list) co_return fail(std::move(list).error());

  // Read again because the stored list can change while the fetch is suspended; departures are
  // judged against this newer copy.
  auto previous = DeviceCache::load(*database_, *account);
  if (!previous) co_return fail(std::move(previous).error());

  // Secrets go before the list, so a failed write leaves the old list in place and the next lookup
  // of this device fetches again.
  for (const auto& device : list->devices) {
    auto writing = store_->write(device_secret_key(*account, device.id), device.bl_secret);
    auto written = co_await std::move(writing);
    if (!written) co_return fail(std::move(written).error());
  }

  std::vector<AccountDevice> fetched;
  fetched.reserve(list->devices.size());
  for (const auto& device : list->devices) fetched.push_back(AccountDevice::from_user_device(device));
  DeviceCache::save(*database_, *account, fetched);

  std::size_t dropped = 0;
  // With 1 and 2 cached and only 2 fetched, device 1 is the one whose secret is deleted.
  for (const auto& device : *previous) {
    if (find_device(fetched, device.id)) continue;
    brivane_log::info(kLocalStoreTarget, "Device {} left account {}'s list; its secret is dropped", device.id,
                      *account);
    auto deleting = store_->delete_key(device_secret_key(*account, device.id));
    auto deleted = co_await std::move(deleting);
    if (!deleted) co_return fail(std::move(deleted).error());
    ++dropped;
  }
  brivane_log::debug(kLocalStoreTarget, "Device cache of account {}: {} devices saved, {} dropped", *account,
                     fetched.size(), dropped);
  // Taken from the fetched list rather than the cache, since a failed save is only logged.
  co_return broker_of(fetched, device_id);
}

}  // namespace brivane_core::devices
