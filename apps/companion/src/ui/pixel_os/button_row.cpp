/*
 * Puts the buttons into a new widget without margins; the layout makes that widget their parent,
 * so they are deleted along with the row.
 */
#include "apps/companion/src/ui/pixel_os/button_row.h"

#include <QHBoxLayout>

namespace brivane_companion::pixel_os {

QWidget* button_row(std::initializer_list<QWidget*> buttons, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kButtonRowGap);
  for (QWidget* button : buttons) layout->addWidget(button);
  row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return row;
}

}  // namespace brivane_companion::pixel_os
