// This computer's id at the companion service, kept per account in `kv`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/src/error/result.h"
#include "core/src/storage/state_database.h"

namespace brivane_core {

// "companion.{}.computer" with the account id.
std::string computer_id_key(std::string_view account_id);

// The stored id for the account; none when this computer was never registered for it.
Result<std::optional<std::string>> computer_id_of(StateDatabase& database, std::string_view account_id);

// Forgets the account's stored id (succeeds when there is none).
Result<void> forget_computer_id(StateDatabase& database, std::string_view account_id);

}  // namespace brivane_core
