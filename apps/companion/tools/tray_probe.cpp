// Shows the tray as it is for a signed-in account whose link is up, for the tray test under
// Xvfb and for scripts/screenshots:
//   tray_probe [--open-menu]
// prints "tray shown" once the icon is in the notification area, and with --open-menu opens
// the menu beside it and prints "menu open". Runs until stdin closes.
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

#include "apps/companion/src/shell/tray_menu.h"
#include "apps/companion/src/ui/tray/tray.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool open_menu = argc > 1 && QString::fromLocal8Bit(argv[1]) == "--open-menu";

  using namespace brivane_companion;
  auto tray = tray::Tray::create([](AppMessage) {}, "BRIVANE Companion");
  if (!tray) {
    std::fprintf(stderr, "tray_probe: %s\n", tray.error().c_str());
    return 1;
  }
  TrayMenuInputs inputs;
  brivane_core::auth::AccountProfile profile;
  profile.email = "ada@example.com";
  inputs.account = {AccountView::Phase::Known, {brivane_core::auth::SignedIn{"1001", profile}, std::nullopt}, {}};
  RunStatus linked;
  linked.view.state = RunStatusView::State::Linked;
  linked.view.readings = 5;
  linked.computer_id = "AAAAAAAAAAAAAAAAAAAAAA";
  inputs.link = {LinkView::Phase::Running, "1001", linked};
  inputs.hardware_sensors = brivane_core::companion::HardwareSensorsStatus{
      1, brivane_core::companion::HardwareSensorsState::On, brivane_core::companion::HardwareSensorsTurn::None};
  inputs.claude_code_usage.known = true;
  inputs.claude_code_usage.state = brivane_core::companion::claude_code::ClaudeCodeUsageState::Off;
  inputs.open_at_login = true;
  (*tray)->update(tray_linked(inputs), tray_menu_tooltip(inputs), tray_menu(inputs));

  // The icon is placed once the tray host has embedded it: its geometry is then known.
  QTimer poll;
  bool shown = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (shown) return;
    const QRect where = (*tray)->icon()->geometry();
    if (!where.isValid() || where.isEmpty()) return;
    shown = true;
    std::printf("tray shown at %d,%d\n", where.x(), where.y());
    std::fflush(stdout);
    if (open_menu) {
      (*tray)->menu()->popup(where.bottomLeft() + QPoint(0, 4));
      QTimer::singleShot(300, [&] {
        QMenu* menu = (*tray)->menu();
        if (!menu->isVisible()) return;
        for (QAction* action : menu->actions()) {
          if (action->isSeparator()) {
            std::printf("item -\n");
          } else {
            std::printf("item %s|%s%s\n", qPrintable(action->text()), action->isEnabled() ? "on" : "off",
                        action->isCheckable() ? (action->isChecked() ? "|checked" : "|unchecked") : "");
          }
        }
        std::printf("menu open\n");
        std::fflush(stdout);
      });
    }
  });
  poll.start(50);

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[64];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
  });
  return app.exec();
}
