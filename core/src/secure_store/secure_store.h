// SecureStore: the system's secrets (the account's tokens, the pending browser sign-in,
// device secrets), kept in the state database's `secrets` table and protected at rest for
// the current user. Every operation is logged by key under "brivane_core::secure_store";
// no value, token or secret ever reaches a log line or an error text.
//
// The operations are awaitable for their callers' sake but wait for nothing except the
// database's lock: each holds it for its one statement (delete_prefix takes it once for
// the listing and once per deletion, so a key written in between is not deleted).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "core/src/error/result.h"
#include "core/src/storage/state_database.h"
#include "core/src/storage/state_file.h"
#include "platform/data_protection.h"

namespace brivane_core {

class SecureStore {
 public:
  // Over the current user's data protection, whose key is named after `service`.
  static Result<std::shared_ptr<SecureStore>> open(std::string service, std::shared_ptr<StateDatabase> database);

  // Over the given data protection (tests hand in a double or a key file in a temporary
  // folder). An empty service fails with InvalidRequest "secure_store_service is empty".
  static Result<std::shared_ptr<SecureStore>> create(std::string service, std::shared_ptr<StateDatabase> database,
                                                     std::shared_ptr<brivane_platform::DataProtection> protection);

  const std::string& service() const { return service_; }
  const std::shared_ptr<StateDatabase>& database() const { return secrets_.database(); }

  // The value under `key`, unprotected; none when nothing is stored. A value without the
  // protection marker was stored unprotected by an earlier version and is given unchanged;
  // one protected for another user or under another key fails with a Storage error (the
  // key stays stored).
  boost::asio::awaitable<Result<std::optional<std::string>>> read(std::string key);

  // Stores `value` protected under `key`, replacing an older value (an unprotected one too).
  boost::asio::awaitable<Result<void>> write(std::string key, std::string value);

  // Removes `key`; a key that is not stored is removed successfully too.
  boost::asio::awaitable<Result<void>> delete_key(std::string key);

  // Removes every key that begins with `prefix` (byte for byte), one by one in the listing's
  // order; the first failure stops there and is returned, the keys after it stay.
  boost::asio::awaitable<Result<void>> delete_prefix(std::string prefix);

 private:
  SecureStore(std::string service, std::shared_ptr<StateDatabase> database,
              std::shared_ptr<brivane_platform::DataProtection> protection)
      : service_(std::move(service)), secrets_(std::move(database)), protection_(std::move(protection)) {}

  Result<std::optional<std::string>> read_now(std::string_view key);
  Result<void> write_now(std::string_view key, std::string_view value);
  Result<void> delete_key_now(std::string_view key);
  Result<void> delete_prefix_now(std::string_view prefix);
  Result<std::optional<std::string>> unprotected_value(std::string_view key);
  Result<void> protect_and_store(std::string_view key, std::string_view value);
  // What a value is sealed for: this store's service and the value's key, so that a sealed
  // value copied under another key or into another store does not open there.
  std::string binding(std::string_view key) const;

  std::string service_;
  StateFile secrets_;
  std::shared_ptr<brivane_platform::DataProtection> protection_;
};

}  // namespace brivane_core
