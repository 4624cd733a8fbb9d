/*
 * Builds the message window and runs the GUI around it. run_cannot_start asks
 * open_cannot_start_window for the window; when missing_display gives a reason, that goes to
 * standard error and no event loop starts. Both outcomes return the same exit code.
 */
#include "apps/companion/src/ui/cannot_start/cannot_start_window.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <cstdio>

#include "apps/companion/src/ui/pixel_os/button.h"
#include "apps/companion/src/ui/pixel_os/page_frame.h"
#include "apps/companion/src/ui/pixel_os/text_styles.h"
#include "apps/companion/src/ui/window_placement.h"

namespace brivane_companion::cannot_start {

CannotStartWindow::CannotStartWindow(const std::string& message, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("BRIVANE Companion"));
  resize(kCannotStartWidth, kCannotStartHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* frame = new pixel_os::PageFrame(QStringLiteral("cannot-start"), kCannotStartPadding, this);
  layout->addWidget(frame);
  frame->add(pixel_os::title_text(QStringLiteral("BRIVANE Companion can't start")), /*full_width=*/true);
  frame->add(pixel_os::body_text(QString::fromStdString(message)), /*full_width=*/true);
  auto* close = new pixel_os::Button(QStringLiteral("close"), QStringLiteral("Close"), pixel_os::ButtonKind::Primary,
                                     /*enabled=*/true);
  // Queued, so the quit runs after the button has finished handling its click.
  connect(close, &QAbstractButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  frame->add(close);
  // Nothing has the focus yet, so the frame takes it and "Close" opens without a focus border.
  frame->take_focus_if_none();
}

std::expected<CannotStartWindow*, std::string> open_cannot_start_window(const std::string& message) {
  if (auto missing = missing_display()) return std::unexpected("the window saying so cannot be opened: " + *missing);
  auto* window = new CannotStartWindow(message);
  place_and_show(window);
  return window;
}

int run_cannot_start(const std::string& message) {
  // Lets the title bar's close end exec(); the "Close" button quits without relying on it.
  QApplication::setQuitOnLastWindowClosed(true);
  auto window = open_cannot_start_window(message);
  if (!window) {
    std::fprintf(stderr, "BRIVANE Companion: %s\n", window.error().c_str());
    return kCannotStartExitCode;
  }
  // The window deletes itself when closed from the title bar. The QPointer turns null once that
  // happens, so the delete below does nothing instead of freeing it twice.
  QPointer<CannotStartWindow> shown = *window;
  QApplication::exec();
  // "Close" quits with the window still open.
  delete shown.data();
  return kCannotStartExitCode;
}

}  // namespace brivane_companion::cannot_start
