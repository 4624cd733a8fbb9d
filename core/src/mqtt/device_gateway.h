// DeviceGateway: what the device connection manager is given for reaching the account: the
// broker address of a device, the signed-in account, and a fresh access token.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "core/src/auth/auth_session.h"
#include "core/src/call/api.h"
#include "core/src/devices/brokers.h"
#include "core/src/error/result.h"
#include "core/src/runtime/clock.h"
#include "core/src/secure_store/secure_store.h"
#include "core/src/storage/state_database.h"

namespace brivane_core::mqtt {

class DeviceGateway {
 public:
  DeviceGateway(std::shared_ptr<auth::AuthSession> auth_session, call::Api mothership_api,
                std::shared_ptr<StateDatabase> database, std::shared_ptr<SecureStore> store)
      : auth_session_(auth_session),
        sync_(std::move(database), std::move(store), auth_session, std::move(mothership_api)) {}

  // The device's broker address (DeviceSync::run); it starts when awaited.
  boost::asio::awaitable<Result<std::optional<std::string>>> devices(std::string device_id) const {
    return sync_.run(std::move(device_id));
  }

  std::optional<std::string> current_account() const { return auth_session_->current_account(); }

  // An access token that lasts at least `min_lifetime` more, refreshed first when needed.
  boost::asio::awaitable<Result<std::optional<std::string>>> access_token(runtime::Clock::Duration min_lifetime) const {
    return auth_session_->fresh_access_token(min_lifetime);
  }

 private:
  std::shared_ptr<auth::AuthSession> auth_session_;
  devices::DeviceSync sync_;
};

}  // namespace brivane_core::mqtt
