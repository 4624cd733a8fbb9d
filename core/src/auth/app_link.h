// The links of the app's own scheme ("brivane-companion://..."), as the account reads them:
// one that only brings the app to the front, and one that carries a browser sign-in's code
// when the sign-in page could not reach the loopback listener. Pure, for any text.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace brivane_core::auth {

struct AppLinkOpen {
  bool operator==(const AppLinkOpen&) const = default;
};
struct AppLinkSignInCode {
  std::string state;
  std::string code;
  bool operator==(const AppLinkSignInCode&) const = default;
};
struct AppLinkUnknown {
  bool operator==(const AppLinkUnknown&) const = default;
};
using AppLink = std::variant<AppLinkOpen, AppLinkSignInCode, AppLinkUnknown>;

// After the first "://": the path up to "?" without trailing "/"s, the query after it.
// "open" is Open; "auth" with a callback query (parse_callback_query) is SignInCode;
// anything else, or no "://", is Unknown. The scheme is not looked at; case matters.
AppLink parse_app_link(std::string_view link);

// What the log says of a link: "open", "a browser sign-in's code", "unknown".
std::string_view link_kind_text(const AppLink& link);

}  // namespace brivane_core::auth
