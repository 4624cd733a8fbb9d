/*
 * Tells whether a widget window can open at all, and centres, shows and activates one on the
 * primary display.
 */
#include "apps/companion/src/ui/window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace brivane_companion {

std::optional<std::string> missing_display() {
  // Widgets need a widget application, not merely some Qt application.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return "the GUI has not started";
  if (QGuiApplication::primaryScreen() == nullptr) return "no display is available";
  return std::nullopt;
}

void place_and_show(QWidget* window) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = window->frameGeometry();
    // QWidget::move() places the frame's top-left corner, so the whole frame is centred here, in
    // the area that panels leave free.
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace brivane_companion
