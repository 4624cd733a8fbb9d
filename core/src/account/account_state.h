// AccountState: who is signed in on this computer for one environment, as the app shell and
// the welcome window follow it, and the stream through which they follow it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/src/error/core_error.h"
#include "core/src/mothership/records.h"
#include "core/src/page/state_stream.h"
#include "core/src/runtime/watch.h"

namespace brivane_core::auth {

// The account's profile with its times in milliseconds since 1970; every field optional.
struct AccountProfile {
  std::optional<std::int64_t> created_at_ms;
  std::optional<std::int64_t> last_login_ms;
  std::optional<std::string> nickname;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  bool operator==(const AccountProfile&) const = default;

  // The texts copied, the times converted by api_seconds_to_ms (the deletion time is not
  // part of a profile).
  static AccountProfile from_me(const mothership::Me& me);
};

// The stored account has not been looked at yet.
struct Opening {
  bool operator==(const Opening&) const = default;
};
// Nobody is signed in.
struct NoAccount {
  bool operator==(const NoAccount&) const = default;
};
// The signed-in account's profile names the time at which the account is deleted.
struct DeletionScheduled {
  std::optional<CoreError> keep_error;  // of the last failed keep
  std::int64_t deletion_scheduled_at_ms = 0;
  bool keep_in_progress = false;  // a keep request is on its way
  bool operator==(const DeletionScheduled&) const = default;
};
// An account is signed in; no profile while only its stored session has been restored.
struct SignedIn {
  std::string account_id;
  std::optional<AccountProfile> profile;
  bool operator==(const SignedIn&) const = default;
};

using AccountStatus = std::variant<Opening, NoAccount, DeletionScheduled, SignedIn>;

// "Opening", "NoAccount", "DeletionScheduled", "SignedIn".
std::string_view status_name(const AccountStatus& status);

struct AccountState {
  AccountStatus status = Opening{};
  // The reason given to the last leave (only an expired session gives one); none once a
  // profile has been published.
  std::optional<CoreError> sign_out_reason;
  bool operator==(const AccountState&) const = default;
};

// What the account's watch holds: the state and the number of its publication. Replacing
// the state counts a new publication even when the state is equal, so that followers are
// woken by every publication; edits that only apply when they change something leave the
// number alone.
struct PublishedAccountState {
  AccountState state;
  std::uint64_t publication = 0;
  bool operator==(const PublishedAccountState&) const = default;
};

// The stream of the account's states: the current state at once, then the newest state
// after each change; the end once the account is gone.
class AccountStateStream {
 public:
  explicit AccountStateStream(runtime::WatchReceiver<PublishedAccountState> receiver) : states_(std::move(receiver)) {}

  // Throws when the waiting task is cancelled.
  boost::asio::awaitable<std::optional<AccountState>> next();

 private:
  StateStream<PublishedAccountState> states_;
};

}  // namespace brivane_core::auth
