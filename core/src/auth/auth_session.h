// AuthSession: the tokens of the account signed in on this computer, for one client. It
// tells whether the access token is still fresh, refreshes it at the main backend when it
// is not (one refresh at a time, whoever asks), keeps the tokens in the secure store, takes
// over the session a browser sign-in produced, and ends a session on the server at
// sign-out. Shared by reference count; log lines go to "brivane_core::net::auth_session"
// and carry account ids and errors, never a token.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/src/auth/session.h"
#include "core/src/error/result.h"
#include "core/src/mothership/records.h"
#include "core/src/net/http_client.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/gate.h"
#include "core/src/secure_store/secure_store.h"

namespace brivane_core::auth {

// What ending a session on the server needs, taken out of the AuthSession at once.
struct SessionEnd {
  net::HttpClient backend;
  std::optional<Session> session;
  std::shared_ptr<SecureStore> store;
};

class AuthSession {
 public:
  // Called when the server refused to refresh the session as expired; from any runtime
  // thread. The account's hook holds the account only weakly.
  using ExpiredHook = std::function<void()>;

  // Exclusive access to the optional Session while it lives; never held across a wait.
  class Locked {
   public:
    std::optional<Session>& operator*() { return session_; }
    std::optional<Session>* operator->() { return &session_; }

   private:
    friend class AuthSession;
    Locked(std::mutex& mutex, std::optional<Session>& session) : lock_(mutex), session_(session) {}
    std::unique_lock<std::mutex> lock_;
    std::optional<Session>& session_;
  };

  // `backend` is the main backend's client (the one that follows redirects): refresh and
  // logout always go there. Freshness is judged by `clock`'s wall time (none: the system's).
  AuthSession(net::HttpClient backend, std::shared_ptr<SecureStore> store, ExpiredHook expired_hook,
              std::shared_ptr<runtime::Clock> clock = nullptr);
  AuthSession(const AuthSession&) = delete;
  AuthSession& operator=(const AuthSession&) = delete;

  std::optional<std::string> current_account() const;
  Locked lock();

  // Replaces the Session with the snapshot's account and the new tokens when the Session
  // still has the snapshot's account and refresh token; true when it did.
  bool replace_if_current(const Session& snapshot, std::string access_token, std::string refresh_token);

  // The access token, then the refresh token, into the secure store; the first failure is
  // the result (the refresh token is then not written).
  boost::asio::awaitable<Result<void>> store_tokens(std::string account_id, std::string access_token,
                                                    std::string refresh_token);

  // Takes over a sign-in's tokens (replacing any Session) and stores them; the account id.
  // A storage failure is returned with the Session adopted in memory all the same.
  boost::asio::awaitable<Result<std::string>> adopt(mothership::LoginResponse login);

  // The access token when it lasts more than the grace window plus `min_lifetime`, else the
  // outcome of refresh(). None: nobody is signed in, or the session ended on the way.
  boost::asio::awaitable<Result<std::optional<std::string>>> fresh_access_token(runtime::Clock::Duration min_lifetime);
  boost::asio::awaitable<Result<std::optional<std::string>>> access_token();

  // Refreshes the session unless another caller did since `seen_access_token` was handed
  // out (then that caller's token is the result and nothing is sent). One refresh at a
  // time; a caller that abandons the wait gives its place back.
  boost::asio::awaitable<Result<std::optional<std::string>>> refresh(std::string seen_access_token);

  // Moves the Session out: from now on nobody is signed in here.
  SessionEnd take();

  // Wipes the taken session's stored tokens (a failure is the result and the server is not
  // told), then ends it on the server; the server's answer is only logged.
  static boost::asio::awaitable<Result<void>> sign_out(SessionEnd end);

 private:
  boost::asio::awaitable<Result<std::optional<std::string>>> session_refused(const Session& snapshot);
  std::optional<Session> copy();

  net::HttpClient backend_;
  std::shared_ptr<SecureStore> store_;
  ExpiredHook expired_hook_;
  std::shared_ptr<runtime::Clock> clock_;
  mutable std::mutex mutex_;
  std::optional<Session> session_;
  runtime::OnePermitGate refresh_gate_;
};

}  // namespace brivane_core::auth
