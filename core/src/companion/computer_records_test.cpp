/*
 * Checks how the service's answers are read, from accepted forms to the exact text of each
 * refusal. Two tests compare whole values, covering object and array forms, absent fields and the
 * availability map. The last runs a table of bad bodies and compares messages with their columns,
 * so a change to wording or position tracking in the JSON reader shows up here.
 */
#include "core/src/companion/computer_records.h"

#include <gtest/gtest.h>

namespace brivane_core::companion {
namespace {

using readings::Availability;

// A body that is read without error gives "(read)", so a missing refusal shows as a plain mismatch
// in the comparison.
std::string error_of(auto result) { return result ? std::string("(read)") : result.error().to_string(); }

constexpr std::string_view kDesk =
    R"({"id":"AAAAAAAAAAAAAAAAAAAAAA","name":"Desk","os":"linux","arch":"x86_64","app_version":"0.1.0",)"
    R"("online":true,"seen_at":1700000000123,"availability":{"cpu.temp":"needs_setup"}})";

TEST(ComputerRecords, ReadObjectsAndArrays) {
  // The doubled braces are for the formatter, which turns them into single ones. kDesk goes in as
  // an argument, so its own braces need no doubling.
  auto listed = parse_listed(
      fmt::format(R"({{"computers":[{},["B","Laptop","linux","x86_64","0.1.0",false,null,{{}}]]}})", kDesk));
  ASSERT_TRUE(listed) << listed.error().to_string();
  ASSERT_EQ(listed->computers.size(), 2u);
  EXPECT_EQ(listed->computers[0], (ListedComputer{"AAAAAAAAAAAAAAAAAAAAAA",
                                                  "Desk",
                                                  "linux",
                                                  "x86_64",
                                                  "0.1.0",
                                                  true,
                                                  1700000000123,
                                                  {{"cpu.temp", Availability::NeedsSetup}}}));
  // This computer came in array form, with null in the place of seen_at.
  EXPECT_EQ(listed->computers[1], (ListedComputer{"B", "Laptop", "linux", "x86_64", "0.1.0", false, std::nullopt, {}}));
  EXPECT_EQ(parse_created(R"({"id":"abc"})").value().id, "abc");
  EXPECT_EQ(parse_created(R"(["abc"])").value().id, "abc");
  // The outer array is the record and the inner one its empty list; the space after it is
  // accepted.
  EXPECT_EQ(parse_listed("[[]] ").value(), Listed{});
  auto without_seen = parse_listed(
      R"({"computers":[{"id":"a","name":"n","os":"o","arch":"x","app_version":"v","online":true,"availability":{}}]})");
  ASSERT_TRUE(without_seen);
  // Here the key is left out altogether, which reads the same as null.
  EXPECT_FALSE(without_seen->computers.at(0).seen_at);
}

TEST(ComputerRecords, AvailabilityMapKeepsEveryKeyAndTheLaterOfTwo) {
  // The key gpu comes twice: "sometimes" alone would be Unknown, but the later "unsupported" wins.
  // An object is judged by its key, so fans is Available and battery Unknown, and a reading id
  // that no build may know is kept as it stands.
  auto read = parse_listed(
      R"({"computers":[{"id":"a","name":"n","os":"o","arch":"x","app_version":"v","online":true,"availability":)"
      R"({"cpu.temp":"needs_setup","no.such.reading":"available","gpu":"sometimes","gpu":"unsupported",)"
      R"("fans":{"available":null},"battery":{"maybe":null},"media":"later"}}]})");
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->computers.at(0).availability, (AvailabilityMap{{"battery", Availability::Unknown},
                                                                 {"cpu.temp", Availability::NeedsSetup},
                                                                 {"fans", Availability::Available},
                                                                 {"gpu", Availability::Unsupported},
                                                                 {"media", Availability::Unknown},
                                                                 {"no.such.reading", Availability::Available}}));
}

TEST(ComputerRecords, RefuseWhatTheyCannotHold) {
  // This prefix is 87 characters long, which explains the columns below: adding "seen_at": makes
  // 97, so 1.5 ends at column 100. A change to the prefix shifts the column of each case built on
  // it.
  const std::string head = R"({"computers":[{"id":"a","name":"n","os":"o","arch":"x","app_version":"v","online":true,)";
  // The integer 9223372036854775808 is one above the largest signed 64-bit value, so it is refused
  // as a value, while 1.5 is refused as a type. The array with seven items lacks the availability
  // at its end.
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"id":42})", "invalid type: integer `42`, expected a string at line 1 column 8"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 15"},
      {R"([])", "invalid length 0, expected struct Created with 1 element at line 1 column 2"},
      {head + R"("seen_at":1.5,"availability":{}}]})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 100"},
      {head + R"("seen_at":9223372036854775808,"availability":{}}]})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 116"},
      {head + R"("seen_at":1}]})", "missing field `availability` at line 1 column 99"},
      {head + R"("availability":null}]})", "invalid type: null, expected a map at line 1 column 106"},
      {head + R"("availability":{"gpu":null}}]})",
       "invalid type: null, expected enum Availability at line 1 column 113"},
      {head + R"("availability":{"gpu":{"available":1}}}]})",
       "invalid type: integer `1`, expected unit at line 1 column 123"},
      {head + R"("availability":{"gpu":{"a":null,"b":null}}}]})",
       "invalid value: map, expected map with a single key at line 1 column 123"},
      {R"({"computers":[["a","n","o","x","v",true,null]]})",
       "invalid length 7, expected struct ListedComputer with 8 elements at line 1 column 45"},
      {R"({"computers":null})", "invalid type: null, expected a sequence at line 1 column 17"},
  };
  for (const auto& c : cases) {
    // The parser is picked by the word computers in the body, so a new case for the list must
    // contain it; [] goes to parse_created.
    const bool created = c.body.find("computers") == std::string::npos;
    EXPECT_EQ(created ? error_of(parse_created(c.body)) : error_of(parse_listed(c.body)), c.error) << c.body;
  }
}

}  // namespace
}  // namespace brivane_core::companion
