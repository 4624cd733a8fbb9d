/*
 * Listens to the window's draft and save signals and sends them on as intents, stamped with the
 * page id the window holds at that moment.
 */
#include "apps/companion/src/ui/rename/rename.h"

namespace brivane_companion::rename {

// The window becomes the QObject parent, so destroying it destroys this object too.
Rename::Rename(RenameWindow* window, std::unique_ptr<RenameIntentSink> intents, std::unique_ptr<RenamePageWatch> watch)
    : QObject(window), window_(window), intents_(std::move(intents)), watch_(std::move(watch)) {
  connect(window, &RenameWindow::draft_changed, this,
          [this](const QString& draft) { send_draft(draft.toStdString()); });
  connect(window, &RenameWindow::save_requested, this, &Rename::save);
}

// The page closes before the channel does, so no intent reaches a page being torn down.
Rename::~Rename() {
  watch_.reset();
  intents_.reset();
}

void Rename::send_draft(const std::string& text) {
  // The order counts: the window must still exist before its state is asked for, and a state must
  // exist before its page id is read below.
  if (!window_ || !window_->page_state() || !intents_->is_open()) return;
  intents_->send(RenameIntent{window_->page_state()->page_id, DraftIntent{text}});
}

void Rename::save() {
  if (!window_ || !window_->page_state() || !intents_->is_open()) return;
  intents_->send(RenameIntent{window_->page_state()->page_id, SaveIntent{}});
}

}  // namespace brivane_companion::rename
