// The services list: each environment's base URLs, as the built-in "data/services.json"
// gives them. Read by the shared rules of the API's records (see mothership/records.h);
// the texts inside are not checked here (the client's configuration checks the URLs).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/json/read_error.h"
#include "core/src/json/source.h"

namespace brivane_core::client {

struct Services {
  std::string mothership;  // the main backend
  std::string app_server;  // "appServer"
  std::string auth_hub;    // "authHub"
  std::string store;
  std::optional<std::string> companion;  // null or missing: the environment has no companion service
  bool operator==(const Services&) const = default;
};

using ServicesList = std::map<std::string, Services, std::less<>>;

json::ReadResult<void> read_json(json::Source& source, Services& out);

// A JSON object from environment name to Services; a name given twice keeps its later
// Services.
json::ReadResult<ServicesList> parse_services_json(std::string_view text);

}  // namespace brivane_core::client
