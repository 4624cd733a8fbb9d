/*
 * Implements the request description: its builder calls, its text for logs, and the verdict on an
 * answer's status. The builder calls edit the public fields in place and return the endpoint for
 * chaining. check_status later reads the `accepted` and `statuses` lists those fields hold, and
 * turns a status into success or a CoreError.
 */
#include "core/src/net/endpoint.h"

#include <algorithm>

#include "core/log-file/src/log.h"
#include "core/src/json/writer.h"
#include "platform/check.h"

namespace brivane_core::net {

namespace {
constexpr std::string_view kTarget = "brivane_core::net::http";
}  // namespace

std::string_view method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Patch: return "PATCH";
    case HttpMethod::Delete: return "DELETE";
  }
  // Reached only with a value outside the enumerators.
  return "GET";
}

// The default 422 mapping goes in through status(), so a caller's own mapping of 422 replaces it.
Endpoint::Endpoint(HttpMethod method, std::string path)
    : method(method), path(std::move(path)), resendable(method == HttpMethod::Get) {
  status(422, DomainErrorCode::ValidationError);
}

Endpoint& Endpoint::status(std::uint32_t http_status, DomainErrorCode code) & {
  BRIVANE_CHECK(http_status >= 100 && http_status <= 999, "endpoint statuses are valid");
  // Removing before adding keeps one entry per status; check_status takes the first match, so an
  // older entry left in place would win.
  std::erase_if(statuses, [&](const StatusMapping& m) { return m.status == http_status; });
  statuses.push_back({http_status, code});
  return *this;
}

// Inside the body the object is an lvalue, so this calls the & overload and not itself. The result
// refers to the same object, so a temporary must be used or moved from before the full expression
// ends.
Endpoint&& Endpoint::status(std::uint32_t http_status, DomainErrorCode code) && {
  return std::move(status(http_status, code));
}

Endpoint& Endpoint::json(const json::Value& value) & { return json_text(json::write_compact(value)); }

Endpoint&& Endpoint::json(const json::Value& value) && { return std::move(json(value)); }

Endpoint& Endpoint::json_text(std::string text) & {
  body = JsonBody{std::move(text)};
  return *this;
}

Endpoint&& Endpoint::json_text(std::string text) && { return std::move(json_text(std::move(text))); }

std::string Endpoint::describe() const {
  std::string out = fmt::format("/{}", shown_path());
  if (!query.empty()) out += fmt::format(" ({} query parameters)", query.size());
  // Only a raw body shows its size; a JSON body adds nothing.
  if (const auto* raw = std::get_if<RawBody>(&body)) out += fmt::format(" ({} bytes)", raw->bytes.size());
  return out;
}

Result<void> Endpoint::check_status(std::uint32_t answer_status) const {
  if (answer_status >= 200 && answer_status <= 299) return {};
  // Looked up before the table, so an accepted 422 succeeds despite its default mapping.
  if (std::find(accepted.begin(), accepted.end(), answer_status) != accepted.end()) return {};
  CoreError error;
  auto mapped =
      std::find_if(statuses.begin(), statuses.end(), [&](const StatusMapping& m) { return m.status == answer_status; });
  // The table comes before the general 401 case, so an endpoint can give 401 a meaning of its own,
  // such as SessionExpired for a refresh.
  if (mapped != statuses.end()) {
    error = CoreError::domain(mapped->code, answer_status);
  } else if (answer_status == 401) {
    error = CoreError::unauthorized();
  } else {
    error = CoreError::http(answer_status);
  }
  brivane_log::debug(kTarget, "{} {} failed: {}", method_name(method), shown_path(), error);
  return fail(std::move(error));
}

}  // namespace brivane_core::net
