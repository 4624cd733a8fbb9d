/*
 * Queues work on the application object, so it runs from that thread's event loop and never inside
 * the call, even when posted from the UI thread itself.
 */
#include "apps/companion/src/ui/bridge/ui_post.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

namespace brivane_companion::bridge {

void post_to_ui(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

}  // namespace brivane_companion::bridge
