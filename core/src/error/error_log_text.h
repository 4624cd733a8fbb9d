// The short form of an error in the app shell's log lines: the variant's name ("Transport"),
// "ComputerNotFound (HTTP 404)" for a server error, or "unknown" for an error without a kind.
// Core log lines write the longer display text (CoreError::to_string) instead.
#pragma once

#include <string>

#include "core/src/error/core_error.h"

namespace brivane_core {

std::string error_log_text(const CoreError& error);

}  // namespace brivane_core
