// Result<T>: the value of a core operation or the CoreError that stopped it.
#pragma once

#include <expected>

#include "core/src/error/core_error.h"

namespace brivane_core {

template <typename T>
using Result = std::expected<T, CoreError>;

using Failure = std::unexpected<CoreError>;

// `return fail(CoreError::storage("..."));`
inline Failure fail(CoreError error) { return Failure(std::move(error)); }

}  // namespace brivane_core
