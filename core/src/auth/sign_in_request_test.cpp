/*
 * Checks the sign-in texts against fixed expected strings, and random tokens by their length,
 * alphabet and difference from one another. The last test takes a waiting sign-in through
 * encode_pending_sign_in and back through read_pending_sign_in, and looks at the stored JSON in
 * between. No server or clock is needed, since the functions tested here work on their arguments
 * and the system's random source.
 */
#include "core/src/auth/sign_in_request.h"

#include <gtest/gtest.h>

#include <set>

#include "core/src/auth/pending_sign_in.h"
#include "core/src/encoding/base64.h"

namespace brivane_core::auth {
namespace {

bool is_base64url(const std::string& text) {
  // "=" is not in this alphabet, so a padded text fails too.
  return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

TEST(SignInRequest, TokensAreFresh43CharacterTexts) {
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    const std::string token = random_token();
    // 32 bytes are 256 bits. At 6 bits a character, 42 characters hold 252 of them and one more
    // holds the last 4.
    EXPECT_EQ(token.size(), 43u);
    EXPECT_TRUE(is_base64url(token)) << token;
    seen.insert(token);
  }
  // The set drops duplicates, so 16 entries mean that no token came twice.
  EXPECT_EQ(seen.size(), 16u);
}

TEST(SignInRequest, TheChallengeIsTheVerifiersS256) {
  // Worked out apart from this code: base64url(SHA-256(verifier)) without padding.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mJ0kzAaWoEtKU1GWYGXZZN9tiTjTjk"),
            "y55F0ZXRGSsNcMyFHLkd0bKbPpsTuaVWMDV4wSUKxKM");
  EXPECT_EQ(code_challenge(random_token()).size(), 43u);
}

TEST(SignInRequest, FormEncodesAsBrowsersDo) {
  EXPECT_EQ(form_encode("MY PC"), "MY+PC");
  // "~" is escaped although plain URI rules leave it alone: form encoding spares just "*", "-",
  // "." and "_" beside letters and digits.
  EXPECT_EQ(form_encode("a*b-c.d_e~f+g/h&i=j"), "a*b-c.d_e%7Ef%2Bg%2Fh%26i%3Dj");
  EXPECT_EQ(form_encode("\xC3\xA9"), "%C3%A9");
}

TEST(SignInRequest, TheAddressCarriesTheQueryInOrder) {
  AuthorizeQuery query{"companion", "S", "C", "MY PC", 50123};
  EXPECT_EQ(authorize_url("https://api.brivane.test", query).value(),
            "https://api.brivane.test/authorize?client_id=companion&response_type=code&state=S&code_challenge=C"
            "&code_challenge_method=S256&device_name=MY+PC&loopback_port=50123");
  // Without a port the parameter is left out altogether, not sent empty. The second base also has
  // a path, which "/authorize" is put behind.
  query.loopback_port.reset();
  EXPECT_EQ(authorize_url("https://api.brivane.test:8443/v1", query).value(),
            "https://api.brivane.test:8443/v1/authorize?client_id=companion&response_type=code&state=S"
            "&code_challenge=C&code_challenge_method=S256&device_name=MY+PC");
  auto broken = authorize_url("not a url", query);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), CoreError::invalid_request("the Mothership's address: mismatch"));
}

TEST(SignInRequest, DeviceNamesCountUtf16UnitsOfTheTrimmedName) {
  const std::string refusal = "a device's name for signing in has 1 to 64 characters";
  // At the limit of 64, 63 letters and an emoji make 65 units and are refused; 62 letters and the
  // same emoji make 64 and pass.
  struct Case {
    std::string name;
    bool accepted;
  } cases[] = {
      {std::string(64, 'x'), true},
      {std::string(65, 'x'), false},
      {"  " + std::string(64, 'x') + "\t ", true},         // white space at the ends is not counted
      {std::string(63, 'x') + "\xF0\x9F\x98\x80", false},  // outside the BMP: two units
      {std::string(62, 'x') + "\xF0\x9F\x98\x80", true},
      {"\xF0\x9F\x98\x80", true},
      {"   ", false},
      {"\xE3\x80\x80\xC2\xA0", false},  // Unicode spaces only
      {"", false},
      {"a b", true},
  };
  for (const auto& c : cases) {
    auto checked = check_sign_in_device_name(c.name);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error(), CoreError::invalid_request(refusal));
    }
  }
}

TEST(SignInRequest, TheDeviceNameFallsBackToTheComputersName) {
  EXPECT_EQ(sign_in_device_name("Desk", std::string("host")), "Desk");
  EXPECT_EQ(sign_in_device_name("", std::string("host")), "host");
  EXPECT_EQ(sign_in_device_name("", std::nullopt), "Linux");
}

TEST(PendingSignIn, IsKeptAsBase64urlOfCompactJsonInItsOrder) {
  const PendingSignIn pending{random_token(), random_token(), 1'700'001'020'000};
  const std::string stored = encode_pending_sign_in(pending);
  EXPECT_TRUE(is_base64url(stored));
  // Tokens hold no character that JSON escapes, so the expected text can be joined from them as
  // they are.
  EXPECT_EQ(encoding::base64url_decode(stored).value(), R"({"state":")" + pending.state + R"(","verifier":")" +
                                                            pending.verifier + R"(","expires_at_ms":1700001020000})");
  EXPECT_EQ(read_pending_sign_in(stored).value(), pending);

  // The two failures come from different stages: the first text stops at the base64 decoding, the
  // second gets through it and lacks the record's fields.
  auto not_base64 = read_pending_sign_in("e30=");
  ASSERT_FALSE(not_base64);
  EXPECT_EQ(not_base64.error(), CoreError::decoding("the waiting browser sign-in: Invalid padding"));
  auto not_the_record = read_pending_sign_in(encoding::base64url_encode(std::string_view("{}")));
  ASSERT_FALSE(not_the_record);
  EXPECT_EQ(not_the_record.error(),
            CoreError::decoding("the waiting browser sign-in: missing field `state` at line 1 column 2"));
}

}  // namespace
}  // namespace brivane_core::auth
