// Authorised calls against the loopback stand-in over TLS.
#include "core/src/call/api.h"

#include <gtest/gtest.h>

#include "core/src/auth/auth_test_fixture.h"
#include "core/src/mothership/records.h"

namespace brivane_core::call {
namespace {

using brivane_log::Level;
using brivane_standin::Action;
using brivane_standin::Hold;
using namespace std::chrono_literals;
using auth::testing::kFresh;

// Each call gets a new Api over the same backend and session, so a token refreshed in one call is
// there for the next.
class ApiTest : public auth::testing::AuthFixture {
 protected:
  Api api() const { return Api(*backend, session); }
  // The temporary Api lives until the end of the full expression, and run gives back the finished
  // result within it.
  Result<net::HttpAnswer> send(const net::Endpoint& endpoint) { return run(api().send(endpoint)); }
};

TEST_F(ApiTest, NobodySignedInSendsNothing) {
  auto answer = send(profile_endpoint());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CoreError::unauthorized());
  EXPECT_EQ(standin.requests().size(), 0u);
  EXPECT_TRUE(logs->has(Level::Debug, "GET profile/me needs an account and none is signed in"));
}

TEST_F(ApiTest, SendsWithTheAccessTokenAndDecodesTheProfile) {
  auto tokens = signed_in("42", kFresh);
  auto answer = send(profile_endpoint());
  ASSERT_TRUE(answer);
  EXPECT_EQ(standin.requests_to("GET", "profile/me").at(0).bearer(), tokens.access_token);
  const auto endpoint = profile_endpoint();
  auto me = run(net::decode_answer<mothership::Me>(endpoint, std::move(*answer)));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->email, "account-42@example.test");
}

TEST_F(ApiTest, ARefusedTokenIsRefreshedAndTheRequestSentOnceMore) {
  auto tokens = signed_in("42", kFresh);
  standin.script("GET", "profile/me", Action::reply(401));
  auto answer = send(profile_endpoint());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 200u);
  auto profiles = standin.requests_to("GET", "profile/me");
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].bearer(), tokens.access_token);
  // The second request has to carry what the session holds after the refresh, and the next check
  // makes sure that this is not the old token again.
  EXPECT_EQ(profiles[1].bearer(), session->lock()->value().access_token);
  EXPECT_NE(profiles[1].bearer(), tokens.access_token);
  EXPECT_EQ(standin.count("POST", "refresh"), 1u);
  EXPECT_TRUE(logs->has(Level::Info, "GET profile/me refused the access token; refreshing and sending it again"));
}

TEST_F(ApiTest, ARefusalAfterAnotherCallerRefreshedTakesItsTokenWithoutASecondRefresh) {
  auto tokens = signed_in("42", kFresh);
  // The hold fixes the order: the request leaves with the old token, another caller refreshes, and
  // then the 401 arrives. send thus asks for a refresh with a token the session has already
  // replaced.
  Hold hold;
  standin.script("GET", "devices", Action::reply(401).after(hold));
  const net::Endpoint devices(net::HttpMethod::Get, "devices");
  // The Api needs a name here. send is a member coroutine that goes on using its Api after this
  // statement, so a temporary would be destroyed while the request is still held.
  const Api calls = api();
  auto sending = net::testing::start(runtime, calls.send(devices));
  ASSERT_TRUE(hold.wait_until_waiting(1));
  auto other = run(session->refresh(tokens.access_token));  // another caller refreshes meanwhile
  ASSERT_TRUE(other && *other);
  hold.release();
  // The time limit turns a request that hangs into a failed test.
  ASSERT_EQ(sending.wait_for(10s), std::future_status::ready);
  auto answer = sending.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 200u);
  auto seen = standin.requests_to("GET", "devices");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].bearer(), **other);
  // The one refresh is the other caller's; send took over its token.
  EXPECT_EQ(standin.count("POST", "refresh"), 1u);
}

TEST_F(ApiTest, TwoRefusalsInARowGiveUnauthorized) {
  signed_in("42", kFresh);
  // Each scripted reply serves one request, so two are needed to refuse the second sending as
  // well.
  standin.script("GET", "profile/me", Action::reply(401));
  standin.script("GET", "profile/me", Action::reply(401));
  auto answer = send(profile_endpoint());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CoreError::unauthorized());
  EXPECT_EQ(standin.count("GET", "profile/me"), 2u);
  // The second 401 starts no further refresh, which keeps a server that refuses every token from
  // causing an endless loop.
  EXPECT_EQ(standin.count("POST", "refresh"), 1u);
  EXPECT_TRUE(logs->has(Level::Info, "GET profile/me refused a freshly refreshed access token"));
}

TEST_F(ApiTest, ARefusalWhoseRefreshEndsTheSessionGivesUnauthorized) {
  auto tokens = signed_in("42", kFresh);
  standin.mothership().end_session(tokens.refresh_token);  // its access token is refused too
  auto answer = send(profile_endpoint());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CoreError::unauthorized());
  // The session reports its end through the hook once, although the request itself fails
  // separately with Unauthorized.
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(session->current_account(), std::nullopt);
  EXPECT_TRUE(logs->has(Level::Info, "GET profile/me cannot be sent again: the session has ended"));
}

TEST_F(ApiTest, OtherStatusesComeBackAsAnswersAndCallChecksThem) {
  signed_in("42", kFresh);
  // For send a 404 is a successful result with that status. Turning it into an error is left to
  // call or to the decoding.
  standin.script("GET", "profile/me", Action::reply(404));
  auto not_found = send(profile_endpoint());
  ASSERT_TRUE(not_found);
  EXPECT_EQ(not_found->status(), 404u);

  // 409 is in the endpoint's table and becomes a domain error; the 404 scripted next is not, and
  // comes out as a plain HTTP error.
  standin.mothership().set_deletion("42", brivane_standin::Mothership::Deletion::Final);
  EXPECT_EQ(run(api().call(cancel_deletion_endpoint())).error(),
            CoreError::domain(DomainErrorCode::AccountDeletionFinal, 409));
  standin.script("DELETE", "profile/me/deletion", Action::reply(404));
  EXPECT_EQ(run(api().call(cancel_deletion_endpoint())).error(), CoreError::http(404));
  standin.mothership().set_deletion("42", brivane_standin::Mothership::Deletion::Scheduled);
  EXPECT_TRUE(run(api().call(cancel_deletion_endpoint())));
  EXPECT_EQ(standin.mothership().deletion("42"), brivane_standin::Mothership::Deletion::None);
  // One DELETE for each of the three calls above: answered 409, answered 404 and accepted.
  EXPECT_EQ(standin.count("DELETE", "profile/me/deletion"), 3u);  // never resent
}

TEST_F(ApiTest, AfterTakeNoCallCarriesTheSessionsTokens) {
  auto tokens = signed_in("42", kFresh);
  // take empties the session at once and hands its end to the caller, so the next send finds no
  // token even though sign_out has not run yet.
  auto end = session->take();
  EXPECT_EQ(send(profile_endpoint()).error(), CoreError::unauthorized());
  ASSERT_TRUE(run(auth::AuthSession::sign_out(std::move(end))));
  for (const auto& request : standin.requests()) {
    EXPECT_NE(request.bearer(), tokens.access_token) << request.path;
    // The logout is left out of this check because it carries the refresh token as its bearer.
    if (request.path != "logout") {
      EXPECT_NE(request.bearer(), tokens.refresh_token) << request.path;
    }
  }
  EXPECT_EQ(standin.requests().size(), 1u);  // the logout alone
}

TEST(ApiEndpoints, AreThePlainEndpointsWithTheirTables) {
  auto profile = profile_endpoint();
  EXPECT_EQ(profile.path, "profile/me");
  EXPECT_TRUE(profile.resendable);
  EXPECT_FALSE(profile.bearer);
  auto deletion = cancel_deletion_endpoint();
  EXPECT_EQ(deletion.method, net::HttpMethod::Delete);
  EXPECT_FALSE(deletion.resendable);
  // The vectors are compared in order: the 422 entry comes with a plain Endpoint, and status()
  // puts the 409 entry behind it.
  EXPECT_EQ(deletion.statuses, (std::vector<net::StatusMapping>{{422, DomainErrorCode::ValidationError},
                                                                {409, DomainErrorCode::AccountDeletionFinal}}));
}

TEST_F(ApiTest, TheCompanionAccountNeedsAServiceFirstAndThenAnAccount) {
  EXPECT_EQ(companion_account(std::nullopt).error(), CoreError::domain(DomainErrorCode::CompanionNotDeployed, 0));
  // This Api is made before the sign-in and still finds account 42 later, because it shares the
  // session and does not keep an account of its own.
  const std::optional<Api> companion = api();
  EXPECT_EQ(companion_account(companion).error(), CoreError::unauthorized());
  signed_in("42", kFresh);
  // Asked again with an account signed in: the missing service still decides the error.
  EXPECT_EQ(companion_account(std::nullopt).error(), CoreError::domain(DomainErrorCode::CompanionNotDeployed, 0));
  auto found = companion_account(companion);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->second, "42");
}

TEST(ComputerId, Is22BytesOfTheUrlAlphabet) {
  const std::string good = "AZaz09-_AZaz09-_AZaz09";
  EXPECT_TRUE(is_computer_id(good));
  // The first two have 21 and 23 bytes. The next four have 22 and fail on a character; in the last
  // of these, 20 letters and the two bytes of one non-ASCII character make up the length, so the
  // size check alone would let it through.
  const std::string bad_ones[] = {good.substr(1),
                                  good + "A",
                                  "AZaz09-_AZaz09-_AZaz0+",
                                  "AZaz09-_AZaz09-_AZaz0/",
                                  "AZaz09-_AZaz09-_AZaz0=",
                                  "AZaz09-_AZaz09-_AZaz\xC3\xBC",
                                  ""};
  for (const auto& bad : bad_ones) {
    EXPECT_FALSE(is_computer_id(bad)) << bad;
  }
}

}  // namespace
}  // namespace brivane_core::call
