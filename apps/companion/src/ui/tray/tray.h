// Tray: the icon in the notification area (StatusNotifierItem where a watcher runs, else the
// XEmbed tray), its tooltip and its menu, rebuilt from the menu model at every update.
// Choosing an item sends its id to the inbox; opening the menu sends TrayPointerEntered,
// since the desktop tells nothing when the pointer enters the icon, and the menu's opening
// is the moment the user looks at what it shows. Used on the UI thread only.
#pragma once

#include <QIcon>
#include <QObject>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/companion/src/shell/app_message.h"
#include "apps/companion/src/shell/tray_menu.h"

class QMenu;
class QSystemTrayIcon;

namespace brivane_companion::tray {

inline constexpr std::string_view kTrayTarget = "brivane_companion::tray";

class Tray : public QObject {
  Q_OBJECT

 public:
  // Sends into the Companion's inbox; safe to call with a closed inbox.
  using Inbox = std::function<void(AppMessage)>;

  // The tray with the unlinked image and `tooltip`, shown; the failure text when there is
  // no notification area or the image cannot be used.
  static std::expected<std::unique_ptr<Tray>, std::string> create(Inbox inbox, const std::string& tooltip);

  // Without the check for a notification area (where none runs, the icon stays unseen).
  Tray(Inbox inbox, QIcon icon, const std::string& tooltip);
  ~Tray() override;

  // Replaces the image when `linked` changed, the tooltip, and the menu (always anew).
  void update(bool linked, const std::string& tooltip, const std::vector<TrayMenuItem>& items);

  bool linked() const { return linked_; }
  const std::vector<TrayMenuItem>& items() const { return items_; }
  QSystemTrayIcon* icon() const { return icon_.get(); }
  QMenu* menu() const { return menu_; }

 private:
  Inbox inbox_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QMenu* menu_ = nullptr;
  std::vector<TrayMenuItem> items_;
  bool linked_ = false;
};

}  // namespace brivane_companion::tray
