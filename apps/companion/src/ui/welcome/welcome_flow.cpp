/*
 * A state machine for the sign-in: buttons, account states and page states come in, and a view
 * comes out. At most one attempt runs, held in sign_in_, and attempt_ changes whenever one is
 * started or dropped. Page states are ignored when no attempt exists, while answers to a restart
 * are matched by number, because they may arrive after the attempt they belong to. Being signed in
 * or scheduled for deletion ends the attempt, and errors never replace the done view.
 */
#include "apps/companion/src/ui/welcome/welcome_flow.h"

#include "core/log-file/src/log.h"

namespace brivane_companion::welcome {
namespace {

constexpr std::string_view kTarget = "brivane_companion::welcome";

std::optional<std::string> sentence_of(const std::optional<ShownError>& error) {
  if (!error) return std::nullopt;
  return error->sentence;
}

// Merges several lambdas into one visitor. With no catch-all among them, a new alternative in a
// variant fails to compile until it is handled.
template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

WelcomeFlow::WelcomeFlow(SignInLauncher& launcher, PageOpener open_page)
    : launcher_(launcher), open_page_(std::move(open_page)) {}

// Destroying the handle stops the delivery of states, and the new number makes answers still under
// way stale. Both are needed: a restart's answer does not depend on the handle.
void WelcomeFlow::abandon_attempt() {
  sign_in_.reset();
  ++attempt_;
}

void WelcomeFlow::fail_unless_done(const ShownError& error) {
  // "You're all set" is never replaced by an error.
  if (!is_done()) view_ = FailedView{error.sentence};
}

void WelcomeFlow::apply_account_state(const AccountInput& state) {
  std::visit(Overloaded{
                 [](const AccountOpening&) {},
                 [this](const AccountNone& none) {
                   // An attempt under way, or one that just failed, keeps its view.
                   if (std::holds_alternative<BrowserOpenedView>(view_) ||
                       std::holds_alternative<SigningInView>(view_) || std::holds_alternative<FailedView>(view_)) {
                     // The reason for the sign-out is dropped in this case, so a message cannot
                     // wipe out a sign-in the user has already begun.
                     return;
                   }
                   view_ = StartView{sentence_of(none.sign_out_reason)};
                 },
                 [this](const AccountDeletionScheduled& scheduled) {
                   // The account has settled what happens next, so a running sign-in is stopped
                   // before the view changes.
                   abandon_attempt();
                   view_ = DeletionScheduledView{scheduled.deletion_sentence, sentence_of(scheduled.keep_error),
                                                 scheduled.keep_in_progress};
                 },
                 [this](const AccountSignedIn&) {
                   abandon_attempt();
                   view_ = DoneView{};
                 },
             },
             state);
}

void WelcomeFlow::show_failure(const ShownError& error) { fail_unless_done(error); }

void WelcomeFlow::start_sign_in() {
  // The old handle is destroyed before a new watch starts, so two attempts never run at once.
  sign_in_.reset();
  ++attempt_;
  view_ = BrowserOpenedView{};
  brivane_log::info(kTarget, "Companion: browser sign-in started");
  // The browser opens only once the page reports the address it waits on.
  sign_in_ = Attempt{std::nullopt, std::nullopt, launcher_.watch_browser_sign_in()};
}

void WelcomeFlow::cancel_sign_in() {
  brivane_log::info(kTarget, "Companion: browser sign-in cancelled");
  abandon_attempt();
  view_ = StartView{};
}

void WelcomeFlow::restart_sign_in() {
  // Without a page id there is nothing to restart: either no attempt is left, or its page has not
  // reported yet. A new attempt takes its place.
  if (!sign_in_ || !sign_in_->page_id) {
    start_sign_in();
    return;
  }
  view_ = BrowserOpenedView{};
  brivane_log::info(kTarget, "Companion: browser sign-in restarted");
  // The number stays the same, since this is still the same attempt; only the page begins again.
  launcher_.restart_browser_sign_in(*sign_in_->page_id, attempt_);
}

void WelcomeFlow::open_again() {
  if (sign_in_ && sign_in_->opened_address) open_page_(*sign_in_->opened_address);
}

void WelcomeFlow::on_sign_in_state(const PageState& state, PageId page) {
  // States of an abandoned attempt change nothing.
  if (!sign_in_) return;
  // Stored for every state, even PageStarting, which changes nothing else; from then on a restart
  // can name the page.
  sign_in_->page_id = page;
  std::visit(Overloaded{
                 [](const PageStarting&) {},
                 [this](const PageWaiting& waiting) {
                   view_ = BrowserOpenedView{};
                   // The same address may be reported more than once, but a browser tab opens only
                   // for a new one. After a restart the page can report a different address, and
                   // that one opens.
                   if (sign_in_->opened_address != waiting.address) {
                     sign_in_->opened_address = waiting.address;
                     open_page_(waiting.address);
                   }
                 },
                 [this](const PageRedeeming&) { view_ = SigningInView{}; },
                 [this](const PageEntered&) { view_ = SigningInView{}; },
                 [this](const PageExpired&) {
                   brivane_log::info(kTarget, "Companion: the sign-in page expired");
                   // No sentence goes with an expiry. The attempt is kept, so trying again
                   // restarts this same page.
                   view_ = FailedView{};
                 },
                 [this](const PageFailed& failed) {
                   brivane_log::warn(kTarget, "Companion: the sign-in failed: {}", failed.error.log_text);
                   view_ = FailedView{failed.error.sentence};
                 },
             },
             state);
}

void WelcomeFlow::on_sign_in_stream_end(const std::optional<ShownError>& failure) {
  if (!failure) return;
  brivane_log::error(kTarget, "Companion: the sign-in page's call failed: {}", failure->log_text);
  // Dropped even when the view is already done. With the attempt gone, the next try starts a new
  // one.
  abandon_attempt();
  fail_unless_done(*failure);
}

void WelcomeFlow::on_restart_result(std::uint64_t attempt, const std::variant<PageState, ShownError>& result) {
  // An answer asked for in attempt 1 is dropped once a cancel has moved the number to 2.
  if (attempt != attempt_) return;
  if (const auto* error = std::get_if<ShownError>(&result)) {
    brivane_log::error(kTarget, "Companion: restarting the sign-in failed: {}", error->log_text);
    // The attempt stays, so the user can ask for another restart of the same page.
    fail_unless_done(*error);
    return;
  }
  if (!sign_in_ || !sign_in_->page_id) return;
  // The answer is treated like a reported state, so a new address in it opens the browser in the
  // same way.
  on_sign_in_state(std::get<PageState>(result), *sign_in_->page_id);
}

}  // namespace brivane_companion::welcome
