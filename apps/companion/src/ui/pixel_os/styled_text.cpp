#include "apps/companion/src/ui/pixel_os/styled_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "apps/companion/src/ui/pixel_os/fonts.h"

namespace brivane_companion::pixel_os {
namespace {

// The widest natural line before the text wraps, so a short text asks for what it needs
// and a long one wraps inside the page.
constexpr int kPreferredWidth = 336;

}  // namespace

StyledText::StyledText(const QString& text, const TextStyle& style, QWidget* parent)
    : QWidget(parent), text_(text), style_(style), font_(ui_font(style.pixel_size, style.weight)) {
  setFont(font_);
  setAccessibleName(text);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void StyledText::set_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

int StyledText::line_height() const {
  return style_.line_height > 0 ? style_.line_height : QFontMetrics(font_).lineSpacing();
}

int StyledText::line_count(int width) const {
  if (text_.isEmpty()) return 0;
  QTextLayout layout(text_, font_);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1, width));
    ++lines;
  }
  layout.endLayout();
  return lines;
}

int StyledText::heightForWidth(int width) const {
  return std::max(style_.min_height, line_count(width) * line_height());
}

QSize StyledText::sizeHint() const {
  const int natural = QFontMetrics(font_).horizontalAdvance(text_) + 2;
  const int width = std::min(natural, kPreferredWidth);
  return {width, heightForWidth(width)};
}

QSize StyledText::minimumSizeHint() const { return {0, heightForWidth(kPreferredWidth)}; }

void StyledText::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  QPainter painter(this);
  painter.setPen(QColor::fromRgb(style_.color));
  QTextLayout layout(text_, font_);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetricsF metrics(font_);
  const qreal step = line_height();
  // Within a fixed line height the glyphs sit centred, as a style's line height does in
  // a browser: half the extra space above, half below.
  const qreal lead = (step - metrics.height()) / 2;
  layout.beginLayout();
  int index = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine(), ++index) {
    line.setLineWidth(width());
    const qreal x = (width() - line.naturalTextWidth()) / 2;
    line.setPosition(QPointF(x, index * step + lead));
  }
  layout.endLayout();
  layout.draw(&painter, QPointF(0, 0));
}

}  // namespace brivane_companion::pixel_os
