// The "install", "uninstall" and "remove" commands. Each prints its progress itself and
// gives success or an error text.
#pragma once

#include <expected>
#include <string>

namespace brivane_sensors::install {

std::expected<void, std::string> install_helper();
std::expected<void, std::string> uninstall_helper();
std::expected<void, std::string> remove_helper();

}  // namespace brivane_sensors::install
