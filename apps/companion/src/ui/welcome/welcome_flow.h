// What the welcome window's entity decides: which view shows, the attempts of the browser
// sign-in (started, restarted on the same page, abandoned), when the sign-in address opens
// in the browser, and which late results are dropped. It knows no GUI and no core: the core
// work goes through a launcher, the address through an opener, and the caller redraws the
// window from view() after each call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "apps/companion/src/ui/welcome/welcome_view.h"

namespace brivane_companion::welcome {

// An error as the window uses it: the sentence it shows and the short form it logs.
struct ShownError {
  std::string sentence;
  std::string log_text;
  bool operator==(const ShownError&) const = default;
};

// The account's states, as far as the window follows them.
struct AccountOpening {};
struct AccountNone {
  std::optional<ShownError> sign_out_reason;
};
struct AccountDeletionScheduled {
  std::string deletion_sentence;
  std::optional<ShownError> keep_error;
  bool keep_in_progress = false;
};
struct AccountSignedIn {};
using AccountInput = std::variant<AccountOpening, AccountNone, AccountDeletionScheduled, AccountSignedIn>;

// The public states of the sign-in page; PageStarting stands for a page with none yet.
struct PageStarting {};
struct PageWaiting {
  std::string address;
};
struct PageRedeeming {};
struct PageEntered {};
struct PageExpired {};
struct PageFailed {
  ShownError error;
};
using PageState = std::variant<PageStarting, PageWaiting, PageRedeeming, PageEntered, PageExpired, PageFailed>;

using PageId = std::uint64_t;

// The running sign-in of one attempt; dropping it stops the core's task and the delivery
// of its states.
class SignInAttemptHandle {
 public:
  virtual ~SignInAttemptHandle() = default;
};

class SignInLauncher {
 public:
  virtual ~SignInLauncher() = default;
  // Starts a browser sign-in whose page states reach on_sign_in_state and whose end
  // reaches on_sign_in_stream_end.
  virtual std::unique_ptr<SignInAttemptHandle> watch_browser_sign_in() = 0;
  // Asks the open page to start again; the answer reaches on_restart_result with `attempt`.
  virtual void restart_browser_sign_in(PageId page, std::uint64_t attempt) = 0;
};

class WelcomeFlow {
 public:
  using PageOpener = std::function<void(const std::string& address)>;

  WelcomeFlow(SignInLauncher& launcher, PageOpener open_page);

  const WelcomeView& view() const { return view_; }
  std::uint64_t attempt() const { return attempt_; }
  bool has_attempt() const { return sign_in_.has_value(); }
  std::optional<PageId> page_id() const { return sign_in_ ? sign_in_->page_id : std::nullopt; }

  void apply_account_state(const AccountInput& state);
  // A failure from elsewhere (a link that could not be handled); dropped once done.
  void show_failure(const ShownError& error);

  // "Sign in", "Cancel", "Try again", "Open again".
  void start_sign_in();
  void cancel_sign_in();
  void restart_sign_in();
  void open_again();

  void on_sign_in_state(const PageState& state, PageId page);
  // The watched call ended: normally (none) or with an error.
  void on_sign_in_stream_end(const std::optional<ShownError>& failure);
  // The answer to a restart asked during `attempt`: the page's state or an error.
  void on_restart_result(std::uint64_t attempt, const std::variant<PageState, ShownError>& result);

 private:
  struct Attempt {
    std::optional<PageId> page_id;
    std::optional<std::string> opened_address;
    std::unique_ptr<SignInAttemptHandle> handle;
  };

  void abandon_attempt();
  void fail_unless_done(const ShownError& error);
  bool is_done() const { return std::holds_alternative<DoneView>(view_); }

  SignInLauncher& launcher_;
  PageOpener open_page_;
  std::optional<Attempt> sign_in_;
  WelcomeView view_ = StartView{};
  std::uint64_t attempt_ = 0;
};

}  // namespace brivane_companion::welcome
