// Registering this computer with the signed-in account at the companion service: POST
// "computers" with its name, system, architecture and the app's version; the id it is
// given is kept in `kv` under "companion.{account}.computer". Log target
// "brivane_core::companion::registration".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "core/src/call/api.h"
#include "core/src/error/result.h"
#include "core/src/net/endpoint.h"
#include "core/src/storage/state_database.h"

namespace brivane_core::companion {

inline constexpr std::string_view kRegistrationTarget = "brivane_core::companion::registration";

// What registration says of this computer.
inline constexpr std::string_view kComputerOs = "linux";
#if defined(__aarch64__)
inline constexpr std::string_view kComputerArch = "aarch64";
#else
inline constexpr std::string_view kComputerArch = "x86_64";
#endif

// POST "computers" with the JSON body {"name","os","arch","app_version"}; 409 is
// ComputerLimitReached. InvalidRequest without a request when `name` is not 1 to 64 UTF-16
// units long once trimmed.
Result<net::Endpoint> registration_endpoint(std::string_view name, std::string_view app_version);

// Registers, stores the new id and gives it.
boost::asio::awaitable<Result<std::string>> register_computer(const call::Api& api, StateDatabase& database,
                                                              std::string account_id, std::string name,
                                                              std::string app_version);

}  // namespace brivane_core::companion
