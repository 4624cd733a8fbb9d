/*
 * Turns the companion service's JSON answers into Created and Listed values. Constant tables tie
 * keys to struct members and the shared record reader does the work; only availability has
 * hand-written readers, because it may be a word or an object with one key. Errors pass up through
 * each reader to the two parse functions.
 */
#include "core/src/companion/computer_records.h"

#include "core/src/json/read.h"
#include "core/src/json/record.h"

namespace brivane_core::companion {

namespace {

constexpr std::string_view kAvailabilityExpected = "enum Availability";

constexpr auto kCreated =
    json::record<Created>("struct Created", "struct Created with 1 element", json::member<&Created::id>("id"));

// The order of the members is also the order of the values in the array form, so moving one
// changes what is accepted. The last member names its own reader for the map.
constexpr auto kListedComputer = json::record<ListedComputer>(
    "struct ListedComputer", "struct ListedComputer with 8 elements", json::member<&ListedComputer::id>("id"),
    json::member<&ListedComputer::name>("name"), json::member<&ListedComputer::os>("os"),
    json::member<&ListedComputer::arch>("arch"), json::member<&ListedComputer::app_version>("app_version"),
    json::member<&ListedComputer::online>("online"), json::member<&ListedComputer::seen_at>("seen_at"),
    json::member<&ListedComputer::availability, read_availability_map>("availability"));

constexpr auto kListed = json::record<Listed>("struct Listed", "struct Listed with 1 element",
                                              json::member<&Listed::computers>("computers"));

}  // namespace

json::ReadResult<void> read_availability(json::Source& source, readings::Availability& out) {
  // Looks at the kind without consuming the value, so the branch taken can still read it whole.
  auto kind = source.peek();
  if (!kind) return json::fail(std::move(kind).error());
  if (*kind == json::Kind::String) {
    auto word = source.take_string();
    if (!word) return json::fail(std::move(word).error());
    out = readings::availability_from_word(*word);
    return {};
  }
  if (*kind != json::Kind::Object) return json::fail(source.invalid_type(kAvailabilityExpected));
  BRIVANE_JSON_TRY(source.enter_object());
  auto key = source.next_key();
  if (!key) return json::fail(std::move(key).error());
  // An empty object has no key to classify.
  if (!*key) return json::fail(source.value_error("map", "map with a single key"));
  // Classified before anything else is read from the source. If a later step fails, out has
  // already been changed.
  out = readings::availability_from_word(**key);
  BRIVANE_JSON_TRY(source.read_null("unit"));
  // Reading on is needed both to get past the end of the object and to catch a second key:
  // {"a":null,"b":null} is refused here.
  auto end = source.next_key();
  if (!end) return json::fail(std::move(end).error());
  if (*end) return json::fail(source.value_error("map", "map with a single key"));
  return {};
}

json::ReadResult<void> read_availability_map(json::Source& source, AvailabilityMap& out) {
  BRIVANE_JSON_TRY(source.begin_object("a map"));
  // Entries from earlier use are dropped, but a failure part way leaves those read so far.
  out.clear();
  for (;;) {
    auto key = source.next_key();
    if (!key) return json::fail(std::move(key).error());
    if (!*key) return {};
    // The key's view ends with the next key read, and an object value reads one.
    std::string name(**key);
    readings::Availability availability{};
    BRIVANE_JSON_TRY(read_availability(source, availability));
    // Overwrites on a repeated key, where a plain insert would keep the first value.
    out.insert_or_assign(std::move(name), availability);
  }
}

json::ReadResult<void> read_json(json::Source& source, Created& out) {
  return json::read_record(source, kCreated, out);
}
json::ReadResult<void> read_json(json::Source& source, ListedComputer& out) {
  return json::read_record(source, kListedComputer, out);
}
json::ReadResult<void> read_json(json::Source& source, Listed& out) { return json::read_record(source, kListed, out); }

json::ReadResult<Created> parse_created(std::string_view body) { return json::parse<Created>(body); }
json::ReadResult<Listed> parse_listed(std::string_view body) { return json::parse<Listed>(body); }

}  // namespace brivane_core::companion
