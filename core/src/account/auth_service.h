// AuthService: the entry operations of the browser sign-in for one client: opening a
// sign-in page, starting it again ("Try again"), and the links of the app's scheme, whose
// sign-in codes end in the same redemption as the loopback listener's. Log target
// "brivane_core::auth::service".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <variant>

#include "core/src/account/browser_sign_in.h"
#include "core/src/error/result.h"
#include "core/src/page/page_registry.h"

namespace brivane_core::auth {

inline constexpr std::string_view kAuthServiceTarget = "brivane_core::auth::service";

// What a link came to: it only brings the app to the front; its code signed an account in;
// or it is not one of the app's links, or its code matched no stored, unexpired request.
struct LinkOpened {
  bool operator==(const LinkOpened&) const = default;
};
struct LinkEntered {
  std::string account_id;
  bool operator==(const LinkEntered&) const = default;
};
struct LinkIgnored {
  bool operator==(const LinkIgnored&) const = default;
};
using LinkOutcome = std::variant<LinkOpened, LinkEntered, LinkIgnored>;

class AuthService {
 public:
  // `pages` outlives the service (both belong to the client).
  AuthService(SignInContext context, PageRegistry<BrowserSignIn>& pages)
      : context_(std::move(context)), pages_(pages) {}

  // Opens a sign-in page and starts it as a task; the page lives as long as the returned
  // stream. The device name is `device_name`, or (when empty) this computer's name, or
  // "Linux"; a name that is not 1 to 64 UTF-16 units once trimmed is InvalidRequest "a
  // device's name for signing in has 1 to 64 characters" and opens no page.
  Result<PageStateStream<BrowserSignIn>> start_browser_sign_in(std::string_view device_name);

  // "Try again": starts the open page `id` again; its status once that start has run.
  boost::asio::awaitable<Result<BrowserSignInStatus>> restart_browser_sign_in(PageId id);

  // Reads a link of the app's scheme and acts on it; logs its kind, never the link.
  boost::asio::awaitable<Result<LinkOutcome>> handle_link(std::string link);

  const SignInContext& context() const { return context_; }

 private:
  SignInContext context_;
  PageRegistry<BrowserSignIn>& pages_;
};

}  // namespace brivane_core::auth
