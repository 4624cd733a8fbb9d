// ClientConfig: the addresses and names that one core Client is built from. The app's start
// fills it for the chosen environment; Client::create checks it before it makes any file or
// network object.
#pragma once

#include <string>
#include <string_view>

#include "core/src/error/result.h"

namespace brivane_core::client {

struct ClientConfig {
  std::string mothership_url;  // the main backend: sign-in page, tokens, profile, devices
  std::string auth_hub_url;
  std::string app_server_url;
  std::string store_url;
  std::string companion_url;    // empty when the environment has no companion service
  std::string state_directory;  // the folder of "state.sqlite"
  std::string secure_store_service;
  std::string user_agent;  // of every HTTP request and of the companion link
  std::string client_name;
  std::string device_info;          // at most 255 characters
  std::string current_account_key;  // the kv key of the signed-in account's id
  std::string mqtt_client_id_prefix;
  std::string host_locale;
  std::string sign_in_client_id;  // not checked
};

inline constexpr std::size_t kDeviceInfoLimit = 255;

// The checks, in this order, each failing with InvalidRequest:
// 1. the https rule for mothership_url, auth_hub_url, app_server_url, store_url, then
//    companion_url when it is not empty: at least 8 bytes, beginning with "https://" (lower
//    case), not ending with "/" ("{} must be an https URL without a trailing slash");
// 2. emptiness of state_directory, secure_store_service, user_agent, client_name,
//    device_info, current_account_key, mqtt_client_id_prefix, host_locale ("{} is empty");
// 3. device_info longer than 255 characters, counted as Unicode characters
//    ("device_info is longer than 255 characters").
Result<void> check_client_config(const ClientConfig& config);

// The forms the app's start fills in on this system: "BRIVANE/{version} (Companion; linux;
// {architecture})" and "Companion · Linux {architecture}".
std::string companion_user_agent(std::string_view app_version);
std::string companion_device_info();
// The processor architecture this build runs on ("x86_64", "aarch64").
std::string_view build_architecture();

}  // namespace brivane_core::client
