/*
 * Checks parse_value, the as_ helpers and the order of object keys, mostly by reading a text and
 * writing it back. Comparing written text shows order and number kinds, which Boost's == on values
 * lets pass.
 */
#include "core/src/json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/src/json/writer.h"

namespace brivane_core::json {
namespace {

// Gives the keys in iteration order, which is what the order tests compare.
std::vector<std::string> keys_of(const Object& object) {
  std::vector<std::string> keys;
  for (const auto& member : object) keys.emplace_back(member.key());
  return keys;
}

TEST(Value, ReadsAndWritesBackInTheOrderOfTheText) {
  const std::string text =
      R"({"zeta":1,"alpha":{"y":[true,false,null],"x":"\u00e9\n"},"mid":-2,"big":18446744073709551615,"f":0.5})";
  auto value = parse_value(text);
  ASSERT_TRUE(value) << value.error().to_string();
  EXPECT_EQ(keys_of(value->get_object()), (std::vector<std::string>{"zeta", "alpha", "mid", "big", "f"}));
  EXPECT_EQ(write_compact(*value),
            "{\"zeta\":1,\"alpha\":{\"y\":[true,false,null],\"x\":\"\xC3\xA9\\n\"},\"mid\":-2,"
            "\"big\":18446744073709551615,\"f\":0.5}");
}

TEST(Value, KeepsTheKindOfEachNumber) {
  // 18446744073709551616 is 2^64, one too many for uint64, so it becomes a double. -0 is a double
  // too, since no integer can hold its sign. 9223372036854775808 is 2^63, which fits uint64 but
  // not int64; hence as_i64 gives none for it below.
  auto value = parse_value(R"([1, -1, 1.0, 18446744073709551616, -0, 9223372036854775808])");
  ASSERT_TRUE(value);
  const Array& array = value->get_array();
  EXPECT_TRUE(array[0].is_uint64());
  EXPECT_TRUE(array[1].is_int64());
  EXPECT_TRUE(array[2].is_double());
  EXPECT_TRUE(array[3].is_double());
  EXPECT_TRUE(array[4].is_double() && std::signbit(array[4].get_double()));
  EXPECT_EQ(array[5].get_uint64(), 9223372036854775808ULL);
  EXPECT_EQ(write_compact(*value), "[1,-1,1.0,1.8446744073709552e+19,-0.0,9223372036854775808]");

  EXPECT_EQ(as_i64(array[0]), 1);
  EXPECT_EQ(as_i64(array[1]), -1);
  EXPECT_EQ(as_i64(array[2]), std::nullopt);
  EXPECT_EQ(as_i64(array[5]), std::nullopt);
  EXPECT_EQ(as_u64(array[1]), std::nullopt);
  EXPECT_EQ(as_u64(array[5]), 9223372036854775808ULL);
  EXPECT_EQ(as_f64(array[1]), -1.0);
  EXPECT_EQ(as_f64(Value("x")), std::nullopt);
  EXPECT_EQ(as_string(Value("x")), "x");
}

TEST(Value, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
  // The second "a" is of another kind than the first, so the whole value has to be replaced.
  auto value = parse_value(R"({"a":1,"b":2,"a":{"c":3}})");
  ASSERT_TRUE(value);
  EXPECT_EQ(write_compact(*value), R"({"a":{"c":3},"b":2})");
}

TEST(Value, ErasingAKeyMovesTheLastKeyIntoItsPlace) {
  auto value = parse_value(R"({"a":1,"b":2,"c":3,"d":4})");
  ASSERT_TRUE(value);
  Object& object = value->get_object();
  // "d" is last and takes the place of "b", so a, b, c, d becomes a, d, c.
  object.erase("b");
  EXPECT_EQ(keys_of(object), (std::vector<std::string>{"a", "d", "c"}));
  // Setting an existing key keeps its place; a new key goes to the end.
  object["a"] = "first";
  object["e"] = nullptr;
  EXPECT_EQ(write_compact(*value), R"({"a":"first","d":4,"c":3,"e":null})");
  // The erased key is itself the last one, so no other key moves.
  object.erase("e");
  EXPECT_EQ(keys_of(object), (std::vector<std::string>{"a", "d", "c"}));
}

TEST(Value, PrettyTextReadsBackAsTheSameValue) {
  auto value = parse_value(R"({"statusLine":{"type":"command","command":"x | y"},"list":[],"n":[1.5,{}]})");
  ASSERT_TRUE(value);
  const std::string pretty = write_pretty(*value);
  auto again = parse_value(pretty);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(*again, *value);
  // Boost compares objects without regard to key order; the equal text shows that the order
  // survived as well.
  EXPECT_EQ(write_pretty(*again), pretty);
}

TEST(Value, ReadErrorsKeepTheReadersWording) {
  // Columns count from 1. The first error points at the bracket after the comma, the second at the
  // brace that opens the second value.
  EXPECT_EQ(parse_value("{\"a\": [1, 2,]}").error().to_string(), "trailing comma at line 1 column 13");
  EXPECT_EQ(parse_value("{\"a\": 1} {}").error().to_string(), "trailing characters at line 1 column 10");
}

}  // namespace
}  // namespace brivane_core::json
