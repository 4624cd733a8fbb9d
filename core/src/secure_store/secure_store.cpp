/*
 * Seals each value before it reaches the database and unseals it on the way out. The public
 * coroutines forward to the _now methods, which do the work synchronously and log the outcome by
 * key. Sealing and unsealing both go through binding, so a value opens only with the service and
 * key it was written under. Failures travel as Result values, and a value without the marker
 * passes through unchanged.
 */
#include "core/src/secure_store/secure_store.h"

#include <fmt/format.h>

#include "core/log-file/src/log.h"
#include "core/src/secure_store/protected_value.h"

namespace brivane_core {
namespace {

constexpr std::string_view kTarget = "brivane_core::secure_store";
// Every line names the store by this word first.
constexpr std::string_view kStore = "Secrets";

}  // namespace

// Service "ab" with key "c" gives "2:abc", while "a" with "bc" gives "1:abc"; without the length
// both would be "abc". Changing this format would make values already stored impossible to unseal.
std::string SecureStore::binding(std::string_view key) const {
  // The service's length first, so that no other service and key give the same text.
  return fmt::format("{}:{}{}", service_.size(), service_, key);
}

Result<std::shared_ptr<SecureStore>> SecureStore::open(std::string service, std::shared_ptr<StateDatabase> database) {
  brivane_platform::UserKeyOptions options;
  // Copied, not moved, because service is still needed for create below.
  options.service = service;
  return create(std::move(service), std::move(database), brivane_platform::user_data_protection(std::move(options)));
}

Result<std::shared_ptr<SecureStore>> SecureStore::create(std::string service, std::shared_ptr<StateDatabase> database,
                                                         std::shared_ptr<brivane_platform::DataProtection> protection) {
  if (service.empty()) return fail(CoreError::invalid_request("secure_store_service is empty"));
  return std::shared_ptr<SecureStore>(new SecureStore(std::move(service), std::move(database), std::move(protection)));
}

// The key is taken by value because the coroutine starts only when awaited; the copy in its frame
// keeps the view given to read_now valid.
boost::asio::awaitable<Result<std::optional<std::string>>> SecureStore::read(std::string key) {
  co_return read_now(key);
}

boost::asio::awaitable<Result<void>> SecureStore::write(std::string key, std::string value) {
  co_return write_now(key, value);
}

boost::asio::awaitable<Result<void>> SecureStore::delete_key(std::string key) { co_return delete_key_now(key); }

boost::asio::awaitable<Result<void>> SecureStore::delete_prefix(std::string prefix) {
  co_return delete_prefix_now(prefix);
}

Result<std::optional<std::string>> SecureStore::unprotected_value(std::string_view key) {
  auto stored = secrets_.get(key);
  // A failed lookup and an absent key both leave here as they are, so the code below can rely on a
  // stored text.
  if (!stored || !*stored) return stored;
  if (!secure_store::is_protected_form(**stored)) return stored;  // an earlier version's unprotected value

  auto sealed = secure_store::protected_bytes_of(**stored);
  if (!sealed) return fail(CoreError::storage("the value cannot be unprotected: it is not in Base64"));
  auto plain = protection_->unprotect(*sealed, binding(key));
  if (!plain) return fail(CoreError::storage(fmt::format("the value cannot be unprotected: {}", plain.error())));
  return std::optional<std::string>(std::move(*plain));
}

Result<std::optional<std::string>> SecureStore::read_now(std::string_view key) {
  auto value = unprotected_value(key);
  if (!value) {
    // Failures are logged at info and the other outcomes at debug; only the key is named, never
    // the value.
    brivane_log::info(kTarget, "{}: reading {} failed: {}", kStore, key, value.error());
  } else if (!*value) {
    brivane_log::debug(kTarget, "{}: {} is not stored", kStore, key);
  } else {
    brivane_log::debug(kTarget, "{}: read {}", kStore, key);
  }
  return value;
}

Result<void> SecureStore::protect_and_store(std::string_view key, std::string_view value) {
  // Sealing comes before the database is touched, so when it fails an older value under the key
  // stays as it was.
  auto sealed = protection_->protect(value, binding(key));
  if (!sealed) return fail(CoreError::storage(fmt::format("the value cannot be protected: {}", sealed.error())));
  return secrets_.set(key, secure_store::stored_form(*sealed));
}

Result<void> SecureStore::write_now(std::string_view key, std::string_view value) {
  auto written = protect_and_store(key, value);
  if (!written) {
    brivane_log::info(kTarget, "{}: writing {} failed: {}", kStore, key, written.error());
  } else {
    brivane_log::debug(kTarget, "{}: wrote {}", kStore, key);
  }
  return written;
}

Result<void> SecureStore::delete_key_now(std::string_view key) {
  auto deleted = secrets_.delete_key(key);
  if (!deleted) {
    brivane_log::info(kTarget, "{}: deleting {} failed: {}", kStore, key, deleted.error());
  } else {
    brivane_log::debug(kTarget, "{}: deleted {}", kStore, key);
  }
  return deleted;
}

Result<void> SecureStore::delete_prefix_now(std::string_view prefix) {
  auto keys = secrets_.keys(prefix);
  // A failed listing is returned without a log line, whereas a failed deletion is logged by
  // delete_key_now.
  if (!keys) return fail(keys.error());
  brivane_log::debug(kTarget, "{}: deleting the {} keys under {}", kStore, keys->size(), prefix);
  for (const auto& key : *keys) {
    // Nothing is rolled back: if the second of three keys fails, the first is already gone and the
    // third is not tried.
    if (auto deleted = delete_key_now(key); !deleted) return deleted;
  }
  return {};
}

}  // namespace brivane_core
