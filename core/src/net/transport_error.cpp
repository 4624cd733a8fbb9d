/*
 * Files a transport failure under a reason and cuts a URL out of an error text.
 */
#include "core/src/net/transport_error.h"

#include <boost/asio/error.hpp>

namespace brivane_core::net {

TransportReason transport_reason(const TransportError& error) {
  // Tested before the stage, so a connect that timed out is Timeout and not Offline.
  if (error.stage == TransportError::Stage::TimeLimit || error.code == boost::asio::error::timed_out) {
    return TransportReason::Timeout;
  }
  if (error.stage == TransportError::Stage::Connect) return TransportReason::Offline;
  return TransportReason::Other;
}

std::string without_url(std::string text, std::string_view url) {
  // An empty needle is found everywhere and erases nothing, so the loop below would never end.
  if (url.empty()) return text;
  for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at)) text.erase(at, url.size());
  return text;
}

}  // namespace brivane_core::net
