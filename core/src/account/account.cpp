/*
 * Restores, signs in, keeps and signs out one account, and reports each step through a watched
 * state. Three places must agree: the kv key naming the account, the session in the AuthSession,
 * and the published status. At start the key leads to the stored tokens, these to a session, and
 * the session to a profile. Leaving runs in a fixed order: the key is deleted first, a full
 * sign-out then takes the session, and NoAccount is published last. Tasks may overlap at every
 * co_await, so results are checked against the current session before they are published.
 */
#include "core/src/account/account.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/log-file/src/log.h"
#include "core/src/auth/session.h"
#include "core/src/devices/local_store.h"
#include "core/src/mothership/records.h"
#include "core/src/net/http_client.h"
#include "core/src/time/api_seconds.h"

namespace brivane_core::auth {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kSessionTarget = "brivane_core::net::auth_session";

}  // namespace

// The closing dot keeps accounts apart: the prefix for "a1" is "pairing.challenge.a1.", which does
// not match the keys of account "a10".
std::string pairing_challenge_prefix(std::string_view account_id) {
  return fmt::format("pairing.challenge.{}.", account_id);
}

std::shared_ptr<Account> Account::create(Parts parts) {
  return std::shared_ptr<Account>(new Account(std::move(parts)));
}

Account::Account(Parts parts) : parts_(std::move(parts)), state_(PublishedAccountState{}) {
  if (!parts_.clock) parts_.clock = runtime::system_clock();
}

Account::~Account() = default;

AccountState Account::state() const { return state_.get().state; }

AccountStateStream Account::states() const { return AccountStateStream(state_.subscribe()); }

// --- changes of the published state ---------------------------------------------------

void Account::publish(AccountState state) {
  state_.modify([&](PublishedAccountState& cell) {
    cell.state = std::move(state);
    // The new number makes the cell differ from its old value even when the state is equal, so
    // followers are woken.
    ++cell.publication;
  });
}

void Account::set_status(AccountStatus status) {
  state_.modify([&](PublishedAccountState& cell) {
    cell.state.status = std::move(status);
    ++cell.publication;
  });
}

bool Account::begin_keeping() {
  bool began = false;
  state_.modify([&](PublishedAccountState& cell) {
    auto* scheduled = std::get_if<DeletionScheduled>(&cell.state.status);
    // Test and mark happen in one change of the cell, so of two overlapping keep calls only one
    // gets true and sends the request.
    if (!scheduled || scheduled->keep_in_progress) return;
    scheduled->keep_in_progress = true;
    scheduled->keep_error.reset();
    began = true;
  });
  return began;
}

void Account::keeping_failed(CoreError error) {
  state_.modify([&](PublishedAccountState& cell) {
    auto* scheduled = std::get_if<DeletionScheduled>(&cell.state.status);
    // The status may have changed while the request was on its way, for instance through a
    // sign-out; the error then has nowhere to go and must not revive the old status.
    if (!scheduled) return;
    scheduled->keep_in_progress = false;
    scheduled->keep_error = std::move(error);
  });
}

void Account::end_opening() {
  state_.modify([](PublishedAccountState& cell) {
    // Only Opening is replaced. If the session was restored and just the profile failed, the
    // status is already SignedIn without a profile, and it stays so.
    if (std::holds_alternative<Opening>(cell.state.status)) cell.state.status = NoAccount{};
  });
}

bool Account::publish_for(const std::string& account_id, AccountStatus status) {
  bool published = false;
  // The session is looked at under the watch's lock: a sign-out takes the session before
  // it publishes NoAccount, so either this state goes out first and is replaced, or the
  // session is already gone here.
  state_.modify([&](PublishedAccountState& cell) {
    // Only the id is compared: a profile asked for before the same account signed out and in again
    // still counts as its own.
    if (parts_.auth_session->current_account() != account_id) return;
    cell.state = AccountState{std::move(status), std::nullopt};
    ++cell.publication;
    published = true;
  });
  return published;
}

// --- start ------------------------------------------------------------------------------

asio::awaitable<void> Account::open() {
  auto opening = open_steps();
  auto opened = co_await std::move(opening);
  if (!opened) {
    brivane_log::warn(kAccountTarget, "Restoring the account failed: {}", opened.error());
    end_opening();
  }
}

// The marker is written only after the wipe succeeded. A failed wipe therefore leaves it absent,
// and the next start tries again instead of restoring an earlier install's secrets.
asio::awaitable<Result<void>> Account::open_steps() {
  auto marker = parts_.database->get(kInstallMarkerKey);
  if (!marker) co_return fail(std::move(marker).error());
  if (!*marker) {
    brivane_log::info(kAccountTarget, "Fresh install: wiping secrets an earlier install left in the keychain");
    auto wiping = parts_.secure_store->delete_prefix("");
    auto wiped = co_await std::move(wiping);
    if (!wiped) co_return wiped;
    // A clock set before 1970 is stored as 0. The branch above tests only whether the marker
    // exists, so the number does not affect it.
    const std::int64_t now_ms = std::max<std::int64_t>(0, parts_.clock->unix_ms());
    auto written = parts_.database->set(kInstallMarkerKey, std::to_string(now_ms));
    if (!written) co_return written;
    brivane_log::debug(kAccountTarget, "Install marker written: the next launch keeps the keychain");
  }

  auto restoring = restore();
  auto restored = co_await std::move(restoring);
  if (!restored) co_return fail(std::move(restored).error());
  // False means that restore has already published NoAccount, so there is no profile to ask for
  // and opening still counts as a success.
  if (!*restored) co_return Result<void>{};
  auto loading = load_profile();
  auto loaded = co_await std::move(loading);
  co_return loaded;
}

asio::awaitable<Result<bool>> Account::restore() {
  auto stored = parts_.database->get(parts_.current_account_key);
  if (!stored) co_return fail(std::move(stored).error());
  if (!*stored) {
    brivane_log::debug(kAccountTarget, "No account to restore");
    auto left = leave(std::nullopt);
    if (!left) co_return fail(std::move(left).error());
    co_return false;
  }
  const std::string account_id = std::move(**stored);

  auto reading_access = parts_.secure_store->read(access_token_key(account_id));
  auto access = co_await std::move(reading_access);
  if (!access) co_return fail(std::move(access).error());
  auto reading_refresh = parts_.secure_store->read(refresh_token_key(account_id));
  auto refresh = co_await std::move(reading_refresh);
  if (!refresh) co_return fail(std::move(refresh).error());

  // Both tokens are needed. If either is missing the stored id is deleted as well, so the next
  // start finds no account instead of repeating this lookup.
  if (!*access || !*refresh) {
    brivane_log::info(kSessionTarget, "No stored session for account {}", account_id);
    auto left = leave(std::nullopt);
    if (!left) co_return fail(std::move(left).error());
    co_return false;
  }
  *parts_.auth_session->lock() = Session{account_id, std::move(**access), std::move(**refresh)};
  brivane_log::debug(kSessionTarget, "Session of account {} restored", account_id);
  brivane_log::info(kAccountTarget, "Account {} restored, signed in", account_id);
  // Published after the session is in place, so whoever reacts to SignedIn can already use it. The
  // profile is still empty here and follows from load_profile.
  set_status(SignedIn{account_id, std::nullopt});
  co_return true;
}

// --- profile and sign-in ----------------------------------------------------------------

asio::awaitable<Result<void>> Account::load_profile() {
  // Whose profile this is: the account signed in when it was asked for.
  const auto asked_for = parts_.auth_session->current_account();

  const auto endpoint = call::profile_endpoint();
  auto sending = parts_.mothership_api.send(endpoint);
  auto answer = co_await std::move(sending);
  if (!answer) co_return fail(std::move(answer).error());
  auto decoding = net::decode_answer<mothership::Me>(endpoint, std::move(*answer));
  auto me = co_await std::move(decoding);
  if (!me) co_return fail(std::move(me).error());

  // A dropped profile counts as success, because the sign-out has already published its own state
  // and callers must not treat this as a failed read.
  const auto dropped = [] {
    brivane_log::debug(kAccountTarget, "Profile dropped: the account signed out while it was on its way");
  };
  if (!asked_for) {
    dropped();
    co_return Result<void>{};
  }
  const std::string& account_id = *asked_for;

  // A scheduled deletion replaces SignedIn altogether. DeletionScheduled carries no account id,
  // which is why keep takes the id from the session.
  if (me->deletion_scheduled_at) {
    const std::int64_t deletion_ms = api_seconds_to_ms(*me->deletion_scheduled_at);
    if (!publish_for(account_id, DeletionScheduled{std::nullopt, deletion_ms, false})) {
      dropped();
      co_return Result<void>{};
    }
    brivane_log::info(kAccountTarget, "Account {} is scheduled for deletion at {}; asking whether to keep it",
                      account_id, deletion_ms);
  } else {
    if (!publish_for(account_id, SignedIn{account_id, AccountProfile::from_me(*me)})) {
      dropped();
      co_return Result<void>{};
    }
    brivane_log::info(kAccountTarget, "Account {} signed in with its profile", account_id);
  }
  co_return Result<void>{};
}

// The session must already be in the AuthSession: load_profile takes the account from there, not
// from `account_id`, which is used only for the kv key and the log.
asio::awaitable<Result<void>> Account::complete_sign_in(std::string account_id) {
  brivane_log::info(kAccountTarget, "Completing the sign-in of account {}", account_id);
  auto remembered = parts_.database->set(parts_.current_account_key, account_id);
  if (!remembered) co_return remembered;

  auto loading = load_profile();
  auto loaded = co_await std::move(loading);
  if (loaded) co_return loaded;

  brivane_log::info(kAccountTarget, "Sign-in of account {} undone: its profile could not be read: {}", account_id,
                    loaded.error());
  // Removes the key written above along with the session, so a restart does not restore a
  // half-finished sign-in. If the undo itself fails, its error is returned in place of the
  // profile's.
  auto signed_out = sign_out(std::nullopt);
  if (!signed_out) co_return signed_out;
  co_return loaded;
}

asio::awaitable<void> Account::keep() {
  const bool began = begin_keeping();
  const std::string account_id = parts_.auth_session->current_account().value_or("");
  if (!began) {
    brivane_log::debug(kAccountTarget, "Keeping account {} ignored: no deletion to cancel, or one on its way",
                       account_id);
    co_return;
  }
  brivane_log::info(kAccountTarget, "Cancelling the scheduled deletion of account {}", account_id);

  const auto endpoint = call::cancel_deletion_endpoint();
  auto cancelling = parts_.mothership_api.call(endpoint);
  Result<void> kept = co_await std::move(cancelling);
  if (kept) {
    // Reading the profile again is what moves the state on: without a deletion time in it,
    // SignedIn replaces DeletionScheduled and its keep mark. If the read fails, the whole keep is
    // reported as failed.
    auto loading = load_profile();
    kept = co_await std::move(loading);
    if (kept) {
      brivane_log::info(kAccountTarget, "Account {} kept", account_id);
      co_return;
    }
  }

  const CoreError error = kept.error();
  brivane_log::info(kAccountTarget, "Keeping account {} failed: {}", account_id, error);
  // The server no longer lets this deletion be cancelled, so another attempt is pointless and the
  // account is signed out. Other errors stay in the state, and keep can be called again.
  if (error.domain_code() == DomainErrorCode::AccountDeletionFinal) {
    auto signed_out = sign_out(std::nullopt);
    if (!signed_out) {
      brivane_log::warn(kAccountTarget, "Signing out of an account past deletion failed: {}", signed_out.error());
    }
  } else {
    keeping_failed(error);
  }
}

// --- leaving ----------------------------------------------------------------------------

Result<void> Account::forget_current_account(const std::optional<CoreError>& reason) {
  if (reason) brivane_log::info(kAccountTarget, "Signed out: {}", *reason);
  return parts_.database->delete_key(parts_.current_account_key);
}

void Account::publish_no_account(std::optional<CoreError> reason) {
  parts_.mqtt->close_account();
  publish(AccountState{NoAccount{}, std::move(reason)});
}

Result<void> Account::leave(std::optional<CoreError> reason) {
  auto forgotten = forget_current_account(reason);
  // When the key cannot be deleted nothing is published: the old state stays, matching what the
  // next start would restore.
  if (!forgotten) return forgotten;
  publish_no_account(std::move(reason));
  return {};
}

Result<void> Account::sign_out(std::optional<CoreError> reason) {
  // Read before the session is taken, since afterwards the AuthSession no longer names the account
  // whose cache and pairing keys have to be wiped.
  const auto account_id = parts_.auth_session->current_account();
  auto forgotten = forget_current_account(reason);
  if (!forgotten) return forgotten;
  // Taken before NoAccount goes out: whoever sees NoAccount finds nobody signed in, and a
  // profile still on its way finds its account gone.
  SessionEnd end = parts_.auth_session->take();
  publish_no_account(std::move(reason));

  // The task owns the session it ends and does not refer to this Account, so the caller need not
  // wait for the server and the Account may go away meanwhile. A failure is only logged.
  parts_.tracker.spawn(parts_.executor, [end = std::move(end)]() mutable -> asio::awaitable<void> {
    auto ending = AuthSession::sign_out(std::move(end));
    auto ended = co_await std::move(ending);
    if (!ended) brivane_log::warn(kAccountTarget, "Sign-out wipe failed: {}", ended.error());
  });

  if (!account_id) {
    brivane_log::debug(kAccountTarget, "Sign-out with no account signed in");
    return {};
  }
  brivane_log::info(kAccountTarget, "Account {} signed out here; its session ends on the server in the background",
                    *account_id);
  parts_.tracker.spawn(parts_.executor, devices::wipe_device_cache(parts_.database, parts_.secure_store, *account_id));

  // By now NoAccount is published and the session is gone, so an error from here on reports
  // leftover pairing keys, not an account that is still signed in. The first failed deletion
  // leaves the remaining keys in place.
  auto pairing_keys = parts_.database->keys(pairing_challenge_prefix(*account_id));
  if (!pairing_keys) return fail(std::move(pairing_keys).error());
  for (const auto& key : *pairing_keys) {
    auto deleted = parts_.database->delete_key(key);
    if (!deleted) return deleted;
  }
  return {};
}

// The hook holds a weak pointer, so it does not keep the Account alive; once locked, the Account
// lives until this call returns.
void Account::on_session_expired(const std::weak_ptr<Account>& account) {
  auto alive = account.lock();
  if (!alive) return;
  auto left = alive->leave(CoreError::domain(DomainErrorCode::SessionExpired, 401));
  if (!left) brivane_log::warn(kAccountTarget, "Leaving an expired session failed: {}", left.error());
}

}  // namespace brivane_core::auth
