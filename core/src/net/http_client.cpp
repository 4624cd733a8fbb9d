/*
 * Sends an Endpoint over the shared wire and hands back the answer with its body unread. send()
 * builds the URL and headers, checks them, and runs the exchange with its redirects under one
 * deadline; read_body() later spends what is left of that same deadline. send_with_resend() wraps
 * send() with one repeat after a 5xx, and checked_body() judges the status before reading. Details
 * of a failed exchange go to the log, while the caller gets only a TransportReason. The settings,
 * clock and wire sit in one immutable Core that copies of a client share.
 */
#include "core/src/net/http_client.h"

#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include "core/log-file/src/log.h"
#include "core/src/net/detail/client_core.h"
#include "core/src/net/detail/deadline.h"
#include "core/src/net/detail/redirect.h"
#include "core/src/net/detail/url.h"
#include "core/src/net/detail/wire.h"
#include "core/src/net/json_error.h"

namespace brivane_core::net {

namespace asio = boost::asio;
using detail::WireResult;

namespace {

constexpr std::string_view kTarget = "brivane_core::net::http";

// Accepts a non-empty run of HTTP token characters, so a space, a colon or a byte above 127 makes
// the name invalid.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool token = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!token) return false;
  }
  return true;
}

// A line break in a value would end the header and start another one. The explicit length 3 is
// needed because the text contains a NUL, where a plain C string would stop.
bool valid_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

TransportError request_error(std::string text) {
  return TransportError{TransportError::Stage::Request, {}, std::move(text)};
}

// Rounds toward zero, so 1.9 ms is logged as 1.
std::int64_t whole_ms(runtime::Clock::Duration elapsed) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace

// What read_body() needs after send() has returned: the unread rest of the answer, and the clock
// and deadline of the exchange it belongs to.
struct HttpAnswer::Body {
  std::shared_ptr<detail::BodySource> source;
  std::shared_ptr<runtime::Clock> clock;
  runtime::Clock::Instant deadline;
};

namespace {

// Both factories come through here and differ only in `follow_redirects`. The TLS library's text
// is logged, since the returned error has only the reason Other.
Result<HttpClient::Core> make_core(std::string base_url, std::string user_agent, HttpClientOptions options,
                                   bool follow_redirects) {
  auto wire = detail::Wire::create(options.extra_trusted_ca_pem);
  if (!wire) {
    brivane_log::error(kTarget, "The HTTP client cannot start: {}", wire.error());
    return fail(CoreError::transport(TransportReason::Other));
  }
  return HttpClient::Core{std::move(base_url), std::move(user_agent), follow_redirects,
                          options.clock ? std::move(options.clock) : runtime::system_clock(), std::move(*wire)};
}

// Sends `request` to `url` and follows redirects when the client does; no time limit here.
asio::awaitable<WireResult> exchange_following(std::shared_ptr<const HttpClient::Core> core,
                                               detail::WireRequest request, std::string url) {
  // `hops` counts the redirects already followed. With a limit of 3, the fourth redirect is an
  // error, so at most four requests are sent.
  for (int hops = 0;; ++hops) {
    // The request is passed as a copy because follow_redirect still needs the original to build
    // the next one.
    auto exchange = core->wire->exchange(request);
    auto answer = co_await std::move(exchange);
    // Failures, final answers and, in a client that does not follow, the redirects themselves are
    // all returned as they are.
    if (!answer || !core->follow_redirects || !detail::is_redirect(answer->status)) co_return answer;
    auto location = find_header(answer->headers, "Location");
    // A redirect status without a Location leaves nowhere to go, so the caller gets that answer.
    if (!location) co_return answer;
    if (hops == kMaxRedirects) co_return std::unexpected(request_error("too many redirects"));
    auto hop = detail::follow_redirect(request, url, answer->status, *location);
    if (!hop) co_return std::unexpected(request_error(std::move(hop.error())));
    // Gives up the unread body before the next exchange, so that its connection is not held while
    // waiting for another answer.
    answer->body.reset();
    // The next location is resolved against this URL, not against the first one.
    url = std::move(hop->url);
    request = std::move(hop->request);
  }
}

}  // namespace

Result<HttpClient> HttpClient::create(std::string base_url, std::string user_agent, HttpClientOptions options) {
  auto core = make_core(std::move(base_url), std::move(user_agent), std::move(options), true);
  if (!core) return fail(core.error());
  return HttpClient(std::make_shared<const Core>(std::move(*core)));
}

Result<HttpClient> HttpClient::create_without_redirects(std::string base_url, std::string user_agent,
                                                        HttpClientOptions options) {
  auto core = make_core(std::move(base_url), std::move(user_agent), std::move(options), false);
  if (!core) return fail(core.error());
  return HttpClient(std::make_shared<const Core>(std::move(*core)));
}

const std::string& HttpClient::base_url() const { return core_->base_url; }
const std::string& HttpClient::user_agent() const { return core_->user_agent; }
const std::shared_ptr<runtime::Clock>& HttpClient::clock() const { return core_->clock; }

// The arguments are taken by value so that they live in the coroutine while it is suspended. An
// Asio awaitable starts only when it is awaited, so the client itself must live at least until
// then.
asio::awaitable<Result<HttpAnswer>> HttpClient::send(Endpoint endpoint, std::optional<std::string> access_token) const {
  // This copy keeps the wire and clock alive even if the client goes away during the exchange.
  auto core = core_;
  const std::string_view method = method_name(endpoint.method);

  std::string url = fmt::format("{}/{}", core->base_url, endpoint.path);
  if (!endpoint.query.empty()) url += fmt::format("?{}", fmt::join(endpoint.query, "&"));

  detail::WireRequest request;
  request.method = std::string(method);
  request.headers.push_back({"Accept", endpoint.accept});
  request.headers.push_back({"User-Agent", core->user_agent});
  for (const auto& header : endpoint.headers) request.headers.push_back(header);
  // The endpoint's own token wins over the caller's; with neither there is no Authorization
  // header.
  if (const auto& token = endpoint.bearer ? endpoint.bearer : access_token) {
    request.headers.push_back({"Authorization", fmt::format("Bearer {}", *token)});
  }
  if (const auto* json = std::get_if<JsonBody>(&endpoint.body)) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = json->text;
  } else if (const auto* raw = std::get_if<RawBody>(&endpoint.body)) {
    request.headers.push_back({"Content-Type", raw->content_type});
    request.body = raw->bytes;
  }

  // Logs describe() and not `url`, which contains the query values.
  brivane_log::debug(kTarget, "-> {} {}{}", method, core->base_url, endpoint.describe());
  const auto start = core->clock->now();
  // One limit for the redirects, the final answer and the later reading of its body.
  const auto deadline = start + kExchangeLimit;

  // Starts as an error because a default WireResult would be a success with status 0.
  WireResult outcome = std::unexpected(request_error("the URL does not parse"));
  auto parsed = detail::parse_url(url);
  // Runs after the list is complete, so it also covers the user agent, the token and the raw
  // body's content type.
  const bool headers_valid = std::all_of(request.headers.begin(), request.headers.end(), [](const HttpHeader& h) {
    return valid_header_name(h.name) && valid_header_value(h.value);
  });
  if (!parsed) {
    outcome = std::unexpected(request_error(parsed.error()));
  } else if (parsed->scheme != "https") {
    outcome = std::unexpected(request_error("the URL's scheme is not https"));
  } else if (!headers_valid) {
    outcome = std::unexpected(request_error("a header name or value is not valid"));
  } else {
    request.origin = parsed->origin;
    request.target = parsed->target;
    // `url` is copied because the failure log below still needs it. The lambda moves its captures
    // out, so it can be called only once.
    auto work = [core, request = std::move(request), url]() mutable {
      return exchange_following(core, std::move(request), std::move(url));
    };
    auto limited_exchange = detail::within_deadline<WireResult>(core->clock, deadline, std::move(work));
    auto limited = co_await std::move(limited_exchange);
    // Two layers: an empty `limited` means the deadline passed, while a value holds the exchange's
    // own result, which may itself be an error.
    outcome =
        limited
            ? std::move(*limited)
            : WireResult(std::unexpected(TransportError{TransportError::Stage::TimeLimit, {}, "operation timed out"}));
  }

  const auto elapsed = whole_ms(core->clock->now() - start);
  if (outcome) {
    brivane_log::debug(kTarget, "<- {} {} {} in {}ms", method, endpoint.shown_path(), outcome->status, elapsed);
    // The body gets the original deadline, not a new one.
    auto body = std::make_shared<HttpAnswer::Body>(HttpAnswer::Body{std::move(outcome->body), core->clock, deadline});
    co_return HttpAnswer(outcome->status, std::move(outcome->headers), std::move(body));
  }
  const auto reason = transport_reason(outcome.error());
  // The error text goes through without_url before it is logged.
  brivane_log::info(kTarget, "{} {} failed after {}ms ({}): {}", method, endpoint.shown_path(), elapsed,
                    wire_name(reason), without_url(outcome.error().text, url));
  co_return fail(CoreError::transport(reason));
}

// Sends again only after a 5xx answer to a resendable endpoint: a GET answered 503 is repeated
// after a pause, while a POST answered 503 and a GET answered 404 are returned at once. It uses
// the client again after waiting, so the client must live until this finishes.
asio::awaitable<Result<HttpAnswer>> HttpClient::send_with_resend(Endpoint endpoint,
                                                                 std::optional<std::string> access_token) const {
  // Passes copies, as a second send may need both values.
  auto first_send = send(endpoint, access_token);
  auto first = co_await std::move(first_send);
  // A transport failure, a timeout included, is not repeated.
  if (!first) co_return first;
  const auto status = first->status();
  if (status < 500 || status > 599 || !endpoint.resendable) co_return first;
  brivane_log::info(kTarget, "{} {} answered {}; sending it once more", method_name(endpoint.method),
                    endpoint.shown_path(), status);
  first = fail(CoreError());  // drops the answer and closes its connection
  co_await core_->clock->sleep_for(kResendPause);
  // This send starts a limit of its own, so both together can take up to two limits plus the
  // pause. Its result is returned whatever it is, even another 5xx.
  auto second_send = send(endpoint, std::move(access_token));
  auto second = co_await std::move(second_send);
  co_return second;
}

// A refused status returns before the body is read, and the answer is dropped unread.
asio::awaitable<Result<std::string>> checked_body(Endpoint endpoint, HttpAnswer answer) {
  if (auto checked = endpoint.check_status(answer.status()); !checked) co_return fail(std::move(checked).error());
  auto reading = answer.read_body();
  auto body = co_await std::move(reading);
  co_return body;
}

// Logs a decoding failure and builds its error. Both use the shown path, so a log path replaces
// the real one in the error text too.
CoreError decoding_failure(const Endpoint& endpoint, const json::ReadError& error) {
  const std::string description = describe_json_error(error);
  brivane_log::info(kTarget, "{} {} answered what does not decode: {}", method_name(endpoint.method),
                    endpoint.shown_path(), description);
  return CoreError::decoding(fmt::format("{}: {}", endpoint.shown_path(), description));
}

asio::awaitable<Result<std::string>> HttpAnswer::read_body() {
  // Moving the pointer out leaves body_ null, which is how a second call comes to give an empty
  // text.
  auto body = std::move(body_);
  // A null body also covers the default-constructed answer.
  if (!body || !body->source) co_return std::string();
  auto work = [source = std::move(body->source)] { return source->read_all(); };
  // Time spent between send() and this call counts too: if the limit was 30 s and 25 s have passed
  // since the start, 5 s remain.
  auto reading =
      detail::within_deadline<std::expected<std::string, TransportError>>(body->clock, body->deadline, std::move(work));
  auto outcome = co_await std::move(reading);
  // The outer layer is the deadline, the inner one the result of the read.
  if (!outcome) co_return fail(CoreError::transport(TransportReason::Timeout));
  if (!*outcome) co_return fail(CoreError::transport(transport_reason(outcome->error())));
  co_return std::move(**outcome);
}

}  // namespace brivane_core::net
