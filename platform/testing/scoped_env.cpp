#include "platform/testing/scoped_env.h"

#include <stdlib.h>

#include "platform/check.h"

namespace brivane_platform::testing {
namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
  // Tests change the environment only while no other thread of theirs reads it.
  const int status = value ? ::setenv(name.c_str(), value->c_str(), 1)  // NOLINT(concurrency-mt-unsafe)
                           : ::unsetenv(name.c_str());                  // NOLINT(concurrency-mt-unsafe)
  BRIVANE_CHECK(status == 0, "cannot change an environment variable for a test");
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* earlier = ::getenv(name_.c_str())) earlier_ = earlier;
  put(name_, value);
}

ScopedEnv::~ScopedEnv() { put(name_, earlier_); }

}  // namespace brivane_platform::testing
