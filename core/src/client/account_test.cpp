// The account over a whole client, against the loopback stand-in over TLS.
#include "core/src/account/account.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/src/client/client_test_fixture.h"
#include "core/src/storage/other_connection_for_tests.h"

namespace brivane_core::auth {
namespace {

namespace asio = boost::asio;
using brivane_log::Level;
using brivane_standin::Action;
using brivane_standin::Hold;
using brivane_standin::Mothership;
using client::testing::kFresh;
using client::testing::kStale;

// The account and its session log under different targets, so a check on a line also tells which
// of the two wrote it.
constexpr std::string_view kTarget = "brivane_core::auth::account";
constexpr std::string_view kSessionTarget = "brivane_core::net::auth_session";

// The stand-in's profile of account 42, as the account keeps it.
AccountProfile profile_of_42() {
  return AccountProfile{
      .created_at_ms = 1'600'000'000'000,
      .last_login_ms = 1'700'000'000'000,
      .nickname = "Account 42",
      .email = "account-42@example.test",
      .phone = std::nullopt,
  };
}

// The second part of the state is the reason for a sign-out, which stays empty while somebody is
// signed in.
AccountState signed_in_state(std::string id, std::optional<AccountProfile> profile) {
  return AccountState{SignedIn{std::move(id), std::move(profile)}, std::nullopt};
}

// A start without an account or a sign-out by the user has no reason; an expired session passes
// its error here.
AccountState no_account(std::optional<CoreError> reason = std::nullopt) {
  return AccountState{NoAccount{}, std::move(reason)};
}

// run waits for the coroutine to finish, so a check placed after load_profile or keep sees the
// state it left behind. Tests that need to look in between use start together with a Hold.
class AccountTest : public client::testing::ClientFixture {
 protected:
  Result<void> load_profile() { return run(account().load_profile()); }
  void keep() { run(account().keep()); }

  std::size_t deletions() const { return standin.count("DELETE", "profile/me/deletion"); }
};

TEST_F(AccountTest, AFreshInstallWipesTheSecureStoreAndEndsWithNoAccount) {
  auto tokens = standin.mothership().sign_in("42", kFresh);
  // mark_installed is left out on purpose: the missing marker is what makes this a fresh install,
  // although an account and both its tokens are stored.
  set_kv("current_account", "42");
  write_secret(access_token_key("42"), tokens.access_token);
  write_secret(refresh_token_key("42"), tokens.refresh_token);
  // Not a token, so it shows that the wipe covers the other secrets in the store as well.
  write_secret("device.42.d1.blSecret", "left behind");

  run(account_open());

  EXPECT_EQ(account().state(), no_account());
  EXPECT_EQ(secret(access_token_key("42")), std::nullopt);
  EXPECT_EQ(secret(refresh_token_key("42")), std::nullopt);
  EXPECT_EQ(secret("device.42.d1.blSecret"), std::nullopt);
  EXPECT_EQ(kv("auth.installMarker.v1"), "1700000000000");
  EXPECT_EQ(kv("current_account"), std::nullopt);
  EXPECT_TRUE(logged(Level::Info, kTarget, "Fresh install: wiping secrets an earlier install left in the keychain"));
  EXPECT_TRUE(logged(Level::Debug, kTarget, "Install marker written: the next launch keeps the keychain"));
  EXPECT_TRUE(logged(Level::Info, kSessionTarget, "No stored session for account 42"));
  // The tokens left behind are still valid on the server, yet the wipe sends neither a logout nor
  // a profile request with them.
  EXPECT_EQ(standin.requests().size(), 0u);
}

TEST_F(AccountTest, NoStoredAccountEndsWithNoAccount) {
  mark_installed();
  run(account_open());
  EXPECT_EQ(account().state(), no_account());
  EXPECT_TRUE(logged(Level::Debug, kTarget, "No account to restore"));
  // The marker is left as it was, so a normal start does not write it again.
  EXPECT_EQ(kv("auth.installMarker.v1"), "1");
}

TEST_F(AccountTest, AStoredSessionIsSignedInFirstWithoutAndThenWithItsProfile) {
  auto tokens = stored_session("42");
  auto states = client().account_states();
  // The stream gives its current state at once. Taking it here leaves the next two reads for the
  // states that opening publishes.
  EXPECT_EQ(run(states.next()), AccountState{});

  Hold hold;
  // Holding the profile's answer stops the opening between its two states, so the one without a
  // profile can be read for certain.
  standin.script("GET", "profile/me", Action::hold(hold));
  auto opening = start(account_open());
  ASSERT_TRUE(hold.wait_until_waiting(1));
  EXPECT_EQ(run(states.next()), signed_in_state("42", std::nullopt));
  // The account counts as the current one before its profile has arrived.
  EXPECT_EQ(client().current_account(), "42");

  hold.release();
  ASSERT_TRUE(ready(opening));
  EXPECT_EQ(run(states.next()), signed_in_state("42", profile_of_42()));
  EXPECT_EQ(standin.requests_to("GET", "profile/me").at(0).bearer(), tokens.access_token);
  // The access token was still fresh, so nothing was refreshed and the stored pair is the same as
  // before.
  EXPECT_EQ(secret(access_token_key("42")), tokens.access_token);
  EXPECT_EQ(secret(refresh_token_key("42")), tokens.refresh_token);
  EXPECT_TRUE(logged(Level::Debug, kSessionTarget, "Session of account 42 restored"));
  EXPECT_TRUE(logged(Level::Info, kTarget, "Account 42 restored, signed in"));
  EXPECT_TRUE(logged(Level::Info, kTarget, "Account 42 signed in with its profile"));
  EXPECT_FALSE(logs->has_message("Fresh install: wiping secrets an earlier install left in the keychain"));
}

TEST_F(AccountTest, OnlyAnAccessTokenIsNoSession) {
  auto tokens = standin.mothership().sign_in("42", kFresh);
  mark_installed();
  set_kv("current_account", "42");
  // The refresh token is left out. Without it the session could not be renewed, so the access
  // token alone is not restored even though it is fresh.
  write_secret(access_token_key("42"), tokens.access_token);

  run(account_open());
  EXPECT_EQ(account().state(), no_account());
  // The remembered account goes too, so the next start does not look for this session again.
  EXPECT_EQ(kv("current_account"), std::nullopt);
  EXPECT_EQ(client().current_account(), std::nullopt);
  EXPECT_TRUE(logged(Level::Info, kSessionTarget, "No stored session for account 42"));
  EXPECT_EQ(standin.requests().size(), 0u);
}

TEST_F(AccountTest, AProfileThatCannotBeReadAtStartLeavesTheAccountSignedInWithoutIt) {
  stored_session("42");
  // A 404 concerns the profile and not the session, so the restored account stays. A new sign-in
  // that meets the same answer is undone instead.
  standin.script("GET", "profile/me", Action::reply(404));
  run(account_open());
  EXPECT_EQ(account().state(), signed_in_state("42", std::nullopt));
  EXPECT_TRUE(logged(Level::Warn, kTarget, fmt::format("Restoring the account failed: {}", CoreError::http(404))));
}

TEST_F(AccountTest, TheProfilesTimesAreTurnedIntoMilliseconds) {
  stored_session("42");
  // The server's seconds become whole milliseconds: 1.0005 s is 1000.5 ms and is kept as 1001,
  // 0.1236 s is 123.6 ms and is kept as 124.
  standin.mothership().set_profile("42", R"({"created_at":1.0005,"last_login":0.1236,"nickname":"N"})");
  run(account_open());
  AccountProfile expected;
  expected.created_at_ms = 1001;
  expected.last_login_ms = 124;
  expected.nickname = "N";
  EXPECT_EQ(account().state(), signed_in_state("42", expected));

  standin.mothership().set_profile("42", R"({"created_at":1.0005,"deletion_scheduled_at":12.3456})");
  ASSERT_TRUE(load_profile());
  // A deletion time in the profile puts DeletionScheduled in the place of SignedIn. Its parts are
  // the error of the last keep, the time (12.3456 s becomes 12346 ms) and whether a keep is on its
  // way.
  EXPECT_EQ(account().state(), (AccountState{DeletionScheduled{std::nullopt, 12346, false}, std::nullopt}));
  EXPECT_TRUE(logged(Level::Info, kTarget, "Account 42 is scheduled for deletion at 12346; asking whether to keep it"));
}

TEST_F(AccountTest, KeepingAnAccountThatIsNotScheduledForDeletionSendsNothing) {
  signed_in("42");
  // The account is plainly signed in, so keep has no deletion to cancel and returns after one
  // debug line.
  keep();
  EXPECT_EQ(deletions(), 0u);
  EXPECT_TRUE(logged(Level::Debug, kTarget, "Keeping account 42 ignored: no deletion to cancel, or one on its way"));
  EXPECT_EQ(account().state(), signed_in_state("42", profile_of_42()));
}

TEST_F(AccountTest, AKeptAccountIsSignedInWithItsProfile) {
  // Set before signing in, because the profile read during the sign-in is what tells the account
  // about the deletion.
  standin.mothership().set_deletion("42", Mothership::Deletion::Scheduled);
  signed_in("42");
  EXPECT_EQ(account().state(), (AccountState{DeletionScheduled{std::nullopt, 1'900'000'000'000, false}, std::nullopt}));

  // A second keep while the first is on its way is a no-op.
  Hold hold;
  standin.script("DELETE", "profile/me/deletion", Action::hold(hold));
  auto keeping = start(account().keep());
  ASSERT_TRUE(hold.wait_until_waiting(1));
  // The flag is published before the server has answered. It is what makes the second keep below
  // return without a request.
  EXPECT_EQ(account().state(), (AccountState{DeletionScheduled{std::nullopt, 1'900'000'000'000, true}, std::nullopt}));
  keep();
  EXPECT_TRUE(logged(Level::Debug, kTarget, "Keeping account 42 ignored: no deletion to cancel, or one on its way"));
  hold.release();
  ASSERT_TRUE(ready(keeping));

  // The count is taken after both keeps are done, so a DELETE sent by the second one would show.
  EXPECT_EQ(deletions(), 1u);
  EXPECT_EQ(account().state(), signed_in_state("42", profile_of_42()));
  EXPECT_TRUE(logged(Level::Info, kTarget, "Cancelling the scheduled deletion of account 42"));
  EXPECT_TRUE(logged(Level::Info, kTarget, "Account 42 kept"));
}

TEST_F(AccountTest, AKeepAnswered409SignsTheAccountOut) {
  // Final means that the server no longer takes the deletion back: it answers the DELETE with 409,
  // which the endpoint maps to AccountDeletionFinal.
  standin.mothership().set_deletion("42", Mothership::Deletion::Final);
  auto tokens = signed_in("42");
  keep();
  EXPECT_EQ(account().state(), no_account());
  EXPECT_EQ(client().current_account(), std::nullopt);
  EXPECT_TRUE(logged(
      Level::Info, kTarget,
      fmt::format("Keeping account 42 failed: {}", CoreError::domain(DomainErrorCode::AccountDeletionFinal, 409))));
  // The logout runs in the background, so settle has to come before the count.
  settle();
  ASSERT_EQ(standin.count("POST", "logout"), 1u);
  // The logout is authorised with the refresh token, not with the access token.
  EXPECT_EQ(standin.requests_to("POST", "logout")[0].bearer(), tokens.refresh_token);
}

TEST_F(AccountTest, AKeepAnswered500KeepsItsErrorInTheState) {
  standin.mothership().set_deletion("42", Mothership::Deletion::Scheduled);
  signed_in("42");
  standin.script("DELETE", "profile/me/deletion", Action::reply(500));
  keep();
  EXPECT_EQ(deletions(), 1u);  // a deletion is not sent twice
  // The error goes into the status and not into the sign-out reason, and the flag is false again,
  // so the user can try once more. The account stays signed in.
  EXPECT_EQ(account().state(),
            (AccountState{DeletionScheduled{CoreError::http(500), 1'900'000'000'000, false}, std::nullopt}));
  EXPECT_EQ(client().current_account(), "42");

  // The next keep clears the error while it is on its way, and succeeds.
  keep();
  EXPECT_EQ(account().state(), signed_in_state("42", profile_of_42()));
}

TEST_F(AccountTest, AnExpiredSessionEndsInNoAccountWithItsReasonAndTheTokensGone) {
  // A stale access token makes the opening refresh before it reads the profile, and the refresh is
  // where the ended session is noticed.
  auto tokens = stored_session("42", kStale);
  standin.mothership().end_session(tokens.refresh_token);

  run(account_open());

  const auto expired = CoreError::domain(DomainErrorCode::SessionExpired, 401);
  EXPECT_EQ(account().state(), no_account(expired));
  EXPECT_TRUE(logged(Level::Info, kTarget, fmt::format("Signed out: {}", expired)));
  EXPECT_EQ(secret(access_token_key("42")), std::nullopt);
  EXPECT_EQ(secret(refresh_token_key("42")), std::nullopt);
  EXPECT_EQ(kv("current_account"), std::nullopt);
  EXPECT_EQ(client().current_account(), std::nullopt);
  EXPECT_EQ(standin.count("POST", "refresh"), 1u);
  // The profile request would have needed the refreshed token, so it is not sent at all.
  EXPECT_EQ(standin.count("GET", "profile/me"), 0u);
  EXPECT_EQ(standin.count("POST", "logout"), 0u);  // the server already ended it

  // A profile read afterwards publishes nothing and keeps the reason.
  EXPECT_FALSE(load_profile());
  // The failed read must not replace the state: that would lose the reason the user is still to be
  // shown.
  EXPECT_EQ(account().state(), no_account(expired));
}

TEST_F(AccountTest, SignOutEndsTheSessionInTheBackgroundAndSettleWaitsForIt) {
  auto tokens = signed_in("42");
  // The snapshot names device d1, whose secret belongs to account 42. The secret of d9 under
  // account 7 is there to show that other accounts' devices are spared.
  set_kv("devices.snapshot.42",
         R"([{"id":"d1","nickname":"","hwid":"h1","codename":"c","mqtt_url":"m","created_at_ms":1,"is_active":true}])");
  write_secret("device.42.d1.blSecret", "s1");
  write_secret("device.7.d9.blSecret", "s9");
  set_kv("pairing.challenge.42.a", "x");
  set_kv("pairing.challenge.42.b", "y");
  // "420" begins with "42". The wipe has to match the dot behind the id as well, or it would take
  // this account's key too.
  set_kv("pairing.challenge.420.c", "z");
  Hold hold;
  standin.script("POST", "logout", Action::hold(hold));

  // sign_out is not awaited: it returns while the logout is still held. The state, the remembered
  // account and the pairing keys checked next are already gone at that point.
  ASSERT_TRUE(account().sign_out());
  EXPECT_EQ(account().state(), no_account());
  EXPECT_EQ(client().current_account(), std::nullopt);
  EXPECT_EQ(kv("current_account"), std::nullopt);
  EXPECT_EQ(kv("pairing.challenge.42.a"), std::nullopt);
  EXPECT_EQ(kv("pairing.challenge.42.b"), std::nullopt);
  EXPECT_EQ(kv("pairing.challenge.420.c"), "z");
  EXPECT_TRUE(
      logged(Level::Info, kTarget, "Account 42 signed out here; its session ends on the server in the background"));

  ASSERT_TRUE(hold.wait_until_waiting(1));
  auto settling = start(client().settle());
  // The closed tracker shows that settle has begun. Without this wait the next check could pass
  // merely because settle had not started.
  ASSERT_TRUE(net::testing::eventually([&] { return client().tracker().is_closed(); }));
  // A wait of zero seconds just asks whether the future is ready; it must not be while the logout
  // is held.
  EXPECT_NE(settling.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  hold.release();
  ASSERT_TRUE(ready(settling));

  ASSERT_EQ(standin.count("POST", "logout"), 1u);
  EXPECT_EQ(standin.requests_to("POST", "logout")[0].bearer(), tokens.refresh_token);
  EXPECT_FALSE(standin.mothership().refresh_token_active(tokens.refresh_token));
  // The tokens, the snapshot and the device secret are checked after settle, because their removal
  // may belong to the background part.
  EXPECT_EQ(secret(access_token_key("42")), std::nullopt);
  EXPECT_EQ(secret(refresh_token_key("42")), std::nullopt);
  EXPECT_EQ(kv("devices.snapshot.42"), std::nullopt);
  EXPECT_EQ(secret("device.42.d1.blSecret"), std::nullopt);
  EXPECT_EQ(secret("device.7.d9.blSecret"), "s9");
}

TEST_F(AccountTest, ASignOutWipeThatFailsSendsNoLogout) {
  signed_in("42");
  // A second connection adds a trigger that aborts each delete of a row in secrets, so the wipe
  // fails inside the database while the client itself is unchanged.
  brivane_core::testing::OtherConnection(dir / "state" / StateDatabase::kFileName)
      .exec("CREATE TRIGGER refuse BEFORE DELETE ON secrets BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The caller still gets success: the wipe's failure shows up as a warning in the log.
  ASSERT_TRUE(account().sign_out());
  settle();
  // The logout follows a wipe that worked; after a failed one it is left out, even once settle has
  // waited for the background work.
  EXPECT_EQ(standin.count("POST", "logout"), 0u);
  bool warned = false;
  for (const auto& record : logs->records()) {
    // Just the beginning is compared, since the rest of the message is the failure's own text.
    warned |=
        record.level == Level::Warn && record.target == kTarget && record.message.starts_with("Sign-out wipe failed: ");
  }
  EXPECT_TRUE(warned);
}

TEST_F(AccountTest, SignOutWithNobodySignedInPublishesNoAccountAndTouchesNothingElse) {
  mark_installed();
  run(account_open());
  // Keys of an account that is not signed in. With no current account, sign_out has no id whose
  // keys it could remove, so both must survive.
  set_kv("pairing.challenge.42.a", "x");
  set_kv("devices.snapshot.42", "[]");
  auto states = client().account_states();
  // Takes the state already there, so that the next read can return only if sign_out publishes
  // again, even though the state is equal.
  EXPECT_EQ(run(states.next()), no_account());
  // Clears the lines written while opening, so the search for "wiping" at the end sees the
  // sign-out's lines alone.
  logs->clear();

  ASSERT_TRUE(account().sign_out());
  EXPECT_EQ(run(states.next()), no_account());  // published again
  EXPECT_TRUE(logged(Level::Debug, kTarget, "Sign-out with no account signed in"));
  settle();
  EXPECT_EQ(kv("pairing.challenge.42.a"), "x");
  EXPECT_EQ(kv("devices.snapshot.42"), "[]");
  EXPECT_EQ(standin.count("POST", "logout"), 0u);
  for (const auto& record : logs->records()) EXPECT_EQ(record.message.find("wiping"), std::string::npos);
}

TEST_F(AccountTest, AProfileThatArrivesAfterASignOutIsDropped) {
  stored_session("42");
  Hold profile;
  standin.script("GET", "profile/me", Action::hold(profile));
  Hold logout;
  standin.script("POST", "logout", Action::hold(logout));  // the server still answers the profile
  auto opening = start(account_open());
  ASSERT_TRUE(profile.wait_until_waiting(1));

  // The sign-out falls between the profile's request and its answer. When the answer comes in, the
  // account has to notice that the session it asked for is gone.
  ASSERT_TRUE(account().sign_out());
  profile.release();
  ASSERT_TRUE(ready(opening));
  EXPECT_EQ(account().state(), no_account());
  EXPECT_TRUE(logged(Level::Debug, kTarget, "Profile dropped: the account signed out while it was on its way"));
  // Released before settle, which would otherwise wait for the held logout without end.
  logout.release();
  settle();
}

TEST_F(AccountTest, AProfileIsNeverPublishedUnderAnotherAccount) {
  stored_session("42");
  Hold hold;
  standin.script("GET", "profile/me", Action::hold(hold));
  auto opening = start(account_open());
  ASSERT_TRUE(hold.wait_until_waiting(1));

  // Meanwhile another account's session took the place of 42's.
  auto seven = standin.mothership().sign_in("7", kFresh);
  *client().auth_session()->lock() = Session{"7", seven.access_token, seven.refresh_token};
  hold.release();
  ASSERT_TRUE(ready(opening));

  // The session was swapped behind the account's back, so its state still names 42. The late
  // profile fits neither the new session nor a session of 42 and is dropped, and the state stays
  // without one.
  EXPECT_EQ(account().state(), signed_in_state("42", std::nullopt));
  EXPECT_TRUE(logged(Level::Debug, kTarget, "Profile dropped: the account signed out while it was on its way"));
  EXPECT_FALSE(logs->has_message("Account 42 signed in with its profile"));
  EXPECT_FALSE(logs->has_message("Account 7 signed in with its profile"));
}

TEST_F(AccountTest, ACompletedSignInIsRememberedWithItsProfile) {
  mark_installed();
  run(account_open());
  auto tokens = standin.mothership().sign_in("42", kFresh);
  // The session has to take over the tokens first: complete_sign_in reads the profile with them.
  ASSERT_TRUE(run(client().auth_session()->adopt({"42", tokens.access_token, tokens.refresh_token})));

  ASSERT_TRUE(run(account().complete_sign_in("42")));
  // Remembering the account here is what lets the next start restore it.
  EXPECT_EQ(kv("current_account"), "42");
  EXPECT_EQ(account().state(), signed_in_state("42", profile_of_42()));
  EXPECT_TRUE(logged(Level::Info, kTarget, "Completing the sign-in of account 42"));
}

TEST_F(AccountTest, ASignInWhoseProfileCannotBeReadIsUndone) {
  mark_installed();
  run(account_open());
  auto tokens = standin.mothership().sign_in("42", kFresh);
  ASSERT_TRUE(run(client().auth_session()->adopt({"42", tokens.access_token, tokens.refresh_token})));
  standin.script("GET", "profile/me", Action::reply(404));

  // A new sign-in is undone as a whole when its profile fails: the caller gets the error, the
  // remembered account is removed and the session is ended on the server. The state carries no
  // sign-out reason, because the error is returned instead.
  auto completed = run(account().complete_sign_in("42"));
  ASSERT_FALSE(completed);
  EXPECT_EQ(completed.error(), CoreError::http(404));
  EXPECT_EQ(account().state(), no_account());
  EXPECT_EQ(kv("current_account"), std::nullopt);
  EXPECT_EQ(client().current_account(), std::nullopt);
  EXPECT_TRUE(
      logged(Level::Info, kTarget,
             fmt::format("Sign-in of account 42 undone: its profile could not be read: {}", CoreError::http(404))));
  settle();
  EXPECT_EQ(standin.count("POST", "logout"), 1u);
}

// Whether the stream holds a state it has not given yet. Its next() races a post on one
// strand: a stream with news answers at once, before the post comes back.
asio::awaitable<bool> news(AccountStateStream& stream) {
  using namespace asio::experimental::awaitable_operators;
  // Both sides of the race run on this executor. On a strand their steps cannot overlap, which is
  // what makes the order dependable.
  auto executor = co_await asio::this_coro::executor;
  // The first side to finish wins and the other is cancelled, so a stream without news does not
  // leave a read waiting. Index 0 is the stream's next.
  auto outcome = co_await (stream.next() || asio::post(executor, asio::use_awaitable));
  co_return outcome.index() == 0;
}

TEST_F(AccountTest, PublishingNotifiesAlwaysAndTheKeepEditsOnlyWhenTheyChangeSomething) {
  auto states = account().states();
  const auto has_news = [&] {
    std::promise<bool> promise;
    auto future = promise.get_future();
    // The handler uses the promise by reference. This is sound because the get below blocks until
    // the handler has set the value, so the locals outlive it.
    asio::co_spawn(asio::make_strand(runtime.executor()), news(states),
                   [&](std::exception_ptr, bool value) { promise.set_value(value); });
    return future.get();
  };
  EXPECT_TRUE(has_news());  // the first state is given at once
  EXPECT_FALSE(has_news());

  // Ends the first, undecided state as no account. The second call finds that already done,
  // changes nothing and wakes nobody.
  account().end_opening();
  EXPECT_EQ(account().state(), no_account());
  EXPECT_TRUE(has_news());
  account().end_opening();
  EXPECT_FALSE(has_news());

  const auto reason = CoreError::domain(DomainErrorCode::SessionExpired, 401);
  account().publish(no_account(reason));
  EXPECT_TRUE(has_news());
  // Publishing an equal state still counts as news; readers are told of the event and not just of
  // a difference.
  account().publish(no_account(reason));
  EXPECT_TRUE(has_news());

  // No deletion is scheduled in this state, so both keep edits leave it alone, including the
  // sign-out reason.
  account().begin_keeping();
  account().keeping_failed(CoreError::http(500));
  EXPECT_FALSE(has_news());
  EXPECT_EQ(account().state(), no_account(reason));

  account().set_status(DeletionScheduled{std::nullopt, 5, false});
  EXPECT_TRUE(has_news());
  EXPECT_EQ(account().state().sign_out_reason, reason);  // set_status keeps the reason
  account().set_status(DeletionScheduled{std::nullopt, 5, false});
  EXPECT_TRUE(has_news());

  EXPECT_TRUE(account().begin_keeping());
  EXPECT_TRUE(has_news());
  // The result tells a caller whether it may send the DELETE: the second one gets false because
  // the flag is already set.
  EXPECT_FALSE(account().begin_keeping());
  EXPECT_FALSE(has_news());
  account().keeping_failed(CoreError::http(500));
  EXPECT_TRUE(has_news());
  EXPECT_EQ(account().state().status, AccountStatus(DeletionScheduled{CoreError::http(500), 5, false}));
  // The same error a second time leaves the state equal, so unlike publish this edit gives no
  // news.
  account().keeping_failed(CoreError::http(500));
  EXPECT_FALSE(has_news());
  // A new attempt clears the old 500 and sets the flag in one step, so no state shows the old
  // error beside a running keep.
  EXPECT_TRUE(account().begin_keeping());
  EXPECT_EQ(account().state().status, AccountStatus(DeletionScheduled{std::nullopt, 5, true}));
}

TEST_F(AccountTest, TheSessionExpiredHookDoesNothingOnceTheAccountIsGone) {
  std::weak_ptr<Account> gone;
  {
    // The client lives in this block alone. At its end the account goes with it, and the weak
    // pointer is left with nothing to lock.
    auto made = create(config());
    ASSERT_TRUE(made);
    gone = (*made)->account();
  }
  // Counted after the client is gone, so lines written while it closed are not taken for the
  // hook's.
  const std::size_t lines = logs->records().size();
  Account::on_session_expired(gone);
  EXPECT_EQ(logs->records().size(), lines);
}

}  // namespace
}  // namespace brivane_core::auth
