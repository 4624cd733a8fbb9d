// Endpoint: the description of one request to a service, built by the code that owns the
// request, lent to the HTTP client for the send (and for the one resend), then dropped.
//
//   auto endpoint = Endpoint(HttpMethod::Delete, "profile/me/deletion")
//                       .status(409, DomainErrorCode::AccountDeletionFinal);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/src/error/result.h"
#include "core/src/json/value_fwd.h"
#include "core/src/net/http_header.h"

namespace brivane_core::net {

enum class HttpMethod { Get, Post, Put, Patch, Delete };

// "GET", "POST", "PUT", "PATCH", "DELETE".
std::string_view method_name(HttpMethod method);

// A body that is sent as compact JSON text with Content-Type "application/json".
struct JsonBody {
  std::string text;
  bool operator==(const JsonBody&) const = default;
};
// Bytes sent with their own content type.
struct RawBody {
  std::string bytes;
  std::string content_type;
  bool operator==(const RawBody&) const = default;
};
using RequestBody = std::variant<std::monostate, JsonBody, RawBody>;

struct StatusMapping {
  std::uint32_t status = 0;
  DomainErrorCode code = DomainErrorCode::Unspecified;
  bool operator==(const StatusMapping&) const = default;
};

class Endpoint {
 public:
  // No query, no extra headers, Accept "application/json", no own bearer token, no body, the
  // status table [422 -> ValidationError], nothing accepted beyond 200-299, no log path, and
  // resendable exactly when the method is GET.
  Endpoint(HttpMethod method, std::string path);

  // Maps `http_status` (100..999, else a programming error that ends the process) to `code`;
  // an earlier mapping of the same status is removed first, so the later one wins.
  Endpoint& status(std::uint32_t http_status, DomainErrorCode code) &;
  Endpoint&& status(std::uint32_t http_status, DomainErrorCode code) &&;

  // Sets a JSON body, written as compact JSON text with its keys in insertion order,
  // replacing any body set before.
  Endpoint& json(const json::Value& value) &;
  Endpoint&& json(const json::Value& value) &&;
  // The same for a record that was already written as compact JSON (json::to_text).
  Endpoint& json_text(std::string text) &;
  Endpoint&& json_text(std::string text) &&;

  // The path that log lines and decode errors show: `log_path` when set, else `path`.
  std::string_view shown_path() const { return log_path ? std::string_view(*log_path) : std::string_view(path); }

  // "/" and the shown path; " ({} query parameters)" when there is a query; " ({} bytes)" for
  // a raw body. Query values, header values, tokens and bodies never appear in it.
  std::string describe() const;

  // 200-299 and `accepted`: success; a status in the table: Domain with its code; 401:
  // Unauthorized; anything else: Http. Failures are logged at Debug.
  Result<void> check_status(std::uint32_t answer_status) const;

  HttpMethod method;
  // Relative to the base URL, without a leading "/"; outside values escaped with
  // percent_encode_segment by the builder.
  std::string path;
  // Complete query items in their final escaped form; the layer escapes nothing.
  std::vector<std::string> query;
  // Sent after the standard headers, in this order.
  std::vector<HttpHeader> headers;
  std::string accept = "application/json";
  // A token this request must carry instead of the caller's access token.
  std::optional<std::string> bearer;
  RequestBody body;
  std::vector<StatusMapping> statuses;
  std::vector<std::uint32_t> accepted;
  bool resendable = false;
  std::optional<std::string> log_path;
};

}  // namespace brivane_core::net
