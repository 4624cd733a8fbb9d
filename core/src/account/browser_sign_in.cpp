/*
 * Carries one browser sign-in from listening for the callback to the account's entry. start()
 * binds a listener, stores a pending request and, if its attempt is still the current one, spawns
 * the accept loop and the expiry and publishes Waiting. A code then arrives through
 * serve_loopback_connection or handle_link_code, take_code moves the page to Redeeming, and
 * redeem_code consumes the stored request before it exchanges the code. mutex_ guards the page's
 * state and the gateway's gate guards the stored request, so a code that reaches a page is checked
 * against both.
 */
#include "core/src/account/browser_sign_in.h"

#include <fmt/format.h>
#include <boost/system/system_error.hpp>

#include <array>

#include "core/log-file/src/log.h"
#include "core/src/auth/loopback_request.h"
#include "core/src/auth/pending_sign_in.h"
#include "core/src/auth/sign_in_request.h"
#include "core/src/runtime/time_limit.h"

namespace brivane_core::auth {

namespace asio = boost::asio;

namespace {

// Inherits the call operator of each lambda it is built from, so std::visit picks the branch by
// type. An alternative added to Internal without its own lambda in publish_locked does not
// compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// For the log: port 49152 reads "Some(49152)", and a start whose listener could not be bound reads
// "None".
std::string port_text(const std::unique_ptr<LoopbackListener>& listener) {
  return listener ? fmt::format("Some({})", listener->port()) : std::string("None");
}

}  // namespace

// --- the accept loop and one connection ---------------------------------------------------

asio::awaitable<std::optional<std::string>> read_loopback_request(LoopbackConnection& connection) {
  // Gathers the request across reads, since it may arrive in pieces; the buffer is reused each
  // round and only its first *read characters are valid.
  LoopbackHead head;
  std::array<char, kLoopbackReadStep> buffer{};
  for (;;) {
    auto reading = connection.read_some(buffer);
    auto read = co_await std::move(reading);
    // A count of 0 is the end of the stream, as TcpConnection reports eof that way and not as an
    // error. Whatever part of a head had arrived by then is dropped.
    if (!read || *read == 0) co_return std::nullopt;
    switch (head.add(std::string_view(buffer.data(), *read))) {
      // This break leaves the switch only, so the loop reads on.
      case LoopbackHead::Step::NeedMore: break;
      case LoopbackHead::Step::Complete: co_return head.text();
      case LoopbackHead::Step::Unusable: co_return std::nullopt;
    }
  }
}

// The loop has no ordinary exit: a cancellation arrives as an exception out of one of the awaits,
// is swallowed below, and leads to the log line and the listener's closing.
asio::awaitable<void> accept_loopback_connections(LoopbackListener& listener, runtime::Clock& clock, PageId page_id,
                                                  std::function<void(std::unique_ptr<LoopbackConnection>)> serve) {
  try {
    for (;;) {
      auto accepting = listener.accept();
      auto accepted = co_await std::move(accepting);
      if (!accepted) {
        brivane_log::warn(kBrowserSignInTarget, "Browser sign-in page {}: accepting a connection failed: {}", page_id,
                          accepted.error());
        // A failure that lasts (no file descriptors left) would otherwise spin.
        auto pausing = clock.sleep_for(kAcceptFailurePause);
        co_await std::move(pausing);
        continue;
      }
      // Called inline, so the next accept waits until serve returns. The one start() passes only
      // spawns a task, which lets several connections be served at once.
      serve(std::move(*accepted));
    }
  } catch (...) {
    // Cancellation is how the loop ends; anything else is a broken invariant.
    if (!runtime::is_cancellation(std::current_exception())) throw;
  }
  brivane_log::debug(kBrowserSignInTarget, "Browser sign-in page {}: stopped listening", page_id);
  listener.close();
}

asio::awaitable<void> BrowserSignIn::serve_loopback_connection(std::shared_ptr<LoopbackConnection> connection) {
  const std::string& origin = context_.gateway->origin();
  auto reading = runtime::with_time_limit(*context_.clock, kLoopbackRequestTime, read_loopback_request(*connection));
  auto text = co_await std::move(reading);
  // The outer check covers the time limit, the inner one a stream that ended, failed or sent
  // something unusable. Neither case gets an answer.
  if (!text || !*text) {
    brivane_log::debug(kBrowserSignInTarget, "Browser sign-in page {}: a connection sent no request", id());
    connection->close();
    co_return;
  }

  const LoopbackRequest request = parse_loopback_request(**text, origin);
  if (const auto* refused = std::get_if<LoopbackRefused>(&request)) {
    brivane_log::info(kBrowserSignInTarget, "Browser sign-in page {}: refused a loopback request: {}", id(),
                      refused->reason);
  }
  // The answer goes out before the code is redeemed, so the browser does not wait for the gateway.
  const std::string answer = loopback_answer(request, origin);
  auto writing = connection->write_all(answer);
  auto written = co_await std::move(writing);
  // A failed write is only logged; a callback that was already parsed still has its code taken
  // below.
  if (!written) {
    brivane_log::debug(kBrowserSignInTarget, "Browser sign-in page {}: answering the pages failed: {}", id(),
                       written.error());
  }

  const auto* callback = std::get_if<LoopbackCallback>(&request);
  if (!callback) {
    connection->close();
    co_return;
  }
  brivane_log::info(kBrowserSignInTarget, "Browser sign-in page {}: the code came by the loopback address", id());
  // take_code cancels the attempt and with it the accept loop. This connection's task is not among
  // the handles an Attempt keeps, so that cancel does not abort it halfway through the redemption.
  // The outcome is not needed here because the page's state carries it.
  auto taking = take_code(callback->state, callback->code);
  co_await std::move(taking);
  connection->close();
}

// --- the page -------------------------------------------------------------------------------

void BrowserSignIn::Attempt::cancel() {
  // A start that is still making its request has no handles yet, so for it only this flag is set,
  // and current_locked turns it away once the request is ready.
  cancelled = true;
  if (accept_loop) accept_loop->abort();
  if (expiry) expiry->abort();
}

BrowserSignIn::BrowserSignIn(PageId id, SignInContext context, std::string device_name)
    : PageRecord(id, BrowserSignInStatus{id, std::nullopt}),
      context_(std::move(context)),
      device_name_(std::move(device_name)) {}

BrowserSignIn::~BrowserSignIn() {
  if (attempt_) attempt_->cancel();
}

void BrowserSignIn::publish_locked() {
  // A redemption begun before the page closed still sets state_ when it ends; this check keeps
  // that change from being published.
  if (closed_) return;
  // Starting maps to no state, so trying again after Failed or Expired clears the old result until
  // the new attempt reaches Waiting or Failed.
  const auto to_public = Overloaded{
      [](const Starting&) -> std::optional<BrowserSignInState> { return std::nullopt; },
      [](const Waiting& waiting) -> std::optional<BrowserSignInState> {
        return SignInWaiting{waiting.authorize_url, waiting.until_ms};
      },
      [](const Redeeming&) -> std::optional<BrowserSignInState> { return SignInRedeeming{}; },
      [](const Entered& entered) -> std::optional<BrowserSignInState> { return SignInEntered{entered.account_id}; },
      [](const Expired&) -> std::optional<BrowserSignInState> { return SignInExpired{}; },
      [](const Failed& failed) -> std::optional<BrowserSignInState> { return SignInFailed{failed.error}; },
  };
  publish(BrowserSignInStatus{id(), std::visit(to_public, state_)});
}

// Identity of the pointer decides: a later start() puts its own object into attempt_, so an older
// start still in progress compares unequal.
bool BrowserSignIn::current_locked(const std::shared_ptr<Attempt>& attempt) const {
  return !closed_ && attempt_ == attempt && !attempt->cancelled;
}

// The answer may be out of date as soon as the lock is released, which is why take_code compares
// the state again under the lock before it acts.
bool BrowserSignIn::waits_on(std::string_view state) const {
  std::lock_guard lock(mutex_);
  const auto* waiting = std::get_if<Waiting>(&state_);
  return waiting && waiting->state == state;
}

void BrowserSignIn::on_closed() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // The accept loop and the expiry hold the page by shared_ptr, so stopping them here lets a
  // closed page go before its request's time is up.
  if (attempt_) attempt_->cancel();
}

asio::awaitable<void> BrowserSignIn::start() {
  auto attempt = std::make_shared<Attempt>();
  {
    std::lock_guard lock(mutex_);
    // A restart must not disturb a redemption under way or an account already entered. From
    // Starting, Waiting, Expired and Failed it goes ahead.
    if (closed_ || std::holds_alternative<Redeeming>(state_) || std::holds_alternative<Entered>(state_)) co_return;
    // Cancelling the old attempt and installing the new one under one lock leaves no moment in
    // which two attempts count as current.
    if (attempt_) attempt_->cancel();
    attempt_ = attempt;
    state_ = Starting{};
    publish_locked();
  }

  std::unique_ptr<LoopbackListener> listener;
  auto bound = context_.listen ? context_.listen() : listen_on_loopback(context_.executor);
  // A failed bind does not fail the attempt: the address is then built without a port, and the
  // code can still come by a link of the app's scheme.
  if (bound) {
    listener = std::move(*bound);
  } else {
    brivane_log::warn(kBrowserSignInTarget, "Browser sign-in page {}: listening on the loopback address failed: {}",
                      id(), bound.error());
  }

  // Steps that may fail; the error then fails the attempt.
  auto make_request = [&]() -> asio::awaitable<Result<Waiting>> {
    const AuthGateway& gateway = *context_.gateway;
    if (gateway.sign_in_client_id().empty()) {
      co_return fail(CoreError::invalid_request("this app does not sign in through the browser"));
    }
    PendingSignIn pending{random_token(), random_token(), now_ms(*context_.clock) + kSignInLifetimeMs};
    // Only this challenge goes into the address. The verifier it is derived from stays in the
    // stored request until redeem_code passes it to the gateway.
    const std::string challenge = code_challenge(pending.verifier);
    {
      // All pages share one key, so this write takes the place of an earlier request, whose code
      // redeem_code will then ignore for its different state. The permit ends with this block.
      auto acquiring = context_.gateway->gate().acquire();
      auto permit = co_await std::move(acquiring);
      auto writing = gateway.store()->write(std::string(kPendingSignInKey), encode_pending_sign_in(pending));
      auto written = co_await std::move(writing);
      if (!written) co_return fail(std::move(written).error());
    }
    std::optional<std::uint16_t> port;
    if (listener) port = listener->port();
    auto url = authorize_url(gateway.mothership_url(),
                             AuthorizeQuery{gateway.sign_in_client_id(), pending.state, challenge, device_name_, port});
    if (!url) co_return fail(std::move(url).error());
    co_return Waiting{std::move(pending.state), std::move(*url), pending.expires_at_ms};
  };
  // The coroutine reaches its captures through the lambda object, so make_request has to stay a
  // named local that outlives the await.
  auto making = make_request();
  auto made = co_await std::move(making);

  // No await follows, so the lock covers the check, the spawning and the publishing as one step. A
  // connection or an expiry that comes at once blocks on mutex_ until Waiting is in place.
  std::lock_guard lock(mutex_);
  // By now state_ belongs to a newer attempt or the page is closed, so only the listener made here
  // is given up and nothing is published.
  if (!current_locked(attempt)) {
    if (listener) listener->close();
    co_return;
  }
  if (!made) {
    brivane_log::warn(kBrowserSignInTarget, "Browser sign-in page {}: making the request failed: {}", id(),
                      made.error());
    state_ = Failed{std::move(made).error()};
    publish_locked();
    if (listener) listener->close();
    co_return;
  }

  brivane_log::info(kBrowserSignInTarget, "Browser sign-in page {}: waiting for the code (port {}) until {}", id(),
                    port_text(listener), made->until_ms);
  auto self = shared_from_this();
  if (listener) {
    attempt->accept_loop = runtime::spawn(
        context_.executor,
        [self, listener = std::shared_ptr<LoopbackListener>(std::move(listener))]() -> asio::awaitable<void> {
          // The callback holds the page weakly and locks it for each connection; the closure it
          // spawns then shares ownership of both page and connection, since
          // serve_loopback_connection has only a plain this pointer.
          const std::weak_ptr<BrowserSignIn> weak = self;
          const auto serve = [weak](std::unique_ptr<LoopbackConnection> connection) {
            auto page = weak.lock();
            if (!page) return;
            runtime::spawn(page->context_.executor,
                           [page, connection = std::shared_ptr<LoopbackConnection>(std::move(connection))]() {
                             return page->serve_loopback_connection(connection);
                           });
          };
          // The loop takes listener and clock by reference; both stay valid because this closure
          // owns the listener and, through self, the page's context.
          auto accepting = accept_loopback_connections(*listener, *self->context_.clock, self->id(), serve);
          co_await std::move(accepting);
        });
  }
  // Has to come before state_ takes *made, because the closure copies the state text and the
  // deadline out of it.
  attempt->expiry =
      runtime::spawn(context_.executor, [self, state = made->state, until = made->until_ms]() -> asio::awaitable<void> {
        auto expiring = self->expire_pending(state, until);
        co_await std::move(expiring);
      });
  state_ = std::move(*made);
  publish_locked();
}

asio::awaitable<void> BrowserSignIn::expire_pending(std::string state, std::int64_t expires_at_ms) {
  // Taken when the task runs, so time already spent counts: a deadline 1000 ms ahead sleeps 1000
  // ms, while one 5 ms in the past gives -5 and sleeps 0.
  const std::int64_t wait_ms = expires_at_ms - now_ms(*context_.clock);
  auto sleeping = context_.clock->sleep_for(std::chrono::milliseconds(wait_ms < 1 ? 0 : wait_ms));
  co_await std::move(sleeping);

  {
    std::lock_guard lock(mutex_);
    const auto* waiting = std::get_if<Waiting>(&state_);
    // The state text names the request this timer belongs to. A page that has gone on to a
    // redemption or a newer request is left as it is.
    if (!waiting || waiting->state != state) co_return;
    brivane_log::info(kBrowserSignInTarget, "Browser sign-in page {}: the request expired", id());
    if (attempt_) attempt_->cancel();
    state_ = Expired{};
    publish_locked();
  }

  const AuthGateway& gateway = *context_.gateway;
  auto acquiring = context_.gateway->gate().acquire();
  auto permit = co_await std::move(acquiring);
  auto reading = gateway.store()->read(std::string(kPendingSignInKey));
  auto stored = co_await std::move(reading);
  if (!stored) {
    brivane_log::warn(kBrowserSignInTarget, "Browser sign-in: reading the waiting request failed: {}", stored.error());
    co_return;
  }
  if (!*stored) co_return;
  auto pending = read_pending_sign_in(**stored);
  if (!pending || pending->state != state) co_return;
  auto deleting = gateway.store()->delete_key(std::string(kPendingSignInKey));
  auto deleted = co_await std::move(deleting);
  if (!deleted) {
    brivane_log::warn(kBrowserSignInTarget, "Browser sign-in: forgetting the expired request failed: {}",
                      deleted.error());
  }
}

// --- the code ---------------------------------------------------------------------------------

asio::awaitable<Result<RedeemOutcome>> BrowserSignIn::take_code(std::string state, std::string code) {
  {
    std::lock_guard lock(mutex_);
    const auto* waiting = std::get_if<Waiting>(&state_);
    // The check and the move to Redeeming share one hold of the lock. If the same code comes both
    // by the listener and by a link, the first to get here goes on and the second no longer finds
    // Waiting and gets CodeIgnored.
    if (!waiting || waiting->state != state) {
      brivane_log::debug(kBrowserSignInTarget, "Browser sign-in page {}: a code came for no request it waits on", id());
      co_return CodeIgnored{};
    }
    if (attempt_) attempt_->cancel();
    state_ = Redeeming{};
    publish_locked();
  }

  auto redeeming = redeem_code(context_, std::move(state), std::move(code));
  auto outcome = co_await std::move(redeeming);

  // No check for a newer attempt is needed: start() returns early on Redeeming and expire_pending
  // acts only on Waiting, so nothing else has replaced state_ during the redemption.
  std::lock_guard lock(mutex_);
  if (!outcome) {
    // Copied, not moved, because outcome still goes back to the caller.
    state_ = Failed{outcome.error()};
  } else if (const auto* entered = std::get_if<Redeemed>(&*outcome)) {
    state_ = Entered{entered->account_id};
  } else {
    // The page was waiting but the store had no matching, unexpired request, for instance because
    // another page's start had overwritten it. The user sees that as Expired.
    state_ = Expired{};
  }
  publish_locked();
  co_return outcome;
}

// context is held by reference across the awaits, so the caller keeps it alive: take_code passes
// the page's own, and the task in AuthService::handle_link passes its captured copy.
asio::awaitable<Result<RedeemOutcome>> BrowserSignIn::redeem_code(const SignInContext& context, std::string state,
                                                                  std::string code) {
  const std::shared_ptr<AuthGateway> gateway = context.gateway;
  PendingSignIn pending;
  {
    auto acquiring = gateway->gate().acquire();
    auto permit = co_await std::move(acquiring);
    auto reading = gateway->store()->read(std::string(kPendingSignInKey));
    auto stored = co_await std::move(reading);
    if (!stored) co_return fail(std::move(stored).error());
    if (!*stored) {
      brivane_log::info(kBrowserSignInTarget, "Browser sign-in: a code came with no request waiting for one");
      co_return CodeIgnored{};
    }
    auto decoded = read_pending_sign_in(**stored);
    if (!decoded) co_return fail(std::move(decoded).error());
    // A mismatch leaves the stored request in place, so the code that belongs to it can still be
    // redeemed.
    if (decoded->state != state) {
      brivane_log::info(kBrowserSignInTarget, "Browser sign-in: a code came for another request than the one waiting");
      co_return CodeIgnored{};
    }
    // Deleted before the exchange, so a code that arrives twice finds nothing stored the second
    // time. If the deletion fails, the code is not exchanged at all.
    auto deleting = gateway->store()->delete_key(std::string(kPendingSignInKey));
    auto deleted = co_await std::move(deleting);
    if (!deleted) co_return fail(std::move(deleted).error());
    // The deadline itself still counts: with expires_at_ms at 5000, a code at 5000 is redeemed and
    // one at 5001 is ignored. Either way the request is already gone from the store.
    if (now_ms(*context.clock) > decoded->expires_at_ms) {
      brivane_log::info(kBrowserSignInTarget, "Browser sign-in: a code came after its request expired");
      co_return CodeIgnored{};
    }
    // Moved out because the verifier is needed after this block, whose end releases the permit
    // before the exchange begins.
    pending = std::move(*decoded);
  }
  brivane_log::info(kBrowserSignInTarget, "Browser sign-in: redeeming the code the pages handed back");

  // Each step feeds the next: the exchange gives a login, adopting it gives the account id, and
  // that id completes the sign-in. The first failure ends the chain and becomes the result.
  auto completing = [&]() -> asio::awaitable<Result<std::string>> {
    auto exchanging = gateway->redeem_code(code, pending.verifier);
    auto login = co_await std::move(exchanging);
    if (!login) co_return fail(std::move(login).error());
    auto adopting = gateway->identified_api().auth_session->adopt(std::move(*login));
    auto adopted = co_await std::move(adopting);
    if (!adopted) co_return fail(std::move(adopted).error());
    auto signing_in = gateway->account()->complete_sign_in(*adopted);
    auto signed_in = co_await std::move(signing_in);
    if (!signed_in) co_return fail(std::move(signed_in).error());
    co_return std::move(*adopted);
  };
  auto running = completing();
  auto account_id = co_await std::move(running);
  if (!account_id) {
    brivane_log::warn(kBrowserSignInTarget, "Browser sign-in: redeeming the code failed: {}", account_id.error());
    co_return fail(std::move(account_id).error());
  }
  brivane_log::info(kBrowserSignInTarget, "Browser sign-in: account {} entered", *account_id);
  co_return Redeemed{std::move(*account_id)};
}

asio::awaitable<Result<RedeemOutcome>> BrowserSignIn::handle_link_code(const SignInContext& context,
                                                                       std::shared_ptr<BrowserSignIn> page,
                                                                       std::string state, std::string code) {
  // If the page stopped waiting since it was chosen, take_code answers CodeIgnored, and the direct
  // redemption below is not tried as a second way.
  if (page) {
    auto taking = page->take_code(std::move(state), std::move(code));
    auto taken = co_await std::move(taking);
    co_return taken;
  }
  auto redeeming = redeem_code(context, std::move(state), std::move(code));
  auto redeemed = co_await std::move(redeeming);
  co_return redeemed;
}

}  // namespace brivane_core::auth
