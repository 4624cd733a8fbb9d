// The user's 256-bit data-protection key and where it is kept: the Secret Service first,
// a key file when the Secret Service does not answer.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/linux/key_file.h"

namespace brivane_platform::linux_backend {

// What a vault (the Secret Service) says about the key.
struct VaultAnswer {
  enum class Outcome {
    NoAnswer,  // no session bus, no Secret Service, or it failed: the key file serves
    Missing,   // answers, holds no key
    Locked,    // holds a key that cannot be read without unlocking it (which would prompt)
    Found,
  };
  Outcome outcome = Outcome::NoAnswer;
  UserKey key{};           // with Found
  bool can_store = false;  // with Missing: a key can be stored without a prompt
};

class KeyVault {
 public:
  virtual ~KeyVault() = default;
  virtual VaultAnswer look_up() = 0;
  virtual std::expected<void, std::string> store(const UserKey& key) = 0;
};

// The key file's name inside its folder, and the lock that serialises the search for the
// key between processes of the user.
inline constexpr const char* kKeyFileName = "user.key";
inline constexpr const char* kKeyLockName = "user.key.lock";
// Beside them once the key lives in the Secret Service: from then on a Secret Service that
// does not answer is an error to retry, never a reason to make a key file (whose new key
// would open none of the values sealed before, and would seal values that the old key then
// cannot open).
inline constexpr const char* kKeyMarkerName = "user.key.in-secret-service";

// Finds the user's key, under an exclusive lock on `key_folder` (created with mode 0700):
// - the vault answers and holds the key: that key;
// - the vault holds it locked: an error (a key file now would split the user's values
//   between two keys);
// - the vault answers, holds none and can store one: the key file's key when there is one
//   (moved into the vault, the file then removed), else a new key, stored in the vault;
// - otherwise (no vault, no answer, nowhere to store without a prompt, a failed store): the
//   key file, created exclusively with a new key when missing; but when the marker says the
//   key lives in the Secret Service, an error instead.
// A key found in or stored into the vault leaves the marker.
std::expected<UserKey, std::string> resolve_user_key(KeyVault* vault, const std::filesystem::path& key_folder);

}  // namespace brivane_platform::linux_backend
