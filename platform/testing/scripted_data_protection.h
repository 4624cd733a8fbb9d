// A data protection double: values are sealed for a named user, so a test can store a
// value "for another user" and see it refused, and each call can be scripted to fail.
// The sealed form is the user's name, a zero byte, what the value is bound to, a zero byte
// and the value with every byte inverted: never the value's own bytes.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/data_protection.h"

namespace brivane_platform::testing {

class ScriptedDataProtection final : public DataProtection {
 public:
  explicit ScriptedDataProtection(std::string user = "user") : user_(std::move(user)) {}

  std::expected<std::string, std::string> protect(std::string_view plain, std::string_view bound_to) override;
  std::expected<std::string, std::string> unprotect(std::string_view sealed, std::string_view bound_to) override;

  // The next call of that operation fails with `what`.
  void fail_next_protect(std::string what);
  void fail_next_unprotect(std::string what);

  int protect_calls() const;
  int unprotect_calls() const;

 private:
  mutable std::mutex mutex_;
  std::string user_;
  std::optional<std::string> protect_failure_;
  std::optional<std::string> unprotect_failure_;
  int protect_calls_ = 0;
  int unprotect_calls_ = 0;
};

}  // namespace brivane_platform::testing
