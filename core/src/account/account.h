// Account: who is signed in on this computer for one environment. It keeps that in one
// published AccountState and changes it as the account is restored at start, signed in,
// kept from deletion, left and signed out. Its operations run as tasks on the core runtime
// and may overlap; the state sits in a watch cell whose lock is held for one change only,
// the session sits in the AuthSession. Log target "brivane_core::auth::account".
//
// A profile is published only while the account whose token fetched it is still the one
// signed in, and a sign-out takes the session before it publishes NoAccount, so a profile
// on its way can neither bring back a signed-out account nor appear under another account.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/account/account_state.h"
#include "core/src/auth/auth_session.h"
#include "core/src/call/api.h"
#include "core/src/error/result.h"
#include "core/src/mqtt/manager.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/task_tracker.h"
#include "core/src/runtime/watch.h"
#include "core/src/secure_store/secure_store.h"
#include "core/src/storage/state_database.h"

namespace brivane_core::auth {

inline constexpr std::string_view kAccountTarget = "brivane_core::auth::account";
// Its presence in `kv` tells a later start from the first start after an install.
inline constexpr std::string_view kInstallMarkerKey = "auth.installMarker.v1";

// "pairing.challenge.{account}.": the keys a sign-out deletes.
std::string pairing_challenge_prefix(std::string_view account_id);

class Account : public std::enable_shared_from_this<Account> {
 public:
  struct Parts {
    std::shared_ptr<AuthSession> auth_session;
    call::Api mothership_api;
    std::shared_ptr<StateDatabase> database;
    std::shared_ptr<SecureStore> secure_store;  // also the device cache's secrets
    std::shared_ptr<mqtt::MqttManager> mqtt;
    std::string current_account_key;        // the kv key of the signed-in account's id
    runtime::TaskTracker tracker;           // the client's: a sign-out's background tasks
    boost::asio::any_io_executor executor;  // where those tasks run
    std::shared_ptr<runtime::Clock> clock;  // the install marker's time; none: the system's
  };

  // The state starts as Opening with no sign-out reason. Cannot fail.
  static std::shared_ptr<Account> create(Parts parts);
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;
  // Ends every stream of the state.
  ~Account();

  AccountState state() const;
  AccountStateStream states() const;

  // Once at start: wipes the secure store on the first start after an install (and marks
  // the install), restores the stored account and its session, then reads its profile.
  // Never fails: a failure is logged and leaves NoAccount unless something was published.
  boost::asio::awaitable<void> open();

  // Puts the stored session of the stored account into the AuthSession; whether it did.
  // Without a stored account or session the account is left (NoAccount).
  boost::asio::awaitable<Result<bool>> restore();

  // After a browser sign-in: remembers `account_id` and reads its profile; a profile that
  // cannot be read signs the account out again and is the result.
  boost::asio::awaitable<Result<void>> complete_sign_in(std::string account_id);

  // Reads the signed-in account's profile and publishes SignedIn with it, or
  // DeletionScheduled; dropped unpublished when that account is no longer signed in.
  boost::asio::awaitable<Result<void>> load_profile();

  // Cancels the scheduled deletion; outcomes go to the state and the log.
  boost::asio::awaitable<void> keep();

  // Forgets the signed-in account here (the kv key), closes its device connections and
  // publishes NoAccount with `reason`. Does not touch the AuthSession.
  Result<void> leave(std::optional<CoreError> reason);

  // As leave, taking the session out of the AuthSession first, then ends that session on
  // the server, and wipes the account's device cache, in tasks on the tracker; deletes the
  // account's pairing keys.
  Result<void> sign_out(std::optional<CoreError> reason = std::nullopt);

  // The AuthSession's hook for a session the server refused to refresh: leaves with
  // Domain SessionExpired (401) when the account still exists.
  static void on_session_expired(const std::weak_ptr<Account>& account);

  // Changes of the published state. publish and set_status notify every time; the others
  // only when they changed something.
  void publish(AccountState state);
  void set_status(AccountStatus status);  // keeps the sign-out reason
  // DeletionScheduled without a keep on its way: marks one on its way, clears the error.
  bool begin_keeping();
  // DeletionScheduled: no keep on its way, `error` kept; otherwise the error is dropped.
  void keeping_failed(CoreError error);
  // Opening: NoAccount.
  void end_opening();

 private:
  explicit Account(Parts parts);

  boost::asio::awaitable<Result<void>> open_steps();
  // The first step of leaving: the reason logged, the kv key deleted.
  Result<void> forget_current_account(const std::optional<CoreError>& reason);
  // The last steps: the device connections closed, NoAccount published.
  void publish_no_account(std::optional<CoreError> reason);
  // Publishes `status` with no reason when `account_id` is still signed in; whether it did.
  bool publish_for(const std::string& account_id, AccountStatus status);

  Parts parts_;
  runtime::WatchCell<PublishedAccountState> state_;
};

}  // namespace brivane_core::auth
