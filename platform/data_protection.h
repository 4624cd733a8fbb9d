// Data protection for the current user: what the secure store seals its values with, so
// that a copy of the state database is useless to anyone but the user who wrote it.
//
// The Linux backend seals with AES-256-GCM under a per-user 256-bit key. The key lives in
// the Secret Service (through libsecret) when one answers; where none does, it lives in a
// key file of mode 0600 inside a 0700 folder of the user's data folder, created exclusively
// so that two processes starting at once agree on one key. Once the key lives in the Secret
// Service, a Secret Service that does not answer is an error (tried again at the next call),
// never a reason for a key file. The key is never stored in the clear inside the database
// and never leaves these functions.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace brivane_platform {

class DataProtection {
 public:
  virtual ~DataProtection() = default;

  // Seals `plain` for the current user, bound to `bound_to` (what the value is: its store
  // and key), so that sealed bytes moved to another place do not open there; the result is
  // opaque bytes. The error is a sentence that names no part of the value.
  virtual std::expected<std::string, std::string> protect(std::string_view plain, std::string_view bound_to) = 0;

  // Opens what protect() made for this user with the same `bound_to`. Bytes sealed for
  // another user, under another key, bound to something else, or changed since fail.
  virtual std::expected<std::string, std::string> unprotect(std::string_view sealed, std::string_view bound_to) = 0;
};

struct UserKeyOptions {
  // Names the key: the Secret Service item's "service" attribute and the key file's folder
  // inside the data folder. It must be usable as one folder name.
  std::string service;
  // The user's data folder; empty means $XDG_DATA_HOME, else ~/.local/share.
  std::filesystem::path data_home;
  // False keeps the key in the key file without asking the Secret Service (tests, and
  // programs that must not start a session bus).
  bool use_secret_service = true;
};

// The current user's data protection. The key is found (or made) at the first protect or
// unprotect and kept for the life of the object; a failure to find it is returned by that
// call and tried again by the next.
std::shared_ptr<DataProtection> user_data_protection(UserKeyOptions options);

}  // namespace brivane_platform
