/*
 * Joins the window's signals to the flow's decisions and shows the result. Each input, whether a
 * button or a call from outside, first changes the flow and then redraws, so the window never has
 * to work out a view itself. Requests the flow does not handle are passed on as signals of the
 * same name.
 */
#include "apps/companion/src/ui/welcome/welcome.h"

namespace brivane_companion::welcome {

// launcher_ is declared before flow_, so it is set before the flow takes a reference to it and is
// destroyed after the flow.
Welcome::Welcome(WelcomeWindow* window, std::shared_ptr<SignInLauncher> launcher, WelcomeFlow::PageOpener open_page)
    : QObject(window), window_(window), launcher_(std::move(launcher)), flow_(*launcher_, std::move(open_page)) {
  // Builds a slot from a member function of the flow: the step runs first, then the redraw shows
  // the view it left.
  auto act = [this](void (WelcomeFlow::*step)()) {
    return [this, step] {
      (flow_.*step)();
      redraw();
    };
  };
  connect(window, &WelcomeWindow::sign_in_requested, this, act(&WelcomeFlow::start_sign_in));
  connect(window, &WelcomeWindow::cancel_requested, this, act(&WelcomeFlow::cancel_sign_in));
  connect(window, &WelcomeWindow::try_again_requested, this, act(&WelcomeFlow::restart_sign_in));
  connect(window, &WelcomeWindow::open_again_requested, this, act(&WelcomeFlow::open_again));
  // The window emits these after the click already.
  connect(window, &WelcomeWindow::sign_out_requested, this, &Welcome::sign_out_requested);
  connect(window, &WelcomeWindow::keep_account_requested, this, &Welcome::keep_account_requested);
  connect(window, &WelcomeWindow::environment_switch_requested, this, &Welcome::environment_switch_requested);
  // Replaces whatever view the window was made with by the flow's own first view.
  redraw();
}

void Welcome::redraw() {
  // The QPointer is null once the window is gone, and the redraw is then skipped.
  if (window_) window_->show_view(flow_.view());
}

void Welcome::apply_account_state(const AccountInput& state) {
  flow_.apply_account_state(state);
  redraw();
}

void Welcome::show_failure(const ShownError& error) {
  flow_.show_failure(error);
  redraw();
}

void Welcome::on_sign_in_state(const PageState& state, PageId page) {
  flow_.on_sign_in_state(state, page);
  redraw();
}

void Welcome::on_sign_in_stream_end(const std::optional<ShownError>& failure) {
  flow_.on_sign_in_stream_end(failure);
  redraw();
}

void Welcome::on_restart_result(std::uint64_t attempt, const std::variant<PageState, ShownError>& result) {
  flow_.on_restart_result(attempt, result);
  redraw();
}

}  // namespace brivane_companion::welcome
