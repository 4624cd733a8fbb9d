/*
 * Hands out the access token of one in-memory Session, refreshing it when it runs short and
 * writing new tokens to the secure store. A request goes from access_token() through
 * fresh_access_token() to refresh(), which lets one caller at a time reach the server. The mutex
 * guards only short reads and writes of the Session, so a sign-in or sign-out can change it while
 * a refresh is under way. A refresh's answer is therefore checked against the snapshot it was
 * asked with before it changes the Session.
 */
#include "core/src/auth/auth_session.h"

#include "core/log-file/src/log.h"

namespace brivane_core::auth {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "brivane_core::net::auth_session";

using TokenResult = Result<std::optional<std::string>>;

}  // namespace

// `store` must be set, as it is used unchecked; an empty hook is allowed and is skipped when a
// session expires.
AuthSession::AuthSession(net::HttpClient backend, std::shared_ptr<SecureStore> store, ExpiredHook expired_hook,
                         std::shared_ptr<runtime::Clock> clock)
    : backend_(std::move(backend)),
      store_(std::move(store)),
      expired_hook_(std::move(expired_hook)),
      clock_(clock ? std::move(clock) : runtime::system_clock()) {}

std::optional<std::string> AuthSession::current_account() const {
  std::lock_guard lock(mutex_);
  if (!session_) return std::nullopt;
  return session_->account_id;
}

// The mutex is not recursive: a thread that still holds the Locked must not call another method
// here that locks, such as current_account().
AuthSession::Locked AuthSession::lock() { return Locked(mutex_, session_); }

std::optional<Session> AuthSession::copy() {
  std::lock_guard lock(mutex_);
  return session_;
}

bool AuthSession::replace_if_current(const Session& snapshot, std::string access_token, std::string refresh_token) {
  std::lock_guard lock(mutex_);
  // The refresh token tells two sign-ins of one account apart; the account id alone would let an
  // old refresh overwrite a newer sign-in's tokens.
  if (!session_ || session_->account_id != snapshot.account_id || session_->refresh_token != snapshot.refresh_token) {
    return false;
  }
  session_ = Session{snapshot.account_id, std::move(access_token), std::move(refresh_token)};
  return true;
}

asio::awaitable<Result<void>> AuthSession::store_tokens(std::string account_id, std::string access_token,
                                                        std::string refresh_token) {
  auto writing_access = store_->write(access_token_key(account_id), std::move(access_token));
  auto access = co_await std::move(writing_access);
  if (!access) co_return access;
  auto writing_refresh = store_->write(refresh_token_key(account_id), std::move(refresh_token));
  auto refresh = co_await std::move(writing_refresh);
  co_return refresh;
}

asio::awaitable<Result<std::string>> AuthSession::adopt(mothership::LoginResponse login) {
  brivane_log::info(kTarget, "Session of account {} adopted", login.user_id);
  {
    // The Session is set before the tokens are stored, so callers can use it during the writes;
    // the strings are copied because the writes below take them over.
    std::lock_guard lock(mutex_);
    session_ = Session{login.user_id, login.token, login.refresh_token};
  }
  auto storing = store_tokens(login.user_id, std::move(login.token), std::move(login.refresh_token));
  auto stored = co_await std::move(storing);
  if (!stored) co_return fail(std::move(stored).error());
  co_return std::move(login.user_id);
}

asio::awaitable<TokenResult> AuthSession::fresh_access_token(runtime::Clock::Duration min_lifetime) {
  auto session = copy();
  if (!session) co_return std::nullopt;
  const double lifetime = seconds_of(min_lifetime);
  if (token_is_fresh(session->access_token, now_secs(*clock_), lifetime)) co_return session->access_token;
  if (min_lifetime == runtime::Clock::Duration::zero()) {
    brivane_log::debug(kTarget, "Access token of account {} expires within the grace window", session->account_id);
  } else {
    brivane_log::debug(kTarget, "Access token of account {} does not last another {} s", session->account_id,
                       std::chrono::duration_cast<std::chrono::seconds>(min_lifetime).count());
  }
  // The stale token goes along to refresh(), which uses it to tell whether someone else has
  // already replaced it.
  auto refreshing = refresh(std::move(session->access_token));
  auto refreshed = co_await std::move(refreshing);
  co_return refreshed;
}

asio::awaitable<TokenResult> AuthSession::access_token() {
  auto asking = fresh_access_token(runtime::Clock::Duration::zero());
  auto token = co_await std::move(asking);
  co_return token;
}

asio::awaitable<TokenResult> AuthSession::refresh(std::string seen_access_token) {
  // Held until this function returns, on every path, also when its caller abandons it.
  auto acquiring = refresh_gate_.acquire();
  runtime::GatePermit permit = co_await std::move(acquiring);

  // Read again after the wait at the gate, since the Session may have changed by then. If three
  // callers come with token A and the first gets B, the other two find B here, not A, and return
  // it without a request.
  auto snapshot = copy();
  if (!snapshot) co_return std::nullopt;
  if (snapshot->access_token != seen_access_token) {
    brivane_log::debug(kTarget, "Access token of account {} was refreshed while this caller waited",
                       snapshot->account_id);
    co_return snapshot->access_token;
  }

  brivane_log::debug(kTarget, "Refreshing the session of account {}", snapshot->account_id);
  const auto endpoint = refresh_endpoint(snapshot->refresh_token);
  auto sending = backend_.send_and_decode<mothership::LoginResponse>(endpoint);
  auto answer = co_await std::move(sending);
  if (!answer) {
    // Only this error ends the session; after the others the tokens stay, and the next caller can
    // try again with the same refresh token.
    if (answer.error().is_session_expired()) {
      auto refusing = session_refused(*snapshot);
      auto refused = co_await std::move(refusing);
      co_return refused;
    }
    brivane_log::info(kTarget, "Refreshing the session of account {} failed, the session is kept: {}",
                      snapshot->account_id, answer.error());
    co_return fail(std::move(answer).error());
  }

  // The Session is replaced in memory first and stored after, so when a write fails the caller
  // gets the error while the new tokens are already in use here.
  if (replace_if_current(*snapshot, answer->token, answer->refresh_token)) {
    auto storing = store_tokens(snapshot->account_id, answer->token, answer->refresh_token);
    auto stored = co_await std::move(storing);
    if (!stored) co_return fail(std::move(stored).error());
    brivane_log::info(kTarget, "Session of account {} refreshed", snapshot->account_id);
    co_return std::move(answer->token);
  }
  brivane_log::info(kTarget, "Refreshed tokens of account {} dropped: the account left meanwhile",
                    snapshot->account_id);
  auto current = copy();
  if (!current) co_return std::nullopt;
  co_return std::move(current->access_token);
}

// The server refused the snapshot's refresh token as expired.
asio::awaitable<TokenResult> AuthSession::session_refused(const Session& snapshot) {
  // `snapshot` lives in the frame of refresh(), which waits for this call and holds the gate
  // meanwhile.
  brivane_log::info(kTarget, "The server refused to refresh the session of account {}; it has expired",
                    snapshot.account_id);
  // Whether the refused session was still the signed-in one when the answer came.
  bool was_signed_in = false;
  {
    std::lock_guard lock(mutex_);
    // A newer sign-in of the same account (another refresh token) is not what the server
    // refused: it keeps its Session, its stored tokens and its account, and its token is
    // the result. Only the refused session itself is removed.
    if (session_ && session_->account_id == snapshot.account_id) {
      // The token is copied into the result before the lock is released, and the wipe below is
      // skipped.
      if (session_->refresh_token != snapshot.refresh_token) co_return session_->access_token;
      session_.reset();
      was_signed_in = true;
    }
  }
  // Reached also when the account has left meanwhile, so that its stored tokens go too.
  auto wiping = store_->delete_prefix(session_key_prefix(snapshot.account_id));
  auto wiped = co_await std::move(wiping);
  if (!wiped) {
    brivane_log::warn(kTarget, "The expired session of account {} could not be wiped from the keychain: {}",
                      snapshot.account_id, wiped.error());
  }
  // The account leaves only for its own expired session: after a sign-out meanwhile it has
  // its own NoAccount, and another account signed in since keeps its session.
  if (was_signed_in && expired_hook_) expired_hook_();
  // The wipe's failure is returned only now, so that it cannot keep the hook from running.
  if (!wiped) co_return fail(std::move(wiped).error());
  co_return std::nullopt;
}

SessionEnd AuthSession::take() {
  std::lock_guard lock(mutex_);
  SessionEnd end{backend_, std::move(session_), store_};
  // Moving out of an optional leaves it engaged with a moved-from Session; without the reset,
  // current_account() would still report someone signed in.
  session_.reset();
  return end;
}

asio::awaitable<Result<void>> AuthSession::sign_out(SessionEnd end) {
  if (!end.session) {
    brivane_log::debug(kTarget, "Sign-out with no session to end");
    co_return Result<void>{};
  }
  const Session& session = *end.session;
  brivane_log::info(kTarget, "Signing account {} out", session.account_id);
  auto wiping = end.store->delete_prefix(session_key_prefix(session.account_id));
  auto wiped = co_await std::move(wiping);
  if (!wiped) co_return wiped;

  const auto endpoint = logout_endpoint(session.refresh_token);
  auto sending = end.backend.send_with_resend(endpoint);
  auto answer = co_await std::move(sending);
  Result<void> ended = answer ? endpoint.check_status(answer->status()) : fail(std::move(answer).error());
  if (ended) {
    brivane_log::debug(kTarget, "Session of account {} ended on the server", session.account_id);
  } else {
    brivane_log::info(kTarget, "Ending the session of account {} on the server failed: {}", session.account_id,
                      ended.error());
  }
  // The stored tokens are gone by now, so the sign-out counts as done whatever the server said.
  co_return Result<void>{};
}

}  // namespace brivane_core::auth
