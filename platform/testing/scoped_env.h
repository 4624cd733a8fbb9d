// Sets (or unsets) one environment variable for the lifetime of a test and puts the earlier
// value back after it.
#pragma once

#include <optional>
#include <string>

namespace brivane_platform::testing {

class ScopedEnv {
 public:
  // `value` none: the variable is removed for the scope.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> earlier_;
};

}  // namespace brivane_platform::testing
