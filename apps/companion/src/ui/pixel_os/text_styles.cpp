/*
 * Pairs three fixed styles with factories that return a new StyledText, which the caller must
 * delete if it passes no parent.
 */
#include "apps/companion/src/ui/pixel_os/text_styles.h"

#include "apps/companion/src/ui/pixel_os/colors.h"
#include "apps/companion/src/ui/pixel_os/fonts.h"

namespace brivane_companion::pixel_os {

// Fields not named keep TextStyle's defaults, so the title uses the font's own line spacing.
// Designated initialisers must follow the struct's declaration order.
TextStyle title_style() { return {.pixel_size = 22, .weight = kBold, .color = kInk}; }
TextStyle body_style() { return {.pixel_size = 15, .line_height = 22, .color = kBodyGrey}; }
TextStyle failure_style() { return {.pixel_size = 13, .line_height = 19, .min_height = 19, .color = kFailureRed}; }

StyledText* title_text(const QString& text, QWidget* parent) { return new StyledText(text, title_style(), parent); }

StyledText* body_text(const QString& text, QWidget* parent) { return new StyledText(text, body_style(), parent); }

StyledText* failure_text(const QString& text, QWidget* parent) {
  auto* line = new StyledText(text, failure_style(), parent);
  line->setObjectName(QStringLiteral("failure"));
  return line;
}

}  // namespace brivane_companion::pixel_os
