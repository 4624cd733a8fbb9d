/*
 * Reads the services list from JSON text. parse_services_json runs a reader over the text,
 * read_list walks the environments, and each value goes through read_json with the record
 * description kServices. The first error ends the reading, so a partly read list is never
 * returned.
 */
#include "core/src/client/services_list.h"

#include "core/src/json/read.h"
#include "core/src/json/reader.h"
#include "core/src/json/record.h"

namespace brivane_core::client {

namespace {

// The order counts: a record given as an array is read by position, so "companion" must stay
// fifth.
constexpr auto kServices = json::record<Services>(
    "struct Services", "struct Services with 5 elements", json::member<&Services::mothership>("mothership"),
    json::member<&Services::app_server>("appServer"), json::member<&Services::auth_hub>("authHub"),
    json::member<&Services::store>("store"), json::member<&Services::companion>("companion"));

json::ReadResult<void> read_list(json::Source& source, ServicesList& out) {
  BRIVANE_JSON_TRY(source.begin_object("a map"));
  for (;;) {
    auto name = source.next_key();
    if (!name) return json::fail(std::move(name).error());
    // No key means the object has ended.
    if (!*name) return {};
    std::string environment(**name);  // the view ends with the next key, which Services reads
    Services services;
    BRIVANE_JSON_TRY(read_json(source, services));
    out.insert_or_assign(std::move(environment), std::move(services));
  }
}

}  // namespace

json::ReadResult<void> read_json(json::Source& source, Services& out) {
  return json::read_record(source, kServices, out);
}

json::ReadResult<ServicesList> parse_services_json(std::string_view text) {
  json::TextReader reader(text);
  ServicesList list;
  BRIVANE_JSON_TRY(read_list(reader, list));
  // Refuses text after the object, as in "{} x".
  BRIVANE_JSON_TRY(reader.finish());
  return list;
}

}  // namespace brivane_core::client
