// What the clones of one HttpClient share. Internal to the net module: the HTTP client and
// the WebSocket client, which opens its connections through the same TLS set-up.
#pragma once

#include <memory>
#include <string>

#include "core/src/net/detail/wire.h"
#include "core/src/net/http_client.h"
#include "core/src/runtime/clock.h"

namespace brivane_core::net {

struct HttpClient::Core {
  std::string base_url;
  std::string user_agent;
  bool follow_redirects = true;
  std::shared_ptr<runtime::Clock> clock;
  std::shared_ptr<detail::Wire> wire;
};

}  // namespace brivane_core::net
