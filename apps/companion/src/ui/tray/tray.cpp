/*
 * Keeps a notification area icon in step with the app and turns menu use into inbox messages.
 * create makes the checks that can fail before it constructs a Tray; the constructor shows the
 * icon with an empty menu, and the first update brings the items and the signals.
 */
#include "apps/companion/src/ui/tray/tray.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <utility>

#include "apps/companion/src/ui/tray/tray_icon_image.h"
#include "core/log-file/src/log.h"

namespace brivane_companion::tray {

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(Inbox inbox, const std::string& tooltip) {
  auto image = tray_icon_image(false);
  if (!image) return std::unexpected(image.error());
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    return std::unexpected(std::string("the tray icon cannot be made: no notification area is running"));
  }
  auto tray = std::make_unique<Tray>(std::move(inbox), std::move(*image), tooltip);
  brivane_log::debug(kTrayTarget, "Companion: tray icon shown");
  return tray;
}

Tray::Tray(Inbox inbox, QIcon icon, const std::string& tooltip)
    : inbox_(std::move(inbox)), icon_(std::make_unique<QSystemTrayIcon>(std::move(icon))) {
  icon_->setToolTip(QString::fromStdString(tooltip));
  menu_ = new QMenu();
  icon_->setContextMenu(menu_);
  icon_->show();
}

// The icon only borrows its menu, so it goes first and the menu is deleted by hand.
Tray::~Tray() {
  icon_->hide();
  icon_.reset();
  delete menu_;
}

void Tray::update(bool linked, const std::string& tooltip, const std::vector<TrayMenuItem>& items) {
  // linked_ changes only once the new image is set, so after a failure the next update with the
  // same value tries again.
  if (linked != linked_) {
    auto image = tray_icon_image(linked);
    if (image) {
      icon_->setIcon(*image);
      linked_ = linked;
    } else {
      brivane_log::error(kTrayTarget, "Companion: the tray icon cannot be changed: {}", image.error());
    }
  }
  icon_->setToolTip(QString::fromStdString(tooltip));

  auto* menu = new QMenu();
  for (const auto& item : items) {
    if (item.separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(item.label));
    action->setData(QString::fromUtf8(item.id.data(), static_cast<qsizetype>(item.id.size())));
    action->setEnabled(item.enabled);
    // An unset `checked` gives a plain item; a set one makes it checkable, so false shows as
    // unticked.
    if (item.checked) {
      action->setCheckable(true);
      action->setChecked(*item.checked);
    }
  }
  QObject::connect(menu, &QMenu::triggered, this,
                   [this](QAction* action) { inbox_(app_message::MenuItem{action->data().toString().toStdString()}); });
  QObject::connect(menu, &QMenu::aboutToShow, this, [this] { inbox_(app_message::TrayPointerEntered{}); });
  icon_->setContextMenu(menu);
  // deleteLater leaves the old menu alive until control returns to the event loop, in case this
  // update was caused by one of its own signals.
  if (menu_ != nullptr) menu_->deleteLater();
  menu_ = menu;
  items_ = items;
}

}  // namespace brivane_companion::tray
