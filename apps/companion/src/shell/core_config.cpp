/*
 * Turns the app's directories and one environment's service addresses into the core Client's
 * configuration, and finds the sensors helper's path. The Mothership's host keeps environments
 * apart, as it is part of both the secure store's name and the state directory. Both functions
 * return a failure as text and check that their path is UTF-8 before handing it on as a string.
 */
#include "apps/companion/src/shell/core_config.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "apps/companion/src/shell/unicode_text.h"
#include "platform/os_error.h"
#include "platform/own_executable.h"
#include "platform/ui_language.h"

namespace brivane_companion {

namespace client = brivane_core::client;

std::expected<client::ClientConfig, std::string> core_config(const AppDirs& dirs, const client::Services& services) {
  constexpr std::string_view kHttps = "https://";
  if (!services.mothership.starts_with(kHttps)) {
    return std::unexpected(fmt::format("the Mothership's address {} is not https", services.mothership));
  }
  // Everything after the scheme is taken, including a port or a path if the address has one.
  const std::string host = services.mothership.substr(kHttps.size());

  client::ClientConfig config;
  // For a host H, a release uses com.brivane.companion.H and a development build
  // com.brivane.companion.dev.H, so the two do not share stored entries.
  config.secure_store_service =
      fmt::format("{}{}{}", kAppIdentifier, dirs.is_release ? ".companion." : ".companion.dev.", host);
  config.state_directory = (dirs.data_dir / host).string();
  if (!is_utf8(config.state_directory)) return std::unexpected("the app's data directory is not UTF-8");
  config.user_agent = client::companion_user_agent(kAppVersion);
  config.client_name = "BRIVANE Companion";
  config.device_info = client::companion_device_info();
  config.current_account_key = "current_account";
  config.mothership_url = services.mothership;
  config.auth_hub_url = services.auth_hub;
  config.app_server_url = services.app_server;
  config.store_url = services.store;
  config.companion_url = services.companion.value_or("");
  config.mqtt_client_id_prefix = "companion";
  config.host_locale = brivane_platform::preferred_ui_language().value_or("en-US");
  config.sign_in_client_id = "companion";
  return config;
}

std::expected<std::string, std::string> sensors_helper_path(const AppDirs& dirs) {
  std::filesystem::path helper;
  // A release does not read the variable at all, so only the helper beside the program can be used
  // there.
  const char* named = dirs.is_release ? nullptr : std::getenv("BRIVANE_SENSORS_HELPER");
  if (named != nullptr) {
    std::error_code error;
    // A variable that is set but empty is an error; it does not fall back to the helper beside the
    // program.
    if (*named == '\0') error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (!error) helper = std::filesystem::absolute(named, error);
    if (error) {
      return std::unexpected(
          fmt::format("the sensors helper cannot be found: {}", brivane_platform::os_error_text(error)));
    }
  } else {
    auto program = brivane_platform::own_executable();
    if (!program) return std::unexpected(fmt::format("the sensors helper cannot be found: {}", program.error().text));
    helper = program->parent_path() / "sensors" / "brivane-sensors";
  }
  if (!is_utf8(helper.native())) return std::unexpected("the sensors helper's path is not UTF-8");
  return helper.string();
}

}  // namespace brivane_companion
