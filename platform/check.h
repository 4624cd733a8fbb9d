// The one check macro: a broken invariant ends the process at once, so no code ever
// continues past it with state that a failed operation left half-changed.
#pragma once

namespace brivane_platform {

[[noreturn]] void fatal_internal_error(const char* what, const char* file, int line) noexcept;

}  // namespace brivane_platform

#define BRIVANE_CHECK(condition, what)                                                      \
  do {                                                                                      \
    if (!(condition)) ::brivane_platform::fatal_internal_error((what), __FILE__, __LINE__); \
  } while (false)
