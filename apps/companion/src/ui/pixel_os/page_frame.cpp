#include "apps/companion/src/ui/pixel_os/page_frame.h"

#include <QApplication>
#include <QPalette>
#include <QVBoxLayout>

#include "apps/companion/src/ui/pixel_os/colors.h"

namespace brivane_companion::pixel_os {

PageFrame::PageFrame(const QString& id, int padding, QWidget* parent) : QWidget(parent) {
  setObjectName(id);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, color(kPageBackground));
  setPalette(palette);
  setFocusPolicy(Qt::ClickFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(padding, padding, padding, padding);
  column_->setSpacing(kPageGap);
  // Stretches above and below centre the column; the children sit between them.
  column_->addStretch(1);
  column_->addStretch(1);
}

int PageFrame::child_count() const { return column_->count() - 2; }

void PageFrame::add(QWidget* child, bool full_width) {
  const int at = column_->count() - 1;
  if (full_width) {
    column_->insertWidget(at, child);
  } else {
    column_->insertWidget(at, child, 0, Qt::AlignHCenter);
  }
  // A child added to a frame on screen shows at once, not after the next event.
  child->show();
}

void PageFrame::clear_from(int first) {
  while (child_count() > first) {
    QLayoutItem* item = column_->takeAt(first + 1);
    if (QWidget* widget = item->widget()) {
      // Focus inside a removed element returns to the page rather than wandering to
      // whatever comes next in the chain.
      QWidget* focused = window()->focusWidget();
      if (focused != nullptr && (focused == widget || widget->isAncestorOf(focused))) setFocus(Qt::OtherFocusReason);
      // Deleted later, since the click that changes the view may come from one of these
      // children; until then they are hidden and nameless, so no lookup by id finds them.
      widget->hide();
      widget->setObjectName(QString());
      for (QObject* inner : widget->findChildren<QObject*>()) inner->setObjectName(QString());
      widget->deleteLater();
    }
    delete item;
  }
}

void PageFrame::take_focus_if_none() {
  QWidget* focused = window()->focusWidget();
  if (focused == nullptr || !focused->isVisibleTo(window()) || !focused->isEnabled()) setFocus(Qt::OtherFocusReason);
}

}  // namespace brivane_companion::pixel_os
