/*
 * Maps the backend's answers onto their structs through constant record tables. A parse function
 * hands the body to json::parse, and the read_json overload for the type runs json::read_record
 * with that type's table. The tables name a reader only where a field needs its own rule: read_id
 * for ids, and the two lenient readers for the profile.
 */
#include "core/src/mothership/records.h"

#include "core/src/json/read.h"
#include "core/src/json/record.h"
#include "core/src/mothership/id.h"

namespace brivane_core::mothership {

namespace {

// A string sets the field; any other value is read whole and leaves it absent.
json::ReadResult<void> lenient_text(json::Source& source, std::optional<std::string>& out) {
  auto kind = source.peek();
  if (!kind) return json::fail(std::move(kind).error());
  // The skip can still fail: {"nickname":[1,} is a syntax error for the whole record, not an
  // absent nickname.
  if (*kind != json::Kind::String) return source.skip();
  auto text = source.take_string();
  if (!text) return json::fail(std::move(text).error());
  out = std::string(*text);
  return {};
}

// Any number sets the field, as the nearest double; any other value is read whole and
// leaves it absent.
json::ReadResult<void> lenient_seconds(json::Source& source, std::optional<double>& out) {
  auto kind = source.peek();
  if (!kind) return json::fail(std::move(kind).error());
  if (*kind != json::Kind::Number) return source.skip();
  auto number = source.take_number();
  if (!number) return json::fail(std::move(number).error());
  // A number too large for a double, such as 1e400, fails the read instead of leaving the field
  // absent.
  out = number->to_double();
  return {};
}

// Member order is the element order of the array form. The two descriptions end up in error texts,
// the one with the count when an array is too short, so the count must follow the member list.
constexpr auto kLoginResponse = json::record<LoginResponse>(
    "struct LoginResponse", "struct LoginResponse with 3 elements",
    json::member<&LoginResponse::user_id, read_id>("user_id"), json::member<&LoginResponse::token>("token"),
    json::member<&LoginResponse::refresh_token>("refresh_token"));

// An array may stop after any element: ["n",{},"p",1] sets nickname, phone and created_at, and the
// rest stay absent.
constexpr auto kMe =
    json::record<Me>("struct Me", "struct Me with 6 elements", json::member<&Me::nickname, lenient_text>("nickname"),
                     json::member<&Me::email, lenient_text>("email"), json::member<&Me::phone, lenient_text>("phone"),
                     json::member<&Me::created_at, lenient_seconds>("created_at"),
                     json::member<&Me::last_login, lenient_seconds>("last_login"),
                     json::member<&Me::deletion_scheduled_at, lenient_seconds>("deletion_scheduled_at"))
        .with_array_form(json::ArrayForm::MayEndEarly);

// Unlike the profile's time fields, created_at has no lenient reader here, so a null is refused.
constexpr auto kUserDevice = json::record<UserDevice>(
    "struct UserDevice", "struct UserDevice with 8 elements", json::member<&UserDevice::id, read_id>("id"),
    json::member<&UserDevice::nickname>("nickname"), json::member<&UserDevice::bl_secret>("bl_secret"),
    json::member<&UserDevice::hwid>("hwid"), json::member<&UserDevice::codename>("codename"),
    json::member<&UserDevice::mqtt_url>("mqtt_url"), json::member<&UserDevice::created_at>("created_at"),
    json::member<&UserDevice::is_active>("is_active"));

// One incomplete device refuses the whole list, with the error of that device.
constexpr auto kDeviceListResponse =
    json::record<DeviceListResponse>("struct DeviceListResponse", "struct DeviceListResponse with 1 element",
                                     json::member<&DeviceListResponse::devices>("devices"));

}  // namespace

json::ReadResult<void> read_json(json::Source& source, LoginResponse& out) {
  return json::read_record(source, kLoginResponse, out);
}
json::ReadResult<void> read_json(json::Source& source, Me& out) { return json::read_record(source, kMe, out); }
json::ReadResult<void> read_json(json::Source& source, UserDevice& out) {
  return json::read_record(source, kUserDevice, out);
}
json::ReadResult<void> read_json(json::Source& source, DeviceListResponse& out) {
  return json::read_record(source, kDeviceListResponse, out);
}

json::ReadResult<LoginResponse> parse_login_response(std::string_view body) { return json::parse<LoginResponse>(body); }
json::ReadResult<Me> parse_me_response(std::string_view body) { return json::parse<Me>(body); }
json::ReadResult<DeviceListResponse> parse_device_list(std::string_view body) {
  return json::parse<DeviceListResponse>(body);
}

}  // namespace brivane_core::mothership
