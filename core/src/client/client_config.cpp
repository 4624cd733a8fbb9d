/*
 * Checks the form of a configuration and composes the texts by which this build names itself. The
 * checks only read strings, without touching files or the network, and stop at the first failure,
 * so a configuration with several mistakes reports just the earliest in the fixed order.
 */
#include "core/src/client/client_config.h"

#include <fmt/format.h>

#include <utility>

#include "core/src/encoding/utf8.h"
#include "platform/os_name.h"

namespace brivane_core::client {

namespace {

constexpr std::string_view kHttps = "https://";

bool follows_https_rule(std::string_view url) {
  return url.size() >= kHttps.size() && url.starts_with(kHttps) && !url.ends_with('/');
}

// Steps by the decoded length, so that length must not be zero anywhere. 255 times "é" is 510
// bytes but counts as 255.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += encoding::decode_utf8(text, at).length) ++count;
  return count;
}

}  // namespace

Result<void> check_client_config(const ClientConfig& config) {
  const std::pair<std::string_view, const std::string*> urls[] = {
      {"mothership_url", &config.mothership_url},
      {"auth_hub_url", &config.auth_hub_url},
      {"app_server_url", &config.app_server_url},
      {"store_url", &config.store_url},
  };
  for (const auto& [name, value] : urls) {
    if (!follows_https_rule(*value)) {
      return fail(CoreError::invalid_request(fmt::format("{} must be an https URL without a trailing slash", name)));
    }
  }
  // Kept out of the table because empty is allowed here.
  if (!config.companion_url.empty() && !follows_https_rule(config.companion_url)) {
    return fail(CoreError::invalid_request("companion_url must be an https URL without a trailing slash"));
  }

  // The URLs need no row, as an empty one already fails the https rule.
  const std::pair<std::string_view, const std::string*> required[] = {
      {"state_directory", &config.state_directory},
      {"secure_store_service", &config.secure_store_service},
      {"user_agent", &config.user_agent},
      {"client_name", &config.client_name},
      {"device_info", &config.device_info},
      {"current_account_key", &config.current_account_key},
      {"mqtt_client_id_prefix", &config.mqtt_client_id_prefix},
      {"host_locale", &config.host_locale},
  };
  for (const auto& [name, value] : required) {
    if (value->empty()) return fail(CoreError::invalid_request(fmt::format("{} is empty", name)));
  }

  // Exactly 255 passes.
  if (character_count(config.device_info) > kDeviceInfoLimit) {
    return fail(CoreError::invalid_request("device_info is longer than 255 characters"));
  }
  return {};
}

// Chosen at compile time, so a 32-bit build reports its own architecture even on a 64-bit
// processor.
std::string_view build_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

std::string companion_user_agent(std::string_view app_version) {
  return fmt::format("BRIVANE/{} (Companion; linux; {})", app_version, build_architecture());
}

// The dot takes two bytes in UTF-8 but counts as one character towards the limit.
std::string companion_device_info() {
  return fmt::format("Companion · {} {}", brivane_platform::kOsName, build_architecture());
}

}  // namespace brivane_core::client
