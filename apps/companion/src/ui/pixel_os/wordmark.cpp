/*
 * Keeps the logo as SVG text in the program, parses it once into a shared renderer and paints it
 * on a button. The width given to the constructor fixes the drawn size; the size hint and the
 * painting both start from that stored value.
 */
#include "apps/companion/src/ui/pixel_os/wordmark.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace brivane_companion::pixel_os {
namespace {

// A display on its stand with three reading bars and a spark: first the hard shadow of
// the whole mark in ink, then the white body (screen, neck, foot, spark), then the yellow
// bars on the screen.
constexpr char kLogoSvg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 301.73 208.84">
<path fill="#111313" fill-opacity="0.7" d="M22 12h250a16 16 0 0 1 16 16v112a16 16 0 0 1-16 16H178v22h34a8 8 0 0 1 8 8v8a8 8 0 0 1-8 8H90a8 8 0 0 1-8-8v-8a8 8 0 0 1 8-8h34v-22H22a16 16 0 0 1-16-16V28a16 16 0 0 1 16-16zM275 168L281 182L295 188L281 194L275 208L269 194L255 188L269 182Z"/>
<path fill="#FFFFFF" d="M16 4h250a16 16 0 0 1 16 16v112a16 16 0 0 1-16 16H16a16 16 0 0 1-16-16V20A16 16 0 0 1 16 4z"/>
<path fill="#FFFFFF" d="M120 148h50v24h-50z"/>
<path fill="#FFFFFF" d="M84 170h122a8 8 0 0 1 8 8v8a8 8 0 0 1-8 8H84a8 8 0 0 1-8-8v-8a8 8 0 0 1 8-8z"/>
<path fill="#FFFFFF" d="M270 164L276 178L290 184L276 190L270 204L264 190L250 184L264 178Z"/>
<path fill="#F6CD6D" d="M46 70h44v52h-44z"/>
<path fill="#F6CD6D" d="M119 34h44v88h-44z"/>
<path fill="#F6CD6D" d="M192 88h44v34h-44z"/>
</svg>
)svg";

}  // namespace

const QByteArray& logo_svg() {
  // The length leaves out the literal's terminating zero byte, which would otherwise follow the
  // closing tag as part of the document.
  static const QByteArray bytes(kLogoSvg, sizeof kLogoSvg - 1);
  return bytes;
}

QSvgRenderer& logo_image() {
  // The renderer is not deleted, so the returned reference stays valid until the process ends.
  static QSvgRenderer* renderer = new QSvgRenderer(logo_svg());
  return *renderer;
}

QSizeF wordmark_size(qreal width) { return {width, width * kWordmarkViewHeight / kWordmarkViewWidth}; }

Wordmark::Wordmark(const QString& id, qreal width, QWidget* parent)
    : QAbstractButton(parent), size_(wordmark_size(width)) {
  setObjectName(id);
  setAccessibleName(QStringLiteral("BRIVANE"));
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Wordmark::sizeHint() const {
  // Rounds up so that the last partial row is not cut off: a drawn height of 110.74 needs 111
  // pixels.
  return {static_cast<int>(std::ceil(size_.width())), static_cast<int>(std::ceil(size_.height()))};
}

void Wordmark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Draws at the exact fractional size, not the widget's rounded one, which would stretch the
  // image slightly.
  logo_image().render(&painter, QRectF(QPointF(0, 0), size_));
}

}  // namespace brivane_companion::pixel_os
