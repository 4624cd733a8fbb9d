#include <fmt/format.h>
#include <openssl/crypto.h>

#include <mutex>
#include <optional>

#include "platform/data_protection.h"
#include "platform/linux/aes_gcm.h"
#include "platform/linux/secret_service_vault.h"
#include "platform/linux/user_key.h"
#include "platform/user_folders.h"

namespace brivane_platform {
namespace {

using linux_backend::UserKey;

// The service name becomes one folder name; it must not climb out of the data folder.
bool names_one_folder(std::string_view service) {
  return !service.empty() && service != "." && service != ".." && service.find('/') == std::string_view::npos &&
         service.find('\0') == std::string_view::npos;
}

class UserDataProtection final : public DataProtection {
 public:
  explicit UserDataProtection(UserKeyOptions options) : options_(std::move(options)) {}
  ~UserDataProtection() override {
    if (key_) OPENSSL_cleanse(key_->data(), key_->size());
  }

  std::expected<std::string, std::string> protect(std::string_view plain, std::string_view bound_to) override {
    auto key = user_key();
    if (!key) return std::unexpected(key.error());
    return linux_backend::seal(*key, plain, bound_to);
  }

  std::expected<std::string, std::string> unprotect(std::string_view sealed, std::string_view bound_to) override {
    auto key = user_key();
    if (!key) return std::unexpected(key.error());
    return linux_backend::open_sealed(*key, sealed, bound_to);
  }

 private:
  std::expected<UserKey, std::string> user_key() {
    std::lock_guard lock(mutex_);
    if (key_) return *key_;
    if (!names_one_folder(options_.service)) {
      return std::unexpected(fmt::format("the service name \"{}\" cannot name a key folder", options_.service));
    }
    auto data_home = options_.data_home;
    if (data_home.empty()) {
      auto found = user_data_home();
      if (!found) return std::unexpected(std::string("the user's data folder is not known"));
      data_home = *found;
    }
    std::unique_ptr<linux_backend::KeyVault> vault;
    if (options_.use_secret_service) vault = linux_backend::secret_service_vault(options_.service);
    auto key = linux_backend::resolve_user_key(vault.get(), data_home / options_.service);
    if (key) key_ = *key;
    return key;
  }

  UserKeyOptions options_;
  std::mutex mutex_;
  std::optional<UserKey> key_;
};

}  // namespace

std::shared_ptr<DataProtection> user_data_protection(UserKeyOptions options) {
  return std::make_shared<UserDataProtection>(std::move(options));
}

}  // namespace brivane_platform
