/*
 * Keeps a user key in the desktop's Secret Service through libsecret's synchronous calls. Looking
 * up searches for the items with the service's attribute, takes the first one whose text reads as
 * a key, and otherwise tells whether a locked item stood in the way or a new key could be stored.
 * Storing writes the key as lowercase hex, the form the lookup reads back. Each operation opens
 * its own connection, and small owner structs release what libsecret hands out on every return
 * path.
 */
#include "platform/linux/secret_service_vault.h"

#include <fmt/format.h>
#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include <optional>
#include <string_view>

namespace brivane_platform::linux_backend {
namespace {

// Without flags the schema's name takes part in the match, so changing it would hide the items
// already stored. The null name ends the attribute list.
const SecretSchema kSchema = {"brivane.DataProtectionKey",
                              SECRET_SCHEMA_NONE,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// Owns one GObject reference, one GError, one attribute table, one list of items.
template <typename T>
struct ObjectRef {
  T* ptr = nullptr;
  ~ObjectRef() {
    if (ptr != nullptr) g_object_unref(ptr);
  }
};
struct ErrorRef {
  GError* ptr = nullptr;
  ~ErrorRef() {
    if (ptr != nullptr) g_error_free(ptr);
  }
};
struct Attributes {
  // The table frees its keys and values with g_free, so what goes in must be allocated by GLib;
  // hence the g_strdup calls.
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  explicit Attributes(const std::string& service) {
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
};
struct ItemList {
  GList* list = nullptr;
  ~ItemList() { g_list_free_full(list, g_object_unref); }
};

// The Secret Service with a session open, or null when none answers on the session bus.
SecretService* connect() {
  // The reason for a failure is freed here; callers see only the null.
  ErrorRef error;
  return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.ptr);
}

// Takes lowercase digits only, as store writes them; "4F" is refused.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The length is checked first, so the loop can index two digits per byte without a further check.
// "4f" gives 4 * 16 + 15 = 79.
std::optional<UserKey> key_from_hex(std::string_view text) {
  if (text.size() != kUserKeySize * 2) return std::nullopt;
  UserKey key{};
  for (std::size_t i = 0; i < kUserKeySize; ++i) {
    int high = hex_digit(text[2 * i]);
    int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return key;
}

class SecretServiceVault final : public KeyVault {
 public:
  explicit SecretServiceVault(std::string service) : service_(std::move(service)) {}

  VaultAnswer look_up() override {
    ObjectRef<SecretService> secrets{connect()};
    if (secrets.ptr == nullptr) return {};

    Attributes attributes(service_);
    ErrorRef error;
    ItemList items{secret_service_search_sync(
        secrets.ptr, &kSchema, attributes.table,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error.ptr)};
    // A failed search gives the same default answer as a service that does not respond, not
    // Missing, which would claim that there is no key.
    if (error.ptr != nullptr) return {};

    bool locked = false;
    for (GList* node = items.list; node != nullptr; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      if (secret_item_get_locked(item)) {
        // A locked item does not end the search: a readable key further on wins, and Locked is
        // answered only when none was found.
        locked = true;
        continue;
      }
      SecretValue* value = secret_item_get_secret(item);
      if (value == nullptr) continue;
      gsize length = 0;
      const gchar* text = secret_value_get(value, &length);
      // The text belongs to the value, so it must be parsed before the value is released.
      auto key = key_from_hex(std::string_view(text, length));
      secret_value_unref(value);
      if (key) {
        VaultAnswer answer{VaultAnswer::Outcome::Found, *key, false};
        // Wipes the local copy once the answer has been built from it.
        OPENSSL_cleanse(key->data(), key->size());
        return answer;
      }
    }
    if (locked) return {VaultAnswer::Outcome::Locked, {}, false};

    // Storing into a locked or missing default collection would ask the user for a
    // password; only an open one is used.
    ErrorRef alias_error;
    ObjectRef<SecretCollection> collection{secret_collection_for_alias_sync(
        secrets.ptr, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &alias_error.ptr)};
    bool can_store = collection.ptr != nullptr && !secret_collection_get_locked(collection.ptr);
    return {VaultAnswer::Outcome::Missing, {}, can_store};
  }

  std::expected<void, std::string> store(const UserKey& key) override {
    ObjectRef<SecretService> secrets{connect()};
    if (secrets.ptr == nullptr) return std::unexpected(std::string("the Secret Service does not answer"));

    std::string hex;
    // Room for all digits at once keeps the string from moving while it grows, which would leave
    // pieces of the key in freed memory.
    hex.reserve(kUserKeySize * 2);
    for (unsigned char byte : key) fmt::format_to(std::back_inserter(hex), "{:02x}", byte);
    SecretValue* value = secret_value_new(hex.data(), static_cast<gssize>(hex.size()), "text/plain");
    // libsecret made its own copy of the text, so this one can be wiped before the store call.
    OPENSSL_cleanse(hex.data(), hex.size());

    Attributes attributes(service_);
    ErrorRef error;
    std::string label = fmt::format("{} data protection key", service_);
    // An item with the same attributes in the collection is updated, so storing again does not
    // pile up items.
    gboolean stored = secret_service_store_sync(secrets.ptr, &kSchema, attributes.table, SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), value, nullptr, &error.ptr);
    secret_value_unref(value);
    if (!stored) {
      return std::unexpected(fmt::format("the Secret Service did not store the key: {}",
                                         error.ptr != nullptr ? error.ptr->message : "no reason given"));
    }
    return {};
  }

 private:
  std::string service_;
};

}  // namespace

std::unique_ptr<KeyVault> secret_service_vault(std::string service) {
  return std::make_unique<SecretServiceVault>(std::move(service));
}

bool remove_secret_service_key(const std::string& service) {
  ObjectRef<SecretService> secrets{connect()};
  if (secrets.ptr == nullptr) return false;
  Attributes attributes(service);
  ErrorRef error;
  // The call's own result is also false when nothing matched; only an error counts as failure, so
  // removing an absent key succeeds.
  secret_service_clear_sync(secrets.ptr, &kSchema, attributes.table, nullptr, &error.ptr);
  return error.ptr == nullptr;
}

}  // namespace brivane_platform::linux_backend
