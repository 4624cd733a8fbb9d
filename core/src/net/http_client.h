// HttpClient: one HTTP client per service base URL and user agent. Every API request of the
// core goes through one; clones share one pool of kept-alive TLS connections, and any number
// of tasks may send through them at once.
//
// TLS 1.2 or 1.3, verified against the system's trust store with the host name checked (SNI
// for names). Tests may trust one more certificate authority through the options; there is
// no way to turn verification off.
//
// Time limits: each exchange (connect, request, answer, body) has an overall limit of 60 s
// on the client's clock and fails as Transport Timeout; TCP keep-alive is on for every
// connection. Callers may put shorter limits around whole operations.
//
// Redirects are followed (at most 10) except by a client made with
// create_without_redirects. A redirect that leaves the request's origin drops the
// Authorization header, and a redirect from https to http is refused, so tokens never
// follow a request elsewhere.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/src/error/result.h"
#include "core/src/json/read.h"
#include "core/src/net/endpoint.h"
#include "core/src/net/http_answer.h"
#include "core/src/runtime/clock.h"

namespace brivane_core::net {

inline constexpr std::chrono::seconds kExchangeLimit{60};
inline constexpr std::chrono::milliseconds kResendPause{100};
inline constexpr int kMaxRedirects = 10;

struct HttpClientOptions {
  // Where the exchange limit and the resend pause take their time; none: the system clock.
  std::shared_ptr<runtime::Clock> clock;
  // One more trusted certificate authority (PEM), for tests against a loopback stand-in.
  std::string extra_trusted_ca_pem;
};

class HttpClient {
 public:
  // `base_url` begins "https://" and has no trailing slash (the client's configuration
  // checks this). Failure: Error log "The HTTP client cannot start: {}" and Transport Other.
  static Result<HttpClient> create(std::string base_url, std::string user_agent, HttpClientOptions options = {});
  // The same, following no redirects (the auth hub's second client).
  static Result<HttpClient> create_without_redirects(std::string base_url, std::string user_agent,
                                                     HttpClientOptions options = {});

  const std::string& base_url() const;
  const std::string& user_agent() const;
  const std::shared_ptr<runtime::Clock>& clock() const;

  // One request; the answer whatever its status, its body unread. The endpoint's own bearer
  // token wins over `access_token`. Transport failures come back as Transport with their
  // reason and are logged without URL, token, query values or body.
  boost::asio::awaitable<Result<HttpAnswer>> send(Endpoint endpoint,
                                                  std::optional<std::string> access_token = std::nullopt) const;

  // send(), and for a resendable endpoint answered 500-599 once more after 100 ms; the second
  // outcome is returned whatever it is. Transport failures are never repeated.
  boost::asio::awaitable<Result<HttpAnswer>> send_with_resend(
      Endpoint endpoint, std::optional<std::string> access_token = std::nullopt) const;

  // send_with_resend, then decode_answer: the answer's status checked, its whole body read
  // and decoded as one `Record`.
  template <typename Record>
  boost::asio::awaitable<Result<Record>> send_and_decode(Endpoint endpoint,
                                                         std::optional<std::string> access_token = std::nullopt) const;

  struct Core;
  // The client's shared parts, for the net module's other carriers: the WebSocket client
  // makes its connections with the same TLS set-up (detail/client_core.h).
  const std::shared_ptr<const Core>& core() const { return core_; }

 private:
  explicit HttpClient(std::shared_ptr<const Core> core) : core_(std::move(core)) {}
  std::shared_ptr<const Core> core_;
};

// Endpoint::check_status on the answer (a failure drops it unread), then its whole body.
boost::asio::awaitable<Result<std::string>> checked_body(Endpoint endpoint, HttpAnswer answer);

// Decoding "{shown path}: {describe_json_error}", after the Info line
// "{method} {shown path} answered what does not decode: {description}".
CoreError decoding_failure(const Endpoint& endpoint, const json::ReadError& error);

// The steps of send_and_decode after the send, for answers that came another way (an
// authorised Api::send): checked_body, then the body read as one `Record` with
// json::parse<Record> (white space may follow it, nothing else).
template <typename Record>
boost::asio::awaitable<Result<Record>> decode_answer(Endpoint endpoint, HttpAnswer answer) {
  auto reading = checked_body(endpoint, std::move(answer));
  auto body = co_await std::move(reading);
  if (!body) co_return fail(std::move(body).error());
  auto record = json::parse<Record>(*body);
  if (!record) co_return fail(decoding_failure(endpoint, record.error()));
  co_return std::move(*record);
}

template <typename Record>
boost::asio::awaitable<Result<Record>> HttpClient::send_and_decode(Endpoint endpoint,
                                                                   std::optional<std::string> access_token) const {
  auto sending = send_with_resend(endpoint, std::move(access_token));
  auto answer = co_await std::move(sending);
  if (!answer) co_return fail(std::move(answer).error());
  auto decoding = decode_answer<Record>(endpoint, std::move(*answer));
  auto record = co_await std::move(decoding);
  co_return record;
}

}  // namespace brivane_core::net
