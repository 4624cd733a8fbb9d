#include "core/src/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/src/json/value.h"

namespace brivane_core::json {
namespace {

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
  EXPECT_EQ(write_pretty(Value(Object())), "{}");
  EXPECT_EQ(write_pretty(Value(Array())), "[]");
  EXPECT_EQ(write_pretty(Value(1.5)), "1.5");
}

TEST(Writer, EscapesOnlyWhatJsonNeeds) {
  std::string out;
  append_quoted(out, std::string("q\" b\\ \b\f\n\r\t \x01\x1f\x7f \xC3\xA9 \xF0\x9F\x98\x80 ") + '\0' + "end");
  EXPECT_EQ(out, "\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f \xC3\xA9 \xF0\x9F\x98\x80 \\u0000end\"");
}

struct Reading {
  double package = 0;
  std::vector<std::optional<double>> cores;
  std::optional<std::uint32_t> minutes;
  std::int64_t at = 0;
  bool charging = false;
  std::string name;
};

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
  Reading reading{41.5, {41.5, std::nullopt, 43.0, NAN}, std::nullopt, -1700000000000, true, "caf\xC3\xA9"};
  EXPECT_EQ(to_text(reading),
            R"({"package":41.5,"cores":[41.5,null,43.0,null],"minutes":null,"at":-1700000000000,)"
            "\"charging\":true,\"name\":\"caf\xC3\xA9\",\"kind\":\"cpu\"}");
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
  EXPECT_EQ(writer.text(), R"({"command":"a | b","replaced":{"type":"command"}})");
}

}  // namespace
}  // namespace brivane_core::json
