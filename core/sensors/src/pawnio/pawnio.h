// The helper's whole contact with the hardware-access driver: loading a module into a handle
// of its own (after proving that the driver is the restricted edition, which refuses a module
// whose signature is broken) and running a named function of the loaded module.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/sensors/src/pawnio/hardware_error.h"
#include "core/src/sensors/answer.h"
#include "platform/pawnio_device.h"

namespace brivane_sensors::pawnio {

inline constexpr std::string_view kTarget = "brivane_sensors::pawnio";

// A handle with one module loaded; closed when dropped.
using DeviceHandle = std::unique_ptr<brivane_platform::PawnIoHandle>;

// The limits that keep the control call's buffer lengths within 32 bits.
inline constexpr std::uint64_t kMaxModuleBytes = 0xFFFFFFFFull;
inline constexpr std::size_t kMaxNameBytes = 31;
inline constexpr std::uint64_t kMaxArguments = 0x1FFFFFFBull;
inline constexpr std::uint64_t kMaxResults = 0x1FFFFFFFull;

// A module file is never longer than this in practice; a longer one is not read whole.
inline constexpr std::size_t kModuleFileLimit = 64u << 20;

// The handle, or needs_setup: "install_pawnio" (the device does not open),
// "restricted_pawnio" (the driver took a broken module), "reinstall_helper" (the file does not
// read, or the driver refused the genuine module).
std::expected<DeviceHandle, brivane_core::sensors::Answer> load_module(brivane_platform::PawnIoDevice& device,
                                                                       const std::filesystem::path& path);

// A failed execute: the driver's error, or one of the helper's own size checks (code 0).
using ExecuteError = brivane_platform::OsError;

// Why a call of these sizes is not sent: "the function's name is too long", "too many
// arguments", "too many results"; none when it may be.
std::optional<std::string> execute_size_error(std::size_t name_bytes, std::uint64_t arguments, std::uint64_t results);

// Runs `function` of the module loaded into `handle`; the result slots are zeroed first, and
// a slot the driver does not write reads 0.
std::expected<void, ExecuteError> pawnio_execute(brivane_platform::PawnIoHandle& handle, std::string_view function,
                                                 std::span<const std::uint64_t> arguments,
                                                 std::span<std::uint64_t> results);

// OutOfReach for the driver's "not supported" and "privileged instruction" statuses, else
// ReadFailed; the message is "{context}: {error}".
HardwareError pawnio_error(std::string_view context, const ExecuteError& error);

}  // namespace brivane_sensors::pawnio
