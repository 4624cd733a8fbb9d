/*
 * Builds the welcome page in the constructor and again for each changed view, keeping the wordmark
 * and the badge and replacing what is below them. Control goes one way: show_view stores the view
 * and build_view turns it into widgets, while clicks leave as signals and do not change the view
 * here. The sign-in, cancel, open-again and try-again signals are emitted inside the click;
 * sign-out, keep and the environment switch are queued. open_welcome_window checks for a display
 * first, then creates, places and shows the window.
 */
#include "apps/companion/src/ui/welcome/welcome_window.h"

#include <QApplication>
#include <QMetaObject>
#include <QScreen>
#include <QVBoxLayout>

#include "apps/companion/src/ui/pixel_os/button.h"
#include "apps/companion/src/ui/pixel_os/button_row.h"
#include "apps/companion/src/ui/pixel_os/colors.h"
#include "apps/companion/src/ui/pixel_os/fonts.h"
#include "apps/companion/src/ui/pixel_os/page_frame.h"
#include "apps/companion/src/ui/pixel_os/spinner.h"
#include "apps/companion/src/ui/pixel_os/text_styles.h"
#include "apps/companion/src/ui/pixel_os/wordmark.h"
#include "apps/companion/src/ui/window_placement.h"
#include "core/log-file/src/log.h"

namespace brivane_companion::welcome {
namespace {

constexpr std::string_view kTarget = "brivane_companion::welcome";

using pixel_os::Button;
using pixel_os::ButtonKind;

QString q(const std::string& text) { return QString::fromStdString(text); }

pixel_os::StyledText* badge(QWidget* parent) {
  pixel_os::TextStyle style{.pixel_size = 11, .weight = pixel_os::kBold, .color = pixel_os::kFailureRed};
  auto* text = new pixel_os::StyledText(QStringLiteral("Sandbox"), style, parent);
  text->setObjectName(QStringLiteral("environment"));
  return text;
}

}  // namespace

WelcomeWindow::WelcomeWindow(WelcomeState state, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), clock_([] { return WordmarkClicks::Clock::now(); }) {
  // The window frees itself when closed, so one that may be closed has to live on the heap.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("BRIVANE Companion"));
  resize(kWelcomeWidth, kWelcomeHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  frame_ = new pixel_os::PageFrame(QStringLiteral("welcome"), kWelcomePadding, this);
  layout->addWidget(frame_);

  auto* wordmark = new pixel_os::Wordmark(QStringLiteral("wordmark"), kWordmarkWidth);
  connect(wordmark, &QAbstractButton::clicked, this, &WelcomeWindow::on_wordmark_click);
  frame_->add(wordmark);
  if (state_.is_sandbox) frame_->add(badge(frame_));
  // Taken after the wordmark and the optional badge and before the first view: build_view clears
  // from this index on, so what was added to the frame before this line outlives a change of view.
  fixed_children_ = frame_->child_count();
  build_view();
}

WelcomeWindow::~WelcomeWindow() { brivane_log::debug(kTarget, "Companion: welcome window closed"); }

// The comparison covers the view's texts and flags too, so a new error in the same kind of view
// rebuilds the page, while an equal view keeps its widgets and their focus.
void WelcomeWindow::show_view(WelcomeView view) {
  if (view == state_.view) return;
  state_.view = std::move(view);
  build_view();
}

void WelcomeWindow::on_wordmark_click() {
  // Only the greeting hides the switch; clicks elsewhere leave the count alone.
  if (!std::holds_alternative<StartView>(state_.view)) return;
  if (!clicks_.click(clock_())) return;
  // Queued on this window: the call is dropped if the window is destroyed before it runs.
  QMetaObject::invokeMethod(this, &WelcomeWindow::environment_switch_requested, Qt::QueuedConnection);
}

void WelcomeWindow::build_view() {
  frame_->clear_from(fixed_children_);
  auto add_text = [this](pixel_os::StyledText* text) { frame_->add(text, /*full_width=*/true); };
  auto button = [this](const char* id, const char* label, ButtonKind kind, auto handler) {
    auto* made = new Button(QString::fromLatin1(id), QString::fromUtf8(label), kind, /*enabled=*/true);
    connect(made, &QAbstractButton::clicked, this, handler);
    return made;
  };
  // The Companion's own calls run after the click, outside this window's update.
  auto deferred = [this](void (WelcomeWindow::*signal)()) {
    // The signal is captured by value because the handler runs after build_view has returned.
    return [this, signal] { QMetaObject::invokeMethod(this, signal, Qt::QueuedConnection); };
  };

  // Each view needs its own branch: with no final else, one without a branch would still compile
  // and leave the page bare below the fixed children.
  std::visit(
      [&](const auto& view) {
        using View = std::decay_t<decltype(view)>;
        if constexpr (std::is_same_v<View, StartView>) {
          add_text(pixel_os::title_text(QStringLiteral("Your computer, on BRIVANE")));
          add_text(pixel_os::body_text(QStringLiteral("Show CPU, memory and more on your displays.")));
          if (view.error) add_text(pixel_os::failure_text(q(*view.error)));
          frame_->add(button("sign-in", "Sign in", ButtonKind::Primary, &WelcomeWindow::sign_in_requested));
        } else if constexpr (std::is_same_v<View, BrowserOpenedView>) {
          add_text(pixel_os::title_text(QStringLiteral("Continue in your browser")));
          frame_->add(pixel_os::button_row(
              {button("cancel", "Cancel", ButtonKind::Secondary, &WelcomeWindow::cancel_requested),
               button("open-page-again", "Open again", ButtonKind::Primary, &WelcomeWindow::open_again_requested)}));
        } else if constexpr (std::is_same_v<View, SigningInView>) {
          add_text(pixel_os::title_text(QStringLiteral("Signing in…")));
          frame_->add(new pixel_os::Spinner());
        } else if constexpr (std::is_same_v<View, FailedView>) {
          // The error takes the title's place here instead of adding a failure line.
          add_text(pixel_os::title_text(view.error ? q(*view.error) : QStringLiteral("Sign-in expired.")));
          frame_->add(button("try-again", "Try again", ButtonKind::Primary, &WelcomeWindow::try_again_requested));
        } else if constexpr (std::is_same_v<View, DeletionScheduledView>) {
          add_text(pixel_os::title_text(QStringLiteral("Account deletion scheduled")));
          add_text(pixel_os::body_text(q(view.deletion_sentence)));
          if (view.keep_error) add_text(pixel_os::failure_text(q(*view.keep_error)));
          // While the account is being kept both buttons give way to the spinner, so neither
          // request can be made from this page; an earlier keep error stays in view.
          if (view.keep_in_progress) {
            add_text(pixel_os::body_text(QStringLiteral("Keeping your account…")));
            frame_->add(new pixel_os::Spinner());
          } else {
            frame_->add(pixel_os::button_row(
                {button("sign-out", "Sign Out", ButtonKind::Secondary, deferred(&WelcomeWindow::sign_out_requested)),
                 button("keep-account", "Keep account", ButtonKind::Primary,
                        deferred(&WelcomeWindow::keep_account_requested))}));
          }
        } else if constexpr (std::is_same_v<View, DoneView>) {
          add_text(pixel_os::title_text(QStringLiteral("You're all set")));
          add_text(pixel_os::body_text(QStringLiteral("Find BRIVANE Companion in the taskbar corner.")));
          frame_->add(button("done", "Done", ButtonKind::Primary, &QWidget::close));
        }
      },
      state_.view);
  // Clearing may have removed the focused button, so the page is offered the focus once the new
  // widgets are in.
  frame_->take_focus_if_none();
}

// The pointer does not own the window, which deletes itself on close; a caller that keeps it needs
// a way to notice that, such as QPointer.
std::expected<WelcomeWindow*, std::string> open_welcome_window(WelcomeState state) {
  if (auto missing = missing_display()) return std::unexpected("the welcome window cannot be opened: " + *missing);
  auto* window = new WelcomeWindow(std::move(state));
  place_and_show(window);
  brivane_log::debug(kTarget, "Companion: welcome window opened");
  return window;
}

}  // namespace brivane_companion::welcome
