#include "core/src/companion/link_messages.h"

#include "core/src/json/read.h"
#include "core/src/json/record.h"

namespace brivane_core::companion {

namespace {

constexpr auto kDemandEntry =
    json::record<DemandEntry>("struct DemandEntry", "struct DemandEntry with 2 elements",
                              json::member<&DemandEntry::id>("id"), json::member<&DemandEntry::every_ms>("every_ms"));

constexpr auto kDemand =
    json::record<Demand>("struct variant Down::Demand", "struct variant Down::Demand with 2 elements",
                         json::member<&Demand::revision>("revision"), json::member<&Demand::readings>("readings"));

constexpr auto kDown = json::tagged_variants<Down>("internally tagged enum Down", "type",
                                                   json::tagged_variant<Down, Demand, kDemand>("demand"));

}  // namespace

json::ReadResult<void> read_json(json::Source& source, DemandEntry& out) {
  return json::read_record(source, kDemandEntry, out);
}

json::ReadResult<void> read_json(json::Source& source, Down& out) { return json::read_tagged(source, kDown, out); }

json::ReadResult<Down> Down::parse(std::string_view text) { return json::parse<Down>(text); }

}  // namespace brivane_core::companion
