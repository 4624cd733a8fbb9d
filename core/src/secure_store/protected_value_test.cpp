/*
 * Pins the stored text format in both directions, since values already in a database must stay
 * readable.
 */
#include "core/src/secure_store/protected_value.h"

#include <gtest/gtest.h>

namespace brivane_core::secure_store {
namespace {

TEST(ProtectedValueTest, StoredFormIsTheMarkerAndStandardBase64) {
  struct Case {
    std::string bytes;
    std::string base64;
  };
  // Lengths 0 to 4 cover every padding case. The bytes fb ff bf give "+" and "/", where standard
  // Base64 differs from base64url, and the zero bytes need an explicit length to survive.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stored_form(c.bytes), "!protected:" + c.base64);
    EXPECT_EQ(protected_bytes_of("!protected:" + c.base64), c.bytes) << c.base64;
  }
  std::string every_byte;
  for (int i = 0; i < 256; ++i) every_byte.push_back(static_cast<char>(i));
  EXPECT_EQ(protected_bytes_of(stored_form(every_byte)), every_byte);
}

TEST(ProtectedValueTest, OnlyStrictBase64AfterTheMarkerReads) {
  // "Zh==" and "Zm9=" have correct padding but nonzero leftover bits; a lenient decoder would read
  // them as "f" and "fo".
  for (std::string bad : {"Zg", "Zg=", "Z===", "Zm9v=", "Zg==Zg==", "Zh==", "Zm9=", "Zm-v", "Zm_v", "Zm9v\n"}) {
    EXPECT_EQ(protected_bytes_of("!protected:" + bad), std::nullopt) << bad;
  }
  EXPECT_EQ(protected_bytes_of("Zm9v"), std::nullopt);
}

TEST(ProtectedValueTest, NoValueOfAnEarlierVersionLooksProtected) {
  // The last entry has the marker's word but lacks its leading "!".
  for (std::string_view earlier :
       {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-_", "c2lnbi1pbg", "0123abcdef", "Zm9v+/==", "protected:x"}) {
    EXPECT_FALSE(is_protected_form(earlier)) << earlier;
  }
  EXPECT_TRUE(is_protected_form(stored_form("x")));
}

}  // namespace
}  // namespace brivane_core::secure_store
