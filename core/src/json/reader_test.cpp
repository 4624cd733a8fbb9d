/*
 * The tests feed short JSON texts to TextReader and compare the values, or the complete error text
 * with its line and column, with what is expected. Some go through parse_value, which takes a text
 * as one whole value; the others drive a reader step by step to watch a single operation. In the
 * step-by-step tests the text stays in a variable or a literal while the reader is used, because
 * the reader only holds a view of it. Where a later line dereferences a result, an ASSERT usually
 * guards it first, while EXPECT lets the remaining checks run.
 */
#include "core/src/json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/src/json/value.h"

namespace brivane_core::json {
namespace {

// One refused text. The error is the whole to_string() result, so a row pins the wording and the
// place together, and the category is compared separately.
struct Malformed {
  std::string text;
  std::string error;
  ErrorCategory category;
};

TEST(TextReader, RefusesMalformedTextsWithTheirPlace) {
  const Malformed cases[] = {
      {"", "EOF while parsing a value at line 1 column 0", ErrorCategory::Eof},
      {"   ", "EOF while parsing a value at line 1 column 3", ErrorCategory::Eof},
      {"{", "EOF while parsing an object at line 1 column 1", ErrorCategory::Eof},
      {"[", "EOF while parsing a list at line 1 column 1", ErrorCategory::Eof},
      {"[1,", "EOF while parsing a value at line 1 column 3", ErrorCategory::Eof},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7", ErrorCategory::Eof},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4", ErrorCategory::Eof},
      {"\"abc", "EOF while parsing a string at line 1 column 4", ErrorCategory::Eof},
      {"\"a\\", "EOF while parsing a string at line 1 column 3", ErrorCategory::Eof},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5", ErrorCategory::Eof},
      {"tru", "EOF while parsing a value at line 1 column 3", ErrorCategory::Eof},
      {"-", "EOF while parsing a value at line 1 column 1", ErrorCategory::Eof},
      {"1.", "EOF while parsing a value at line 1 column 2", ErrorCategory::Eof},
      {"1e", "EOF while parsing a value at line 1 column 2", ErrorCategory::Eof},
      {"<", "expected value at line 1 column 1", ErrorCategory::Syntax},
      {"[1,x]", "expected value at line 1 column 4", ErrorCategory::Syntax},
      {"{\"a\":}", "expected value at line 1 column 6", ErrorCategory::Syntax},
      {"trux", "expected ident at line 1 column 4", ErrorCategory::Syntax},
      {"nul1", "expected ident at line 1 column 4", ErrorCategory::Syntax},
      {"[1,]", "trailing comma at line 1 column 4", ErrorCategory::Syntax},
      {"{\"a\":1,}", "trailing comma at line 1 column 8", ErrorCategory::Syntax},
      {"[1 2]", "expected `,` or `]` at line 1 column 4", ErrorCategory::Syntax},
      {"{\"a\" 1}", "expected `:` at line 1 column 6", ErrorCategory::Syntax},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8", ErrorCategory::Syntax},
      {"{1:2}", "key must be a string at line 1 column 2", ErrorCategory::Syntax},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8", ErrorCategory::Syntax},
      {"\"\\x\"", "invalid escape at line 1 column 3", ErrorCategory::Syntax},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7", ErrorCategory::Syntax},
      {"01", "invalid number at line 1 column 2", ErrorCategory::Syntax},
      {"-01", "invalid number at line 1 column 3", ErrorCategory::Syntax},
      {"-x", "invalid number at line 1 column 2", ErrorCategory::Syntax},
      {"1.x", "invalid number at line 1 column 3", ErrorCategory::Syntax},
      {"1e+x", "invalid number at line 1 column 4", ErrorCategory::Syntax},
      {"1e400", "number out of range at line 1 column 5", ErrorCategory::Syntax},
      {"[-1.5e999]", "number out of range at line 1 column 9", ErrorCategory::Syntax},
      {"1" + std::string(400, '0'), "number out of range at line 1 column 401", ErrorCategory::Syntax},
      {"{} x", "trailing characters at line 1 column 4", ErrorCategory::Syntax},
      {"1x", "trailing characters at line 1 column 2", ErrorCategory::Syntax},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3",
       ErrorCategory::Syntax},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0",
       ErrorCategory::Syntax},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8", ErrorCategory::Syntax},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9", ErrorCategory::Syntax},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7", ErrorCategory::Syntax},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13", ErrorCategory::Syntax},
      // Invalid UTF-8 is reported once the string is complete: a stray continuation byte,
      // an overlong form, an encoded surrogate, a cut sequence.
      {"\"\x80\"", "invalid unicode code point at line 1 column 3", ErrorCategory::Syntax},
      {"[\"ok\", \"\xC0\xAF\"]", "invalid unicode code point at line 1 column 11", ErrorCategory::Syntax},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5", ErrorCategory::Syntax},
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4", ErrorCategory::Syntax},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6", ErrorCategory::Syntax},
      // Places on later lines count from the line's start.
      {"[\n  1,\n  ]", "trailing comma at line 3 column 3", ErrorCategory::Syntax},
      {"[1,\nx]", "expected value at line 2 column 1", ErrorCategory::Syntax},
      {"{\r\n\"a\": 1\r\n}\r\n!", "trailing characters at line 4 column 1", ErrorCategory::Syntax},
  };
  // A text that parses by mistake ends the whole test at the ASSERT, since there would be no error
  // to read; a wrong message or category only marks its row and the loop goes on. The text is
  // streamed out to tell which row failed.
  for (const auto& c : cases) {
    auto value = parse_value(c.text);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().to_string(), c.error) << c.text;
    EXPECT_EQ(value.error().category(), c.category) << c.text;
  }
}

TEST(TextReader, AcceptsWhiteSpaceAroundTheValueOnly) {
  EXPECT_TRUE(parse_value(" \t\r\n{\"a\" : [ 1 , 2 ] }\n\t "));
  EXPECT_TRUE(parse_value("null"));
  // A byte-order mark or a vertical tab is not JSON white space.
  EXPECT_EQ(parse_value("\xEF\xBB\xBF{}").error().to_string(), "expected value at line 1 column 1");
  // The vertical tab is the third byte, after a complete value, so the complaint is about what
  // follows the value and not about the value itself.
  EXPECT_EQ(parse_value("{}\v").error().to_string(), "trailing characters at line 1 column 3");
}

// The limit is 127 open containers; the 128th opening is the one refused.
TEST(TextReader, RefusesTheOpeningBeyondTheNestingLimit) {
  const std::string deepest_allowed = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_value(deepest_allowed));

  // The error is placed at column 128, the opening bracket that goes too deep, so the refusal
  // comes before any closing bracket is reached.
  auto refused = parse_value(std::string(128, '[') + std::string(128, ']'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "recursion limit exceeded at line 1 column 128");

  // Objects count with arrays, and a closed container frees its level.
  std::string mixed;
  // Each round adds six bytes and opens two levels, an object and an array. After 64 rounds that
  // makes 128 levels in 64 * 6 = 384 bytes, so the opening that breaks the limit is the very last
  // byte.
  for (int i = 0; i < 64; ++i) mixed += "{\"a\":[";
  EXPECT_EQ(parse_value(mixed).error().to_string(), "recursion limit exceeded at line 1 column 384");
  // The outer array and 126 inner ones reach exactly 127 levels, twice in a row. If closing did
  // not give levels back, the second run would start at 127 and be refused at once.
  const std::string siblings =
      "[" + std::string(126, '[') + std::string(126, ']') + "," + std::string(126, '[') + std::string(126, ']') + "]";
  EXPECT_TRUE(parse_value(siblings));
}

// Reads the text as one number and checks with finish() that nothing is left over, so "1x" could
// not pass as 1. The checks are EXPECTs because gtest's ASSERT needs a function returning void.
// After a failed read an unsigned zero is returned so that the caller can go on, with the test
// already marked as failed.
Number read_number_of(const std::string& text) {
  TextReader reader(text);
  auto number = reader.read_number("a number");
  EXPECT_TRUE(number) << text;
  EXPECT_TRUE(reader.finish()) << text;
  return number ? *number : Number::of_unsigned(0);
}

TEST(TextReader, ReadsIntegersAsIntegersAndTheRestAsDoubles) {
  EXPECT_EQ(read_number_of("0"), Number::of_unsigned(0));
  EXPECT_EQ(read_number_of("42"), Number::of_unsigned(42));
  // This is 2^64 - 1, the largest value an unsigned 64-bit integer holds; one more, tested below,
  // turns into a double.
  EXPECT_EQ(read_number_of("18446744073709551615"), Number::of_unsigned(18446744073709551615ULL));
  // Above the signed range, still an unsigned integer.
  EXPECT_EQ(read_number_of("9223372036854775808"), Number::of_unsigned(9223372036854775808ULL));
  EXPECT_EQ(read_number_of("-7"), Number::of_signed(-7));
  // -2^63 is the lowest signed 64-bit value. It has no positive counterpart in that type, so a
  // reader that parsed the digits as signed and then negated them would overflow here.
  EXPECT_EQ(read_number_of("-9223372036854775808"), Number::of_signed(INT64_MIN));

  // Integers beyond either range, minus zero, fractions and exponents are doubles.
  EXPECT_EQ(read_number_of("18446744073709551616"), Number::of_float(18446744073709551616.0));
  // -2^63 - 1 lies outside the signed range, and the nearest double is -2^63, so the last digit is
  // lost to rounding.
  EXPECT_EQ(read_number_of("-9223372036854775809"), Number::of_float(-9223372036854775809.0));
  // An integer cannot hold the sign of minus zero, which is why this text becomes a double. The
  // sign is tested with signbit because -0.0 == 0.0 holds in floating point.
  const Number minus_zero = read_number_of("-0");
  ASSERT_EQ(minus_zero.kind(), Number::Kind::Float);
  EXPECT_TRUE(std::signbit(minus_zero.float_value()));
  EXPECT_EQ(read_number_of("42.0"), Number::of_float(42.0));
  // The form decides, not the value: an exponent makes a double even where the result is a whole
  // number such as 100.
  EXPECT_EQ(read_number_of("1e2"), Number::of_float(100.0));
  EXPECT_EQ(read_number_of("1E+2"), Number::of_float(100.0));
  EXPECT_EQ(read_number_of("-1.5e-3"), Number::of_float(-0.0015));
  EXPECT_EQ(read_number_of("0.1"), Number::of_float(0.1));
}

TEST(TextReader, RoundsDoublesCorrectlyAndUnderflowsToZero) {
  // Exactly halfway between 1 and the next double: ties to even gives 1; one digit more
  // tips it over.
  EXPECT_EQ(read_number_of("1.00000000000000011102230246251565404236316680908203125").float_value(), 1.0);
  EXPECT_EQ(read_number_of("1.00000000000000011102230246251565404236316680908203126").float_value(),
            std::nextafter(1.0, 2.0));
  // 2^53 + 1 is halfway between the doubles 2^53 and 2^53 + 2, and the tie goes to the even one,
  // 9007199254740992. Without the ".0" the text would be an integer and keep its last digit.
  EXPECT_EQ(read_number_of("9007199254740993.0").float_value(), 9007199254740992.0);
  EXPECT_EQ(read_number_of("1.7976931348623157e308").float_value(), 1.7976931348623157e308);
  // The smallest positive double, a subnormal, has to survive rather than be flushed to zero.
  EXPECT_EQ(read_number_of("5e-324").float_value(), 5e-324);

  // A value too small for a double becomes zero and is no error, unlike one too large, such as
  // 1e400, which is refused. The sign of the text is kept, so a negative underflow gives minus
  // zero.
  const Number tiny = read_number_of("1e-400");
  EXPECT_EQ(tiny, Number::of_float(0.0));
  EXPECT_FALSE(std::signbit(tiny.float_value()));
  EXPECT_TRUE(std::signbit(read_number_of("-0.0000001e-350").float_value()));
  // With only zero digits the value is zero whatever the exponent says, so a huge exponent must
  // not be mistaken for an overflow.
  EXPECT_EQ(read_number_of("0e999999999999"), Number::of_float(0.0));
}

TEST(TextReader, DecodesStrings) {
  struct Case {
    std::string text;
    std::string decoded;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"\"\xC3\xA9\xF0\x9F\x98\x80 raw\"", "\xC3\xA9\xF0\x9F\x98\x80 raw"},
      {"\"\x7F\"", "\x7F"},
  };
  for (const auto& c : cases) {
    TextReader reader(c.text);
    auto text = reader.read_string();
    // gtest evaluates the streamed part only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(text) << c.text << ": " << text.error().to_string();
    EXPECT_EQ(*text, c.decoded) << c.text;
  }
}

TEST(TextReader, TakesEveryWellFormedUtf8SequenceAndNoOther) {
  // The edges of each sequence length, around the surrogates and at U+10FFFF.
  for (const char* valid : {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF",
                            "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"}) {
    // In order these are U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFF, U+10000 and U+10FFFF: the
    // first and last code point of each length from two bytes up, and the neighbours of the
    // surrogate range.
    EXPECT_TRUE(parse_value(std::string("\"") + valid + "\"")) << valid;
  }
  for (const char* invalid : {"\xC1\xBF", "\xE0\x9F\xBF", "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
                              "\xF5\x80\x80\x80", "\xFF", "\xC2", "\xC2\xC2\x80"}) {
    // Several of these sit one step beyond a valid edge: \xE0\x9F\xBF would be an overlong U+07FF,
    // and \xF4\x90\x80\x80 would be U+110000. The last ones are a lead byte with nothing after it
    // and one followed by another lead byte.
    auto value = parse_value(std::string("\"") + invalid + "\"");
    ASSERT_FALSE(value) << invalid;
    // Only the message is compared, because the column depends on how many bytes the sequence has.
    EXPECT_EQ(value.error().message(), "invalid unicode code point");
  }
}

// Both the key and its value contain an escape, so both have to be decoded into a buffer instead
// of being viewed in the text. With one shared buffer, decoding the value would overwrite the key.
TEST(TextReader, KeepsAKeyWhileItsStringValueIsRead) {
  TextReader reader(R"({"first\n": "value\t", "second": "x"})");
  ASSERT_TRUE(reader.begin_object());
  auto key = reader.next_key();
  // The result has two layers: the outer one is false on an error, the inner one is empty at the
  // end of the object. Both must hold before **key is read.
  ASSERT_TRUE(key && *key);
  auto value = reader.read_string();
  ASSERT_TRUE(value);
  // The key is compared only after the value has been read; checked earlier, it would prove
  // nothing about the buffers.
  EXPECT_EQ(**key, "first\n");
  EXPECT_EQ(*value, "value\t");
}

TEST(TextReader, SkipsValuesWholeAndChecksThem) {
  TextReader reader(R"([{"a": [1, {"b": null}], "c": "\u00e9"}, 2])");
  ASSERT_TRUE(reader.begin_array());
  ASSERT_TRUE(*reader.next_element());
  // skip() has to pass the object with everything nested in it, so that the next element found is
  // the 2.
  ASSERT_TRUE(reader.skip());
  ASSERT_TRUE(*reader.next_element());
  EXPECT_EQ(*reader.read_number("a number"), Number::of_unsigned(2));
  // The call that reports the end also takes the closing bracket; otherwise finish() would find it
  // left over and fail.
  EXPECT_FALSE(*reader.next_element());
  EXPECT_TRUE(reader.finish());

  TextReader broken(R"([{"a": [1, {"b": nul}]}])");
  ASSERT_TRUE(broken.begin_array());
  ASSERT_TRUE(*broken.next_element());
  // Skipping still parses what it passes: "nul" is found three containers down, and column 21 is
  // the brace that stands where the last "l" belongs.
  EXPECT_EQ(broken.skip().error().to_string(), "expected ident at line 1 column 21");
}

TEST(TextReader, NamesWhatItFoundInTypeErrors) {
  struct Case {
    std::string text;
    std::string error;
  };
  // A scalar is read before it is reported, so the column is its end: 2 for "42". A container is
  // not entered, so the column counts just the bytes before it: 2 for "  [1]" and 0 for "{}". The
  // message shows a string with its escapes and a double in the reader's own form, so 1e16 appears
  // as 1e+16.
  const Case cases[] = {
      {R"("a\"b")", R"(invalid type: string "a\"b", expected a boolean at line 1 column 6)"},
      {"42", "invalid type: integer `42`, expected a boolean at line 1 column 2"},
      {"-1", "invalid type: integer `-1`, expected a boolean at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected a boolean at line 1 column 3"},
      {"1e16", "invalid type: floating point `1e+16`, expected a boolean at line 1 column 4"},
      {"null", "invalid type: null, expected a boolean at line 1 column 4"},
      // Containers are named at their opening.
      {"  [1]", "invalid type: sequence, expected a boolean at line 1 column 2"},
      {"{}", "invalid type: map, expected a boolean at line 1 column 0"},
  };
  for (const auto& c : cases) {
    TextReader reader(c.text);
    auto value = reader.read_bool();
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error().to_string(), c.error);
    // The text is well-formed JSON and only its type is wrong, hence Data and not Syntax.
    EXPECT_EQ(value.error().category(), ErrorCategory::Data);
  }
  TextReader boolean("true");
  EXPECT_EQ(boolean.read_string().error().to_string(),
            "invalid type: boolean `true`, expected a string at line 1 column 4");
}

}  // namespace
}  // namespace brivane_core::json
