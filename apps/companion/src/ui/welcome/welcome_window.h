// The welcome window: the wordmark, the "Sandbox" badge outside "prod", and the elements of
// the current view. It draws what its entity hands it and reports the user's actions as
// signals; the calls meant for the Companion ("Sign Out", "Keep account", the environment
// switch) are emitted after the current event, never inside it. "Done" closes the window,
// which deletes itself when closed.
#pragma once

#include <QWidget>
#include <expected>
#include <functional>
#include <string>

#include "apps/companion/src/ui/welcome/welcome_view.h"
#include "apps/companion/src/ui/welcome/wordmark_clicks.h"

namespace brivane_companion::pixel_os {
class PageFrame;
}

namespace brivane_companion::welcome {

inline constexpr int kWelcomeWidth = 400;
inline constexpr int kWelcomeHeight = 460;
inline constexpr int kWelcomePadding = 32;
inline constexpr qreal kWordmarkWidth = 160;

class WelcomeWindow : public QWidget {
  Q_OBJECT

 public:
  explicit WelcomeWindow(WelcomeState state, QWidget* parent = nullptr);
  ~WelcomeWindow() override;

  const WelcomeState& state() const { return state_; }
  // Shows another view; the same view again changes nothing.
  void show_view(WelcomeView view);

  // The monotonic clock of the wordmark's clicks (tests drive their own).
  void set_clock(std::function<WordmarkClicks::Clock::time_point()> clock) { clock_ = std::move(clock); }
  const WordmarkClicks& wordmark_clicks() const { return clicks_; }

 signals:
  void sign_in_requested();
  void cancel_requested();
  void open_again_requested();
  void try_again_requested();
  void sign_out_requested();
  void keep_account_requested();
  void environment_switch_requested();

 private:
  void build_view();
  void on_wordmark_click();

  WelcomeState state_;
  pixel_os::PageFrame* frame_;
  int fixed_children_ = 0;
  WordmarkClicks clicks_;
  std::function<WordmarkClicks::Clock::time_point()> clock_;
};

// Opens the window centred on the default display and brings it to the front: the window,
// or the text of why it cannot open.
std::expected<WelcomeWindow*, std::string> open_welcome_window(WelcomeState state);

}  // namespace brivane_companion::welcome
