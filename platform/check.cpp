/*
 * Reports a broken invariant with its place on stderr, then aborts without unwinding the stack.
 */
#include "platform/check.h"

#include <cstdio>
#include <cstdlib>

namespace brivane_platform {

void fatal_internal_error(const char* what, const char* file, int line) noexcept {
  std::fprintf(stderr, "fatal internal error: %s (%s:%d)\n", what, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace brivane_platform
