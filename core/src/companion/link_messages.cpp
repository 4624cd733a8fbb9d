/*
 * Translates between the link's JSON texts and the message types. For reading, constant tables
 * bind each JSON member to a struct field, and Down::parse goes through them, with the "type" tag
 * choosing the variant. For writing, each function builds one object in a fresh writer and returns
 * its text.
 */
#include "core/src/companion/link_messages.h"

#include "core/src/json/read.h"
#include "core/src/json/record.h"
#include "core/src/json/value.h"
#include "core/src/json/writer.h"

namespace brivane_core::companion {

namespace {

// The order of the members matters: in the array form the first element is the id and the second
// is every_ms.
constexpr auto kDemandEntry =
    json::record<DemandEntry>("struct DemandEntry", "struct DemandEntry with 2 elements",
                              json::member<&DemandEntry::id>("id"), json::member<&DemandEntry::every_ms>("every_ms"));

constexpr auto kDemand =
    json::record<Demand>("struct variant Down::Demand", "struct variant Down::Demand with 2 elements",
                         json::member<&Demand::revision>("revision"), json::member<&Demand::readings>("readings"));

// A further message from the service needs an entry here and an alternative in Down's variant.
constexpr auto kDown = json::tagged_variants<Down>("internally tagged enum Down", "type",
                                                   json::tagged_variant<Down, Demand, kDemand>("demand"));

}  // namespace

// Demand has no such overload, because it is read through kDown.
json::ReadResult<void> read_json(json::Source& source, DemandEntry& out) {
  return json::read_record(source, kDemandEntry, out);
}

json::ReadResult<void> read_json(json::Source& source, Down& out) { return json::read_tagged(source, kDown, out); }

json::ReadResult<Down> Down::parse(std::string_view text) { return json::parse<Down>(text); }

std::string hello_message(std::string_view app_version, const json::Value& availability) {
  json::Writer writer;
  // The order of these calls is the order of the keys in the text.
  writer.begin_object()
      .member("type", "hello")
      .member("protocol", kProtocolVersion)
      .member("app_version", app_version)
      .key("availability")
      .value(availability)
      .end_object();
  return writer.take();
}

std::string availability_message(const json::Value& availability) {
  json::Writer writer;
  writer.begin_object().member("type", "availability").key("availability").value(availability).end_object();
  return writer.take();
}

// The revision is that of the demand just taken, so the answer names what it confirms.
std::string applied_message(std::uint64_t revision) {
  json::Writer writer;
  writer.begin_object().member("type", "applied").member("revision", revision).end_object();
  return writer.take();
}

// The link calls this with at least one reading and with a time of 0 or later.
std::string readings_message(std::int64_t at, const json::Value& readings) {
  json::Writer writer;
  writer.begin_object().member("type", "readings").member("at", at).key("readings").value(readings).end_object();
  return writer.take();
}

}  // namespace brivane_core::companion
