/*
 * Checks both directions of the link's JSON messages. Incoming text goes through Down::parse and
 * is compared either with an expected Demand or with the exact error text, position included.
 * Outgoing messages are compared as whole strings, so a change in key order, spacing or number
 * form makes a test fail.
 */
#include "core/src/companion/link_messages.h"

#include <gtest/gtest.h>

#include "core/src/json/value.h"

namespace brivane_core::companion {
namespace {

// Gives "(read)" for a successful result, so a case that wrongly parses shows up as a text
// mismatch and error() is not called on a result that holds a value.
std::string error_of(auto result) { return result ? std::string("(read)") : result.error().to_string(); }

TEST(DownMessage, ReadsTheDemandWhereverTheTagStands) {
  const Down expected(Demand{3, {{"cpu.load", 1000}, {"no.such.kind", 0}}});
  // The four texts must give the same Demand. Between them they put the tag first, last and in the
  // middle, add the unknown keys "x" and "note", and write an entry, or the whole message, as an
  // array whose elements stand in field order.
  for (
      std::string_view text : {
          R"({"type":"demand","revision":3,"readings":[{"id":"cpu.load","every_ms":1000},["no.such.kind",0]]})",
          R"({"revision":3,"readings":[{"every_ms":1000,"id":"cpu.load","x":1},{"id":"no.such.kind","every_ms":0}],"type":"demand"})",
          R"({"note":"hi","readings":[["cpu.load",1000],["no.such.kind",0]],"type":"demand","revision":3})",
          R"(["demand",3,[["cpu.load",1000],["no.such.kind",0]]])",
      }) {
    auto down = Down::parse(text);
    ASSERT_TRUE(down) << text << ": " << down.error().to_string();
    EXPECT_EQ(*down, expected) << text;
  }
  // Revision 0 and an empty list are valid values, not signs of a missing field.
  EXPECT_EQ(Down::parse(R"({"type":"demand","revision":0,"readings":[]})").value(), Down(Demand{0, {}}));
}

TEST(DownMessage, OneBadPartFailsTheWholeMessage) {
  // Columns count from 1 and show where parsing stopped: a missing field is reported at the
  // closing brace, a duplicate at the colon after the second key, a bad number at its last digit.
  // 4294967296 is 2^32, one more than a u32 holds.
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {R"({"type":"ping"})", "unknown variant `ping`, expected `demand` at line 1 column 14"},
      {R"({"revision":1,"readings":[]})", "missing field `type` at line 1 column 28"},
      {R"({"type":"demand","type":"demand","revision":1,"readings":[]})", "duplicate field `type` at line 1 column 24"},
      {R"({"type":5,"revision":1,"readings":[]})",
       "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"({"type":"demand","readings":[]})", "missing field `revision` at line 1 column 31"},
      {R"({"type":"demand","revision":1,"revision":2,"readings":[]})",
       "duplicate field `revision` at line 1 column 41"},
      {R"({"type":"demand","revision":-1,"readings":[]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 30"},
      {R"({"type":"demand","revision":1,"readings":[{"id":5,"every_ms":1}]})",
       "invalid type: integer `5`, expected a string at line 1 column 49"},
      {R"({"type":"demand","revision":1,"readings":[{"id":"a","every_ms":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 73"},
      {R"({"type":"demand","revision":1,"readings":[{"id":"a","every_ms":-1}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 65"},
      {R"({"type":"demand","revision":1,"readings":[["a"]]})",
       "invalid length 1, expected struct DemandEntry with 2 elements at line 1 column 47"},
      {R"({"type":"demand","revision":1,"readings":null})",
       "invalid type: null, expected a sequence at line 1 column 45"},
      {R"(["demand",1])", "invalid length 1, expected struct variant Down::Demand with 2 elements at line 1 column 12"},
      {R"("demand")", "invalid type: string \"demand\", expected internally tagged enum Down at line 1 column 8"},
      {"pong", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(Down::parse(c.text)), c.error) << c.text;
}

TEST(UpMessages, AreCompactObjectsWithTheirKeysInOrder) {
  // The braces in json::Object{} matter: with parentheses this line would declare a function
  // instead of a variable.
  json::Value availability(json::Object{});
  availability.as_object()["cpu.load"] = "available";
  // Added second although it sorts first, so the expected texts prove that keys keep their
  // insertion order.
  availability.as_object()["ai.codex.usage"] = "needs_setup";
  EXPECT_EQ(hello_message("0.1.2", availability),
            R"({"type":"hello","protocol":1,"app_version":"0.1.2","availability":{"cpu.load":"available",)"
            R"("ai.codex.usage":"needs_setup"}})");
  EXPECT_EQ(availability_message(availability),
            R"({"type":"availability","availability":{"cpu.load":"available","ai.codex.usage":"needs_setup"}})");
  // The largest u64, 2^64 - 1, must keep all its digits; a detour through double would round it.
  EXPECT_EQ(applied_message(18446744073709551615u), R"({"type":"applied","revision":18446744073709551615})");
  json::Value readings(json::Object{});
  readings.as_object()["cpu.load"] = json::Object{{"total", 12.5}};
  readings.as_object()["memory"] = json::Object{{"used", 3}};
  EXPECT_EQ(readings_message(1700000000123, readings),
            R"({"type":"readings","at":1700000000123,"readings":{"cpu.load":{"total":12.5},"memory":{"used":3}}})");
}

}  // namespace
}  // namespace brivane_core::companion
