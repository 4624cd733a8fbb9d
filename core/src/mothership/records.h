// The main backend's answers as the core reads them: the session tokens of a sign-in or a
// refresh, the account's profile, and the account's devices.
//
// Every reader takes the whole answer body: white space may surround the value, nothing
// else may follow it. Keys are compared exactly, unknown keys skipped, a key given twice
// and a missing required key refused; a record may also come as an array of its values in
// field order. The readers are pure: no log, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/json/read_error.h"
#include "core/src/json/source.h"

namespace brivane_core::mothership {

// The answer of POST "authorize/token" and of POST "refresh"; every key required.
struct LoginResponse {
  std::string user_id;  // by the Id rule (id.h)
  std::string token;
  std::string refresh_token;
  bool operator==(const LoginResponse&) const = default;
};

// The answer of GET "profile/me". Every key is optional and read leniently: a text field
// takes a string and is left absent by any other value, a time field (seconds since 1970,
// as given) takes any number; other values are read whole and dropped. In the array form
// fewer than six elements leave the rest absent.
struct Me {
  std::optional<std::string> nickname;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<double> created_at;
  std::optional<double> last_login;
  std::optional<double> deletion_scheduled_at;  // present while the account's deletion is scheduled
  bool operator==(const Me&) const = default;
};

// One device of the account; every key required.
struct UserDevice {
  std::string id;  // by the Id rule
  std::string nickname;
  std::string bl_secret;  // a secret: kept in the secure store by the device cache, never logged
  std::string hwid;
  std::string codename;
  std::string mqtt_url;
  double created_at = 0;  // seconds since 1970, any JSON number
  bool is_active = false;
  bool operator==(const UserDevice&) const = default;
};

// The answer of GET "devices".
struct DeviceListResponse {
  std::vector<UserDevice> devices;  // in the order received
  bool operator==(const DeviceListResponse&) const = default;
};

json::ReadResult<void> read_json(json::Source& source, LoginResponse& out);
json::ReadResult<void> read_json(json::Source& source, Me& out);
json::ReadResult<void> read_json(json::Source& source, UserDevice& out);
json::ReadResult<void> read_json(json::Source& source, DeviceListResponse& out);

json::ReadResult<LoginResponse> parse_login_response(std::string_view body);
json::ReadResult<Me> parse_me_response(std::string_view body);
json::ReadResult<DeviceListResponse> parse_device_list(std::string_view body);

}  // namespace brivane_core::mothership
