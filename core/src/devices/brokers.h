// DeviceSync: which broker address a device of the signed-in account has. A device in the
// cached list answers from the cache; otherwise the account's list is fetched from the main
// backend and cached (each device's secret into the secure store, the departed devices'
// secrets dropped) before it answers.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "core/src/auth/auth_session.h"
#include "core/src/call/api.h"
#include "core/src/error/result.h"
#include "core/src/net/endpoint.h"
#include "core/src/secure_store/secure_store.h"
#include "core/src/storage/state_database.h"

namespace brivane_core::devices {

// GET "devices" (answer: mothership::DeviceListResponse), resendable.
net::Endpoint devices_endpoint();

class DeviceSync {
 public:
  DeviceSync(std::shared_ptr<StateDatabase> database, std::shared_ptr<SecureStore> store,
             std::shared_ptr<auth::AuthSession> auth_session, call::Api mothership_api);

  // The broker address of `device_id`; none when nobody is signed in or the account has no
  // such device. The first failure of a step is the result.
  boost::asio::awaitable<Result<std::optional<std::string>>> run(std::string device_id) const;

 private:
  std::shared_ptr<StateDatabase> database_;
  std::shared_ptr<SecureStore> store_;
  std::shared_ptr<auth::AuthSession> auth_session_;
  call::Api api_;
};

}  // namespace brivane_core::devices
