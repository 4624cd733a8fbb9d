// BrowserSignIn: the page of one browser sign-in attempt (authorization code with PKCE),
// opened from the welcome window. A start binds a loopback listener, makes a fresh state
// and verifier, keeps the pending request in the secure store, builds the sign-in address
// and publishes Waiting with it; the code comes back through the listener or a link of the
// app's scheme and is redeemed (Redeeming, then Entered, Expired or Failed). A request
// lives 17 minutes. "Try again" starts the page again. Log target
// "brivane_core::auth::browser_sign_in".
//
// The page's slot (internal state, closed flag, the attempt) sits behind one lock, held
// only for short checks and changes. Each attempt owns its accept loop and its expiry: a
// new start, the first matching code and the page's closing stop them, and a start that
// finds its attempt superseded when it is ready drops what it made, so the last start
// wins. The sign-in gate makes the write, the expiry and the redemption of the one stored
// request exclusive across the client's pages; it is never held across a network call.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/src/account/auth_gateway.h"
#include "core/src/account/loopback_socket.h"
#include "core/src/error/result.h"
#include "core/src/page/page_registry.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/spawn.h"

namespace brivane_core::auth {

inline constexpr std::string_view kBrowserSignInTarget = "brivane_core::auth::browser_sign_in";
// After an accept fails (too many open files, say) the loop pauses before it tries again.
inline constexpr std::chrono::milliseconds kAcceptFailurePause{100};

// The public states of a sign-in; the request's state text stays inside the page.
struct SignInWaiting {
  std::string authorize_url;
  std::int64_t until_ms = 0;
  bool operator==(const SignInWaiting&) const = default;
};
struct SignInRedeeming {
  bool operator==(const SignInRedeeming&) const = default;
};
struct SignInEntered {
  std::string account_id;
  bool operator==(const SignInEntered&) const = default;
};
struct SignInExpired {
  bool operator==(const SignInExpired&) const = default;
};
struct SignInFailed {
  CoreError error;
  bool operator==(const SignInFailed&) const = default;
};
using BrowserSignInState = std::variant<SignInWaiting, SignInRedeeming, SignInEntered, SignInExpired, SignInFailed>;

// What the page publishes: its id and, once a start has made its request, the state.
struct BrowserSignInStatus {
  PageId page_id = 0;
  std::optional<BrowserSignInState> state;
  bool operator==(const BrowserSignInStatus&) const = default;
};

// What a redemption came to, when it did not fail: the account entered, or the code
// ignored (no stored request for it, another request's, or an expired one).
struct Redeemed {
  std::string account_id;
  bool operator==(const Redeemed&) const = default;
};
struct CodeIgnored {
  bool operator==(const CodeIgnored&) const = default;
};
using RedeemOutcome = std::variant<Redeemed, CodeIgnored>;

using ListenOnLoopback = std::function<std::expected<std::unique_ptr<LoopbackListener>, std::string>()>;

// What every sign-in page of a client works with.
struct SignInContext {
  std::shared_ptr<AuthGateway> gateway;
  boost::asio::any_io_executor executor;  // where the page's tasks run
  std::shared_ptr<runtime::Clock> clock;  // the expiry, the request time, now_ms
  ListenOnLoopback listen;                // none: listen_on_loopback on the executor
};

class BrowserSignIn : public PageRecord<BrowserSignInStatus>, public std::enable_shared_from_this<BrowserSignIn> {
 public:
  static constexpr std::string_view kTypeName = "BrowserSignIn";

  // A page in Starting (published without a state); `device_name` is sent as it is.
  BrowserSignIn(PageId id, SignInContext context, std::string device_name);
  ~BrowserSignIn();

  // One attempt: the page's opening task and every restart. Does nothing when the page is
  // closed, Redeeming or Entered.
  boost::asio::awaitable<void> start();

  // True while the page is Waiting on exactly this state text.
  bool waits_on(std::string_view state) const;

  // A code for `state`: ignored unless the page waits on it; else the attempt stops, the
  // page goes Redeeming, the code is redeemed and the page takes the outcome (Entered,
  // Expired for an ignored code, Failed).
  boost::asio::awaitable<Result<RedeemOutcome>> take_code(std::string state, std::string code);

  // Serves one loopback connection: reads its request within 5 s, answers it, and hands
  // a callback's code to take_code.
  boost::asio::awaitable<void> serve_loopback_connection(std::shared_ptr<LoopbackConnection> connection);

  // The close hook: marks the page closed and stops its attempt. Cannot fail.
  void on_closed();

  // Checks the stored request against `state` and consumes it, then exchanges the code,
  // adopts the session and completes the sign-in of the account.
  static boost::asio::awaitable<Result<RedeemOutcome>> redeem_code(const SignInContext& context, std::string state,
                                                                   std::string code);

  // The code of a link: through `page` when one waits on the state, else redeemed
  // directly (no page state changes).
  static boost::asio::awaitable<Result<RedeemOutcome>> handle_link_code(const SignInContext& context,
                                                                        std::shared_ptr<BrowserSignIn> page,
                                                                        std::string state, std::string code);

 private:
  struct Starting {};
  struct Waiting {
    std::string state;
    std::string authorize_url;
    std::int64_t until_ms = 0;
  };
  struct Redeeming {};
  struct Entered {
    std::string account_id;
  };
  struct Expired {};
  struct Failed {
    CoreError error;
  };
  using Internal = std::variant<Starting, Waiting, Redeeming, Entered, Expired, Failed>;

  // One start's tasks; cancelling it stops them.
  struct Attempt {
    bool cancelled = false;
    std::optional<runtime::AbortHandle> accept_loop;
    std::optional<runtime::AbortHandle> expiry;
    void cancel();
  };

  // Under mutex_: the public form of the internal state, published when it changed and
  // the page is open.
  void publish_locked();
  // Under mutex_: whether `attempt` is still the page's current, uncancelled one.
  bool current_locked(const std::shared_ptr<Attempt>& attempt) const;
  boost::asio::awaitable<void> expire_pending(std::string state, std::int64_t expires_at_ms);

  const SignInContext context_;
  const std::string device_name_;

  mutable std::mutex mutex_;
  Internal state_ = Starting{};
  bool closed_ = false;
  std::shared_ptr<Attempt> attempt_;
};

// Reads one request head from `connection` (1024 bytes at a time, at most 8192 without a
// blank line, UTF-8 only); none when the stream ends, fails or sends what is unusable.
boost::asio::awaitable<std::optional<std::string>> read_loopback_request(LoopbackConnection& connection);

// Accepts connections until cancelled, handing each to `serve`; a failed accept is logged
// and the next one waits 100 ms on `clock`. On cancellation: Debug "Browser sign-in page
// {}: stopped listening" and the listener closed.
boost::asio::awaitable<void> accept_loopback_connections(
    LoopbackListener& listener, runtime::Clock& clock, PageId page_id,
    std::function<void(std::unique_ptr<LoopbackConnection>)> serve);

}  // namespace brivane_core::auth
