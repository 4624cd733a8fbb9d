// TransportError: why a request got no answer (or its answer's body could not be read), and
// the TransportReason it is filed under.
#pragma once

#include <boost/system/error_code.hpp>

#include <string>
#include <string_view>

#include "core/src/error/core_error.h"

namespace brivane_core::net {

struct TransportError {
  enum class Stage {
    Request,    // the request could not be built (a URL or header value the client refuses)
    Connect,    // name lookup, connect or TLS set-up
    Exchange,   // writing the request or reading the answer
    TimeLimit,  // the exchange's overall limit passed
  };

  Stage stage = Stage::Exchange;
  boost::system::error_code code;
  // The client's own description; never holds a token, a query value or a body.
  std::string text;
};

// Timeout for a time-out; Offline for a failure while the connection was being made; Other
// for everything else (a refused URL or header value included).
TransportReason transport_reason(const TransportError& error);

// `text` with every occurrence of `url` removed, so a failure line never repeats the URL
// (and with it any query value).
std::string without_url(std::string text, std::string_view url);

}  // namespace brivane_core::net
