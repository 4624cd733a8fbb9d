// The auth session against the loopback stand-in over TLS, with a real secure store.
#include "core/src/auth/auth_session.h"

#include <gtest/gtest.h>

#include "core/src/auth/auth_test_fixture.h"

namespace brivane_core::auth {
namespace {

namespace asio = boost::asio;
using brivane_log::Level;
using brivane_standin::Action;
using brivane_standin::Hold;
using namespace std::chrono_literals;
using testing::kFresh;
using testing::kStale;

class AuthSessionTest : public testing::AuthFixture {
 protected:
  Result<std::optional<std::string>> access_token() { return run(session->access_token()); }
  std::future<Result<std::optional<std::string>>> start_access_token() {
    return net::testing::start(runtime, session->access_token());
  }
  // A refresh on its way: the caller's stale token sent, the answer held at the server.
  std::future<Result<std::optional<std::string>>> refresh_held(const Hold& hold) {
    // Scripted before the call starts, or the request could be answered before the hold is in
    // place.
    standin.script("POST", "refresh", Action::hold(hold));
    auto refreshing = start_access_token();
    // From here refresh() has its snapshot and waits for the server, so a change to the Session is
    // one it did not see.
    EXPECT_TRUE(hold.wait_until_waiting(1));
    return refreshing;
  }

  static std::string get(std::future<Result<std::optional<std::string>>>& future) {
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    auto token = future.get();
    EXPECT_TRUE(token) << token.error().to_string();
    // A missing token becomes "(none)" so that tests can compare plain strings; an error has
    // already failed the test above.
    return token && *token ? **token : std::string("(none)");
  }
};

TEST_F(AuthSessionTest, AFreshTokenIsHandedOutWithoutARequest) {
  auto tokens = signed_in("42", kFresh);
  EXPECT_EQ(access_token().value(), tokens.access_token);
  EXPECT_EQ(session->current_account(), "42");
  EXPECT_EQ(standin.requests().size(), 0u);
}

// Both calls return before the first log line: access_token() finds no Session, and refresh()
// finds none once it is through the gate.
TEST_F(AuthSessionTest, NobodySignedInMeansNoToken) {
  EXPECT_EQ(access_token().value(), std::nullopt);
  EXPECT_EQ(run(session->refresh("whatever")).value(), std::nullopt);
  EXPECT_EQ(standin.requests().size(), 0u);
  EXPECT_TRUE(logs->records().empty());
}

TEST_F(AuthSessionTest, AStaleTokenIsRefreshedAndTheNewPairStored) {
  auto tokens = signed_in("42", kStale);
  auto token = access_token();
  ASSERT_TRUE(token && *token);
  EXPECT_NE(**token, tokens.access_token);
  auto refreshes = standin.requests_to("POST", "refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].bearer(), tokens.refresh_token);
  // The Locked is a temporary and frees the mutex at the end of this line; kept in a variable it
  // would block the calls further down.
  const auto now = session->lock()->value();
  EXPECT_EQ(now.access_token, **token);
  EXPECT_NE(now.refresh_token, tokens.refresh_token);  // the stand-in rotates refresh tokens
  EXPECT_EQ(stored("auth.42.accessToken"), now.access_token);
  EXPECT_EQ(stored("auth.42.refreshToken"), now.refresh_token);
  EXPECT_TRUE(logs->has(Level::Debug, "Access token of account 42 expires within the grace window"));
  EXPECT_TRUE(logs->has(Level::Debug, "Refreshing the session of account 42"));
  EXPECT_TRUE(logs->has(Level::Info, "Session of account 42 refreshed"));

  // A minimum lifetime beyond what the new token lasts refreshes again, and says so.
  auto longer = run(session->fresh_access_token(std::chrono::hours(3)));
  ASSERT_TRUE(longer);
  // Three hours are 3 * 3600 = 10800 s. A minimum other than zero picks the second wording of the
  // log line, and the refreshed token is returned without being measured against it.
  EXPECT_TRUE(logs->has(Level::Debug, "Access token of account 42 does not last another 10800 s"));
  EXPECT_EQ(standin.count("POST", "refresh"), 2u);
}

TEST_F(AuthSessionTest, CallersHoldingTheSameStaleTokenShareOneRefresh) {
  signed_in("42", kStale);
  Hold hold;
  standin.script("POST", "refresh", Action::hold(hold));
  auto first = start_access_token();
  auto second = start_access_token();
  auto third = start_access_token();
  // Just one of the three gets as far as the server; the others wait at the gate inside refresh().
  ASSERT_TRUE(hold.wait_until_waiting(1));
  // Each caller logs this line right before it calls refresh(), so three of them mean that all
  // have seen the stale token. Released sooner, a late caller could find the new token in the
  // Session and never reach the comparison under test.
  ASSERT_TRUE(net::testing::eventually([&] {
    auto records = logs->records();
    return std::count_if(records.begin(), records.end(), [](const auto& r) {
             return r.message == "Access token of account 42 expires within the grace window";
           }) == 3;
  }));
  hold.release();
  const auto token = get(first);
  EXPECT_EQ(get(second), token);
  EXPECT_EQ(get(third), token);
  EXPECT_EQ(standin.count("POST", "refresh"), 1u);
  EXPECT_TRUE(logs->has(Level::Debug, "Access token of account 42 was refreshed while this caller waited"));
}

// Sends the refresh request without the AuthSession, to pin the mapping its refresh() relies on: a
// 401 from this endpoint reads as an expired session.
TEST_F(AuthSessionTest, TheServersRefusalOfARefreshIsSessionExpired) {
  const auto endpoint = refresh_endpoint("not-a-refresh-token");
  auto refused = run(backend->send_and_decode<mothership::LoginResponse>(endpoint));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::domain(DomainErrorCode::SessionExpired, 401));
  EXPECT_TRUE(refused.error().is_session_expired());
}

TEST_F(AuthSessionTest, ARefusedRefreshEndsTheSessionWipesItAndTellsTheAccount) {
  auto tokens = signed_in("42", kStale);
  // This makes 7 the current Session, so the next line puts 42 back; the store then holds keys of
  // both accounts.
  signed_in("7", kFresh);  // another account's stored keys stay
  (*session->lock()) = Session{"42", tokens.access_token, tokens.refresh_token};
  standin.mothership().end_session(tokens.refresh_token);
  EXPECT_EQ(access_token().value(), std::nullopt);
  EXPECT_EQ(session->current_account(), std::nullopt);
  EXPECT_EQ(stored("auth.42.accessToken"), std::nullopt);
  EXPECT_EQ(stored("auth.42.refreshToken"), std::nullopt);
  EXPECT_TRUE(stored("auth.7.accessToken"));
  EXPECT_EQ(hook_calls, 1);
  EXPECT_TRUE(logs->has(Level::Info, "The server refused to refresh the session of account 42; it has expired"));
}

TEST_F(AuthSessionTest, AWipeThatFailsIsTheResultAfterTheWarningAndTheHook) {
  auto tokens = signed_in("42", kStale);
  standin.mothership().end_session(tokens.refresh_token);
  refuse_deletes();
  auto token = access_token();
  // The Session is dropped and the hook called although the wipe failed; the caller gets the
  // storage error instead of the none that a successful wipe gives.
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().as<StorageFailure>());
  EXPECT_EQ(session->current_account(), std::nullopt);
  EXPECT_EQ(hook_calls, 1);
  EXPECT_TRUE(logs->has(Level::Warn, fmt::format("The expired session of account 42 could not be wiped from the "
                                                 "keychain: {}",
                                                 token.error())));
}

TEST_F(AuthSessionTest, AnyOtherFailureKeepsTheSession) {
  auto tokens = signed_in("42", kStale);
  const Session before{"42", tokens.access_token, tokens.refresh_token};
  // The scripted answers are used in order, one per round: a status, a dropped connection, and a
  // body without the refresh token.
  standin.script("POST", "refresh", Action::reply(500));
  standin.script("POST", "refresh", Action::close_before_status());
  standin.script("POST", "refresh", Action::reply(200, R"({"user_id":"42","token":"t"})"));
  // Column 28 is the closing brace of {"user_id":"42","token":"t"}, where the missing field is
  // noticed.
  const CoreError expected[] = {CoreError::http(500), CoreError::transport(TransportReason::Other),
                                CoreError::decoding("refresh: missing field `refresh_token` at line 1 column 28")};
  for (const auto& error : expected) {
    // The Session keeps its stale token after each failure, so every round sends a new request.
    auto token = access_token();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), error) << token.error().to_string();
    EXPECT_EQ(session->lock()->value(), before);
    EXPECT_EQ(stored("auth.42.refreshToken"), tokens.refresh_token);
    EXPECT_TRUE(logs->has(Level::Info, fmt::format("Refreshing the session of account 42 failed, the session is "
                                                   "kept: {}",
                                                   error)));
  }
  EXPECT_EQ(standin.count("POST", "refresh"), 3u);  // a failed refresh is never sent twice here
  EXPECT_EQ(hook_calls, 0);
}

TEST_F(AuthSessionTest, TokensOfARefreshThatLostItsSessionAreDropped) {
  auto tokens = signed_in("42", kStale);
  Hold hold;
  auto refreshing = refresh_held(hold);
  // Leaves no Session for the answer to replace; the stored tokens stay, since take() changes
  // memory only.
  auto end = session->take();
  EXPECT_EQ(end.session->refresh_token, tokens.refresh_token);
  hold.release();
  EXPECT_EQ(get(refreshing), "(none)");
  EXPECT_EQ(session->current_account(), std::nullopt);
  EXPECT_TRUE(logs->has(Level::Info, "Refreshed tokens of account 42 dropped: the account left meanwhile"));
  EXPECT_EQ(stored("auth.42.refreshToken"), tokens.refresh_token);  // only the sign-out wipes them
}

TEST_F(AuthSessionTest, ANewSignInDuringARefreshWins) {
  signed_in("42", kStale);
  Hold hold;
  auto refreshing = refresh_held(hold);
  auto newer = standin.mothership().sign_in("42", kFresh);
  // adopt() does not pass the refresh gate, so it finishes while the refresh is held. The answer
  // then meets account 42 with another refresh token, and its tokens are dropped.
  ASSERT_TRUE(run(session->adopt({"42", newer.access_token, newer.refresh_token})));
  hold.release();
  EXPECT_EQ(get(refreshing), newer.access_token);
  EXPECT_EQ(session->lock()->value(), (Session{"42", newer.access_token, newer.refresh_token}));
  EXPECT_EQ(stored("auth.42.refreshToken"), newer.refresh_token);
}

// A refusal of the old refresh token that arrives after a new sign-in of the same account
// must not end the new session.
TEST_F(AuthSessionTest, ALateRefusalOfAnOldTokenLeavesANewerSessionAlone) {
  auto old = signed_in("42", kStale);
  Hold hold;
  auto refreshing = refresh_held(hold);
  auto newer = standin.mothership().sign_in("42", kFresh);
  ASSERT_TRUE(run(session->adopt({"42", newer.access_token, newer.refresh_token})));
  // Ended while its request is held, so that the answer on release is a refusal.
  standin.mothership().end_session(old.refresh_token);
  hold.release();
  EXPECT_EQ(get(refreshing), newer.access_token);
  EXPECT_EQ(session->lock()->value(), (Session{"42", newer.access_token, newer.refresh_token}));
  // The keys carry only the account id, so a wipe for the old session would have taken these too.
  EXPECT_EQ(stored("auth.42.accessToken"), newer.access_token);
  EXPECT_EQ(stored("auth.42.refreshToken"), newer.refresh_token);
  EXPECT_EQ(hook_calls, 0);
}

// Account 42 signs out while its refresh is on its way and account 7 signs in; the refusal
// of 42's refresh that comes then ends nothing of 7's and tells the account nothing.
TEST_F(AuthSessionTest, ARefusalForAnAccountThatLeftMeanwhileLeavesTheSignedInOneAlone) {
  auto old = signed_in("42", kStale);
  Hold hold;
  auto refreshing = refresh_held(hold);
  // `end` is never passed to sign_out(), so 42's stored tokens are still there when the refusal
  // comes.
  auto end = session->take();
  auto other = standin.mothership().sign_in("7", kFresh);
  ASSERT_TRUE(run(session->adopt({"7", other.access_token, other.refresh_token})));
  standin.mothership().end_session(old.refresh_token);
  hold.release();
  // Not read through get(), which would turn an error and a missing token into the same text.
  ASSERT_EQ(refreshing.wait_for(10s), std::future_status::ready);
  auto refused = refreshing.get();
  ASSERT_TRUE(refused) << refused.error().to_string();
  EXPECT_EQ(*refused, std::nullopt);
  EXPECT_EQ(hook_calls, 0);
  EXPECT_EQ(session->lock()->value(), (Session{"7", other.access_token, other.refresh_token}));
  EXPECT_EQ(stored("auth.7.refreshToken"), other.refresh_token);
  // Wiped by session_refused(), which clears the refused account's keys even when another account
  // is signed in.
  EXPECT_EQ(stored("auth.42.refreshToken"), std::nullopt);

  // Nobody signed in after the sign-out: the refusal does not call the hook either.
  auto again = signed_in("42", kStale);
  Hold second;
  auto refreshing_again = refresh_held(second);
  (void)session->take();
  standin.mothership().end_session(again.refresh_token);
  second.release();
  ASSERT_EQ(refreshing_again.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(refreshing_again.get());
  EXPECT_EQ(hook_calls, 0);
}

TEST_F(AuthSessionTest, AdoptingStoresTheSignInAndKeepsItWhenStorageFails) {
  auto login = standin.mothership().sign_in("42", kFresh);
  auto adopted = run(session->adopt({"42", login.access_token, login.refresh_token}));
  EXPECT_EQ(adopted.value(), "42");
  EXPECT_EQ(stored("auth.42.accessToken"), login.access_token);
  EXPECT_EQ(stored("auth.42.refreshToken"), login.refresh_token);
  EXPECT_TRUE(logs->has(Level::Info, "Session of account 42 adopted"));

  // Makes the first write of store_tokens(), the access token's, fail; the refresh token is then
  // not tried.
  protection->fail_next_protect("no key");
  auto again = standin.mothership().sign_in("9", kFresh);
  auto failed = run(session->adopt({"9", again.access_token, again.refresh_token}));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().as<StorageFailure>());
  EXPECT_EQ(session->current_account(), "9");
  EXPECT_EQ(access_token().value(), again.access_token);
  EXPECT_EQ(stored("auth.9.accessToken"), std::nullopt);
}

TEST_F(AuthSessionTest, TakingEndsTheSessionHereAtOnceAndSignOutEndsItOnTheServer) {
  auto tokens = signed_in("42", kFresh);
  auto end = session->take();
  EXPECT_EQ(session->current_account(), std::nullopt);
  EXPECT_EQ(access_token().value(), std::nullopt);
  ASSERT_TRUE(run(AuthSession::sign_out(std::move(end))));
  EXPECT_EQ(stored("auth.42.accessToken"), std::nullopt);
  EXPECT_EQ(stored("auth.42.refreshToken"), std::nullopt);
  auto logouts = standin.requests_to("POST", "logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].bearer(), tokens.refresh_token);
  EXPECT_FALSE(standin.mothership().refresh_token_active(tokens.refresh_token));
  EXPECT_TRUE(logs->has(Level::Info, "Signing account 42 out"));
  EXPECT_TRUE(logs->has(Level::Debug, "Session of account 42 ended on the server"));
}

TEST_F(AuthSessionTest, SignOutOnlyLogsWhatTheServerSays) {
  signed_in("42", kFresh);
  standin.script("POST", "logout", Action::reply(401));
  EXPECT_TRUE(run(AuthSession::sign_out(session->take())));
  // At logout a 401 reads as plain "unauthorized", not as the expired session that it means at the
  // refresh endpoint.
  EXPECT_TRUE(logs->has(Level::Info, "Ending the session of account 42 on the server failed: unauthorized"));
  EXPECT_EQ(standin.count("POST", "logout"), 1u);

  // Nothing to end: nothing sent, nothing deleted.
  signed_in("7", kFresh);
  // Account 7 is still signed in on the AuthSession, yet sign_out() looks only at the SessionEnd
  // it is given, and that one has no Session.
  EXPECT_TRUE(run(AuthSession::sign_out(SessionEnd{*backend, std::nullopt, store})));
  EXPECT_TRUE(logs->has(Level::Debug, "Sign-out with no session to end"));
  EXPECT_TRUE(stored("auth.7.accessToken"));
  EXPECT_EQ(standin.count("POST", "logout"), 1u);
}

TEST_F(AuthSessionTest, ASignOutWhoseWipeFailsTellsTheServerNothing) {
  signed_in("42", kFresh);
  refuse_deletes();
  // The wipe comes first in sign_out(), so its failure returns before the logout is sent.
  auto out = run(AuthSession::sign_out(session->take()));
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().as<StorageFailure>());
  EXPECT_EQ(standin.count("POST", "logout"), 0u);
}

}  // namespace
}  // namespace brivane_core::auth
