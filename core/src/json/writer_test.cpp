/*
 * Checks the writer in both forms. The first tests compare compact and pretty text with literals,
 * for whole values and for a record with its own write_json. The ValueWriter tests run the same
 * calls on a text writer and a value writer, read the text back and demand the same tree, kind for
 * kind. The last test covers input for which the value writer must give none, beside the reader
 * refusing the same input as text.
 */
#include "core/src/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/src/json/source.h"
#include "core/src/json/value.h"

namespace brivane_core::json {
namespace {

// Holds empty containers inside both an array and an object, a negative integer and a whole
// double, which has to come out as 2.0 and not 2.
Value nested_value() {
  Object inner;
  inner["d"] = Array();
  inner["e"] = Object();
  Array list;
  list.emplace_back(true);
  list.emplace_back(nullptr);
  list.emplace_back(Object());
  list.emplace_back(-3);
  Object top;
  top["a"] = std::uint64_t{1};
  top["b"] = std::move(list);
  top["c"] = std::move(inner);
  top["f"] = 2.0;
  top["s"] = "x";
  return Value(std::move(top));
}

TEST(Writer, WritesCompactText) {
  EXPECT_EQ(write_compact(nested_value()), R"({"a":1,"b":[true,null,{},-3],"c":{"d":[],"e":{}},"f":2.0,"s":"x"})");
}

TEST(Writer, WritesPrettyTextWithTwoSpaceIndentation) {
  EXPECT_EQ(write_pretty(nested_value()),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    true,\n"
            "    null,\n"
            "    {},\n"
            "    -3\n"
            "  ],\n"
            "  \"c\": {\n"
            "    \"d\": [],\n"
            "    \"e\": {}\n"
            "  },\n"
            "  \"f\": 2.0,\n"
            "  \"s\": \"x\"\n"
            "}");
  // Top values have no parent level, so no line break or indentation may appear around them.
  EXPECT_EQ(write_pretty(Value(Object())), "{}");
  EXPECT_EQ(write_pretty(Value(Array())), "[]");
  EXPECT_EQ(write_pretty(Value(1.5)), "1.5");
}

TEST(Writer, EscapesOnlyWhatJsonNeeds) {
  std::string out;
  // The zero byte is added as a char, because a literal turned into std::string would end at it.
  // 0x7f and the UTF-8 bytes have to pass unescaped.
  append_quoted(out, std::string("q\" b\\ \b\f\n\r\t \x01\x1f\x7f \xC3\xA9 \xF0\x9F\x98\x80 ") + '\0' + "end");
  EXPECT_EQ(out, "\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f \xC3\xA9 \xF0\x9F\x98\x80 \\u0000end\"");
}

// A record whose fields reach the double, vector, optional, integer, bool and string overloads of
// write_json.
struct Reading {
  double package = 0;
  std::vector<std::optional<double>> cores;
  std::optional<std::uint32_t> minutes;
  std::int64_t at = 0;
  bool charging = false;
  std::string name;
};

// Writer::write finds this overload by argument-dependent lookup, through the namespace of
// Reading, although it is declared after the Writer template.
void write_json(Writer& writer, const Reading& reading) {
  writer.begin_object()
      .member("package", reading.package)
      .member("cores", reading.cores)
      .member("minutes", reading.minutes)
      .member("at", reading.at)
      .member("charging", reading.charging)
      .member("name", reading.name)
      .member("kind", "cpu")
      .end_object();
}

TEST(Writer, WritesRecordsInTheirKeyOrder) {
  // NAN has to come out as null, just like the empty optional beside it.
  Reading reading{41.5, {41.5, std::nullopt, 43.0, NAN}, std::nullopt, -1700000000000, true, "caf\xC3\xA9"};
  EXPECT_EQ(to_text(reading), R"({"package":41.5,"cores":[41.5,null,43.0,null],"minutes":null,"at":-1700000000000,)"
                              "\"charging\":true,\"name\":\"caf\xC3\xA9\",\"kind\":\"cpu\"}");
  // Now the optional is filled and the vector empty, the opposite of the case above; the empty
  // array has to stay [] in pretty text.
  reading.minutes = 90;
  reading.cores.clear();
  EXPECT_EQ(to_text(std::vector<Reading>{reading}, Style::Pretty),
            "[\n"
            "  {\n"
            "    \"package\": 41.5,\n"
            "    \"cores\": [],\n"
            "    \"minutes\": 90,\n"
            "    \"at\": -1700000000000,\n"
            "    \"charging\": true,\n"
            "    \"name\": \"caf\xC3\xA9\",\n"
            "    \"kind\": \"cpu\"\n"
            "  }\n"
            "]");
}

TEST(Writer, WritesAValueAsAMember) {
  Writer writer;
  Object replaced;
  replaced["type"] = "command";
  writer.begin_object().member("command", "a | b").member("replaced", Value(std::move(replaced))).end_object();
  // text() gives the output without moving it out of the writer, unlike take().
  EXPECT_EQ(writer.text(), R"({"command":"a | b","replaced":{"type":"command"}})");
}

// The same value, kind for kind (Boost's == takes 1 and 1.0, or int64 and uint64, as equal)
// and key order for key order.
void expect_same(const Value& a, const Value& b, const std::string& where = "top") {
  // ASSERT leaves this call only, not its caller, but that is enough to keep the get_ calls below
  // from meeting another kind.
  ASSERT_EQ(a.kind(), b.kind()) << where;
  if (a.is_double()) {
    // 0.0 == -0.0 is true, so the sign is compared apart from the number.
    EXPECT_EQ(std::signbit(a.get_double()), std::signbit(b.get_double())) << where;
    EXPECT_EQ(a.get_double(), b.get_double()) << where;
  } else if (a.is_array()) {
    ASSERT_EQ(a.get_array().size(), b.get_array().size()) << where;
    for (std::size_t i = 0; i < a.get_array().size(); ++i) {
      expect_same(a.get_array()[i], b.get_array()[i], where + "[" + std::to_string(i) + "]");
    }
  } else if (a.is_object()) {
    ASSERT_EQ(a.get_object().size(), b.get_object().size()) << where;
    // Both objects are walked side by side, which compares key order too; the equal sizes asserted
    // above keep `other` from running past the end.
    auto other = b.get_object().begin();
    for (const auto& member : a.get_object()) {
      EXPECT_EQ(member.key(), other->key()) << where;
      expect_same(member.value(), other->value(), where + "." + std::string(member.key()));
      ++other;
    }
  } else {
    EXPECT_EQ(a, b) << where;
  }
}

// What a writer of values builds from `write`, beside what the text it writes reads as.
template <typename Write>
void expect_value_as_its_text_reads(Write write) {
  // `write` runs twice, once for each writer, so it must make the same calls both times and not
  // use up what it captures.
  Writer text;
  write(text);
  auto read = parse_value(text.text());
  ASSERT_TRUE(read) << text.text();
  Writer values{Writer::ToValue{}};
  write(values);
  auto built = values.take_value();
  ASSERT_TRUE(built) << text.text();
  expect_same(*built, *read);
}

TEST(ValueWriter, BuildsWhatTheTextReadsAs) {
  // Includes both zeros, the smallest and the largest positive finite double, and values that are
  // not finite, which have to be null on both sides.
  const std::vector<double> doubles = {
      0.0, -0.0, 1.0, 100.0, 0.1, -2.5, 1e16, 1.5e-7, 5e-324, 1.7976931348623157e308, NAN, INFINITY, -INFINITY};
  expect_value_as_its_text_reads([&](Writer& w) {
    w.begin_array();
    for (double d : doubles) w.number(d);
    // 0, 5 and the maximum are given as signed but read back as uint64, so the value writer has to
    // change their kind; -5 and the minimum stay int64.
    for (std::int64_t i : {std::int64_t{0}, std::int64_t{5}, std::int64_t{-5}, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max()}) {
      w.integer(i);
    }
    w.unsigned_integer(0).unsigned_integer(std::numeric_limits<std::uint64_t>::max());
    w.boolean(true).boolean(false).null();
    w.string("").string("q\" b\\ \n\t \x01 \xC3\xA9 \xF0\x9F\x98\x80").string(std::string("nul") + '\0');
    w.end_array();
  });
  // Records, nested containers, empty ones, and a key given twice (first place, last value).
  Reading reading{41.5, {41.5, std::nullopt, NAN}, 90, -1700000000000, true, "caf\xC3\xA9"};
  expect_value_as_its_text_reads([&](Writer& w) { w.write(std::vector<Reading>{reading, reading}); });
  expect_value_as_its_text_reads([&](Writer& w) { w.value(nested_value()); });
  expect_value_as_its_text_reads([&](Writer& w) {
    // The text holds "a" twice and the reader merges them, while the builder has to merge by
    // itself. Both end as {"a":2.5,"b":"x","e":[]}.
    w.begin_object().member("a", 1).member("b", "x").member("a", 2.5).member("e", std::vector<int>{}).end_object();
  });
  // A lone number, placed as the root with no container open.
  expect_value_as_its_text_reads([](Writer& w) { w.number(12.25); });
}

TEST(ValueWriter, LeavesToTheTextWhatOnlyTheReaderCanTell) {
  // A string the reader refuses: the text has to be read for its error.
  for (std::string bad : {"\xFF", "caf\xC3", "\xED\xA0\x80", "\xC0\xAF"}) {
    // The bad strings are a byte that UTF-8 never uses, a lead byte with nothing after it, an
    // encoded surrogate and an overlong form.
    Writer values{Writer::ToValue{}};
    values.begin_object().member("name", bad).end_object();
    EXPECT_FALSE(values.take_value()) << bad;
    // The text writer passes the bytes through unchanged, so it is the reader that refuses them.
    EXPECT_FALSE(parse_value(to_text(bad)));
  }
  Writer key{Writer::ToValue{}};
  // Keys are checked like strings, here with a value that is itself fine.
  key.begin_object().member("\xFF", 1).end_object();
  EXPECT_FALSE(key.take_value());

  // Nesting beyond the reader's depth.
  auto nest = [](Writer& w, std::size_t depth) {
    for (std::size_t i = 0; i < depth; ++i) w.begin_array();
    for (std::size_t i = 0; i < depth; ++i) w.end_array();
  };
  Writer deepest{Writer::ToValue{}};
  // The limit is inclusive: the last of kMaxDepth arrays opens with kMaxDepth - 1 already open and
  // still counts as exact; one more does not.
  nest(deepest, kMaxDepth);
  EXPECT_TRUE(deepest.take_value());
  Writer deeper{Writer::ToValue{}};
  nest(deeper, kMaxDepth + 1);
  EXPECT_FALSE(deeper.take_value());
  Writer text;
  // The text writer has no depth limit of its own, so the text is complete and the refusal comes
  // from parse_value.
  nest(text, kMaxDepth + 1);
  EXPECT_FALSE(parse_value(text.text()));
}

}  // namespace
}  // namespace brivane_core::json
