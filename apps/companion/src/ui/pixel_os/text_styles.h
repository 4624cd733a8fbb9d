// The three text styles of the windows: a bold ink title, grey body text and the red failure
// line, which keeps its height even when empty so that views do not jump.
#pragma once

#include <QString>

#include "apps/companion/src/ui/pixel_os/styled_text.h"

namespace brivane_companion::pixel_os {

TextStyle title_style();
TextStyle body_style();
TextStyle failure_style();

StyledText* title_text(const QString& text, QWidget* parent = nullptr);
StyledText* body_text(const QString& text, QWidget* parent = nullptr);
// Element id "failure"; `text` may be empty.
StyledText* failure_text(const QString& text, QWidget* parent = nullptr);

}  // namespace brivane_companion::pixel_os
