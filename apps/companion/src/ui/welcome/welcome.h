// The welcome window's entity on the UI thread: it owns the window's decisions
// (WelcomeFlow), answers the window's buttons, takes the account's states and the sign-in's
// results, and redraws the window after each. It lives as long as its window (it is the
// window's child), so closing the window drops the attempt with it. The calls meant for
// the Companion leave as signals, after the event that asked for them.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "apps/companion/src/ui/welcome/welcome_flow.h"
#include "apps/companion/src/ui/welcome/welcome_window.h"

namespace brivane_companion::welcome {

class Welcome : public QObject {
  Q_OBJECT

 public:
  // `open_page` opens a sign-in address (open_sign_in_page in the program).
  Welcome(WelcomeWindow* window, std::shared_ptr<SignInLauncher> launcher, WelcomeFlow::PageOpener open_page);

  WelcomeWindow* window() const { return window_; }
  const WelcomeFlow& flow() const { return flow_; }

  void apply_account_state(const AccountInput& state);
  void show_failure(const ShownError& error);
  void on_sign_in_state(const PageState& state, PageId page);
  void on_sign_in_stream_end(const std::optional<ShownError>& failure);
  void on_restart_result(std::uint64_t attempt, const std::variant<PageState, ShownError>& result);

 signals:
  void sign_out_requested();
  void keep_account_requested();
  void environment_switch_requested();

 private:
  void redraw();

  QPointer<WelcomeWindow> window_;
  std::shared_ptr<SignInLauncher> launcher_;
  WelcomeFlow flow_;
};

}  // namespace brivane_companion::welcome
