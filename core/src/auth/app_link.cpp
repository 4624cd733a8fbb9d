/*
 * Cuts a link at its first "://" and then at "?", picks the kind by the path alone, and leaves the
 * query to parse_callback_query, whose refusal turns an "auth" link into Unknown.
 */
#include "core/src/auth/app_link.h"

#include "core/src/auth/loopback_request.h"

namespace brivane_core::auth {

AppLink parse_app_link(std::string_view link) {
  const auto separator = link.find("://");
  if (separator == std::string_view::npos) return AppLinkUnknown{};
  const std::string_view rest = link.substr(separator + 3);
  const auto question = rest.find('?');
  // Without a "?" `question` is npos, and substr(0, npos) is the whole rest, so a bare "open"
  // needs no branch.
  std::string_view path = rest.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);

  if (path == "open") return AppLinkOpen{};
  if (path == "auth") {
    auto found = parse_callback_query(query);
    if (!found) return AppLinkUnknown{};
    return AppLinkSignInCode{std::move(found->state), std::move(found->code)};
  }
  return AppLinkUnknown{};
}

std::string_view link_kind_text(const AppLink& link) {
  if (std::holds_alternative<AppLinkOpen>(link)) return "open";
  if (std::holds_alternative<AppLinkSignInCode>(link)) return "a browser sign-in's code";
  return "unknown";
}

}  // namespace brivane_core::auth
