/*
 * Pins down what the record readers accept and the exact error text, with line and column, for
 * what they refuse. The id rule is tested through a small one-field record, the others through the
 * public parse functions. Tables of bodies and expected results drive the checks, so a change of
 * wording or position in the JSON layer shows up here as well.
 */
#include "core/src/mothership/records.h"

#include <gtest/gtest.h>

#include "core/src/json/read.h"
#include "core/src/json/record.h"
#include "core/src/mothership/id.h"

namespace brivane_core::mothership {
namespace {

// The smallest record that uses read_id, so the id rule can be tested through json::parse without
// the other required fields of a real record.
struct WithId {
  std::string id;
};
constexpr auto kWithId =
    json::record<WithId>("struct WithId", "struct WithId with 1 element", json::member<&WithId::id, read_id>("id"));
json::ReadResult<void> read_json(json::Source& source, WithId& out) { return json::read_record(source, kWithId, out); }

// Gives a successful read a text of its own, so that a body wrongly accepted shows up as a plain
// mismatch with the expected error.
std::string error_of(auto result) { return result ? std::string("(read)") : result.error().to_string(); }

// The literal's form decides the result, not its numeric value: 1E2 is a whole number but is
// written with an exponent, so it is read as a double and gives "100.0".
TEST(IdRule, KeepsNumbersAndTextsAsText) {
  struct Case {
    std::string_view json;
    std::string_view text;
  } cases[] = {
      {"42", "42"},
      {"0", "0"},
      {"18446744073709551615", "18446744073709551615"},  // 2^64 - 1
      {"-7", "-7"},
      {"-9223372036854775808", "-9223372036854775808"},  // -2^63
      {"42.0", "42.0"},
      {"1.5", "1.5"},
      {"1e16", "1e+16"},
      {"1E2", "100.0"},
      {"18446744073709551616", "1.8446744073709552e+19"},  // 2^64: beyond u64, read as a double
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"-0", "-0.0"},
      {"\"42\"", "42"},
      {"\"user-\\u00fc\"", "user-\xC3\xBC"},
  };
  for (const auto& c : cases) {
    // The doubled braces are fmt's escape for single ones; 42 becomes {"id":42}.
    auto read = json::parse<WithId>(fmt::format(R"({{"id":{}}})", c.json));
    ASSERT_TRUE(read) << c.json << ": " << read.error().to_string();
    EXPECT_EQ(read->id, c.text) << c.json;
  }
}

TEST(IdRule, RefusesEverythingElseAfterReadingItWhole) {
  for (std::string_view value : {"true", "null", "[1]", R"({"a":1})"}) {
    auto text = fmt::format(R"({{"id":{}}})", value);
    // The prefix {"id": takes 6 columns, so the error stands on the value's last character: for
    // true that is 6 + 4 = 10. A refusal made before the value was read would give a smaller
    // column.
    EXPECT_EQ(error_of(json::parse<WithId>(text)),
              fmt::format("data did not match any variant of untagged enum Id at line 1 column {}", 6 + value.size()))
        << value;
  }
  // Broken JSON inside the value is a syntax error, not a mismatch.
  EXPECT_NE(error_of(json::parse<WithId>(R"({"id":[1,]})")).find("untagged"), 0u);
}

// Covers a sign-in answer in both its forms, then the errors that tell a caller what was wrong
// with it.
TEST(LoginResponse, ReadsObjectsAndArraysAndRefusesTheRest) {
  const LoginResponse expected{"42", "acc", "ref"};
  // The four bodies must give the same record: a numeric id, a text id with the keys reordered and
  // an unknown one added, the array form, and the array form inside white space.
  for (std::string_view body : {R"({"user_id":42,"token":"acc","refresh_token":"ref"})",
                                R"({"refresh_token":"ref","extra":{"x":[1,2]},"token":"acc","user_id":"42"})",
                                R"([42,"acc","ref"])", " \t\r\n[\"42\",\"acc\",\"ref\"] \n"}) {
    auto read = parse_login_response(body);
    ASSERT_TRUE(read) << body << ": " << read.error().to_string();
    EXPECT_EQ(*read, expected);
  }
  struct Case {
    std::string_view body;
    std::string_view error;
  } cases[] = {
      {"{}", "missing field `user_id` at line 1 column 2"},
      {R"({"token":"a"})", "missing field `user_id` at line 1 column 13"},
      {R"({"user_id":1,"refresh_token":"r"})", "missing field `token` at line 1 column 33"},
      {R"(["42","acc"])", "invalid length 2, expected struct LoginResponse with 3 elements at line 1 column 12"},
      {R"(["42","acc","ref","x"])", "trailing characters at line 1 column 19"},
      {R"(["42","acc","ref",])", "trailing comma at line 1 column 19"},
      {R"({"user_id":1,"token":null,"refresh_token":"r"})",
       "invalid type: null, expected a string at line 1 column 25"},
      {R"({"user_id":1,"user_id":2,"token":"a","refresh_token":"r"})", "duplicate field `user_id` at line 1 column 23"},
      {R"({"user_id":true,"token":"a","refresh_token":"r"})",
       "data did not match any variant of untagged enum Id at line 1 column 15"},
      {"\"text\"", "invalid type: string \"text\", expected struct LoginResponse at line 1 column 6"},
      {R"({"user_id":1,"token":"a","refresh_token":"r"}x)", "trailing characters at line 1 column 46"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse_login_response(c.body)), c.error) << c.body;
}

// A value of the wrong kind costs only its own field, but broken JSON, a repeated key or a surplus
// element still refuses the whole profile.
TEST(Me, ReadsEveryValueLeniently) {
  auto read =
      parse_me_response(R"({"nickname":5,"email":null,"phone":"+1","created_at":"2020","last_login":1700000000,)"
                        R"("deletion_scheduled_at":1.5e9,"other":[{"deep":true}]})");
  ASSERT_TRUE(read) << read.error().to_string();
  // The text "2020" is not converted to a number, so created_at stays absent, while the integer
  // 1700000000 is accepted as a double.
  EXPECT_EQ(*read, (Me{std::nullopt, std::nullopt, "+1", std::nullopt, 1700000000.0, 1.5e9}));

  // With no required key, the empty object and the empty array both give a blank profile.
  EXPECT_EQ(parse_me_response("{}").value(), Me{});
  EXPECT_EQ(parse_me_response("[]").value(), Me{});
  EXPECT_EQ(parse_me_response(R"(["n",{},"p",1])").value(),
            (Me{"n", std::nullopt, "p", 1.0, std::nullopt, std::nullopt}));
  // A null leaves its field absent but still takes up its place, so the 2 reaches the sixth field.
  EXPECT_EQ(parse_me_response(R"([null,null,null,null,null,2])").value().deletion_scheduled_at, 2.0);

  // Ending early is allowed, running over is not: in the seven-element array the 7 at column 14 is
  // already trailing.
  struct Case {
    std::string_view body;
    std::string_view error;
  } cases[] = {
      {R"({"phone":1,"phone":"x"})", "duplicate field `phone` at line 1 column 19"},
      {R"([1,2,3,4,5,6,7])", "trailing characters at line 1 column 14"},
      {R"({"nickname":[1,}")", "expected value at line 1 column 16"},
      {R"({"created_at":1e400})", "number out of range at line 1 column 19"},
      {"7", "invalid type: integer `7`, expected struct Me at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse_me_response(c.body)), c.error) << c.body;
}

// Devices may mix the object and array forms within one list, and each must be complete.
TEST(DeviceList, ReadsDevicesInOrderAndRefusesIncompleteOnes) {
  auto read = parse_device_list(
      R"({"devices":[{"id":7,"nickname":"Lamp","bl_secret":"s","hwid":"h","codename":"c","mqtt_url":"m",)"
      R"("created_at":1700000000,"is_active":true},["x8","Desk","s2","h2","c2","m2",1.5,false]]})");
  ASSERT_TRUE(read) << read.error().to_string();
  ASSERT_EQ(read->devices.size(), 2u);
  // The number 7 comes out as the text "7", because the device id follows the id rule too.
  EXPECT_EQ(read->devices[0], (UserDevice{"7", "Lamp", "s", "h", "c", "m", 1700000000.0, true}));
  EXPECT_EQ(read->devices[1], (UserDevice{"x8", "Desk", "s2", "h2", "c2", "m2", 1.5, false}));
  EXPECT_TRUE(parse_device_list(R"({"devices":[]})").value().devices.empty());
  // The outer array is the record in array form and the inner one its only element, the empty
  // list. A bare [] has no element for the list and is refused below.
  EXPECT_TRUE(parse_device_list(R"([[]])").value().devices.empty());

  // A device's array form may not end early as the profile's may: seven of eight values fail at
  // the inner closing bracket, column 39.
  struct Case {
    std::string_view body;
    std::string_view error;
  } cases[] = {
      {R"({"devices":null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"devices":[{"id":1,"nickname":"n","hwid":"h","codename":"c","mqtt_url":"m","created_at":1,"is_active":true}]})",
       "missing field `bl_secret` at line 1 column 108"},
      {R"({"devices":[{"id":1,"nickname":"n","bl_secret":"s","hwid":"h","codename":"c","mqtt_url":"m","created_at":null,"is_active":true}]})",
       "invalid type: null, expected f64 at line 1 column 109"},
      {R"({"devices":[["1","n","s","h","c","m",1]]})",
       "invalid length 7, expected struct UserDevice with 8 elements at line 1 column 39"},
      {R"({})", "missing field `devices` at line 1 column 2"},
      {R"([])", "invalid length 0, expected struct DeviceListResponse with 1 element at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse_device_list(c.body)), c.error) << c.body;
}

}  // namespace
}  // namespace brivane_core::mothership
