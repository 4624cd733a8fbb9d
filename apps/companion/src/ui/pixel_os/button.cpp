/*
 * Paints the button by hand from Qt's own button state. The focus, mouse and key handlers pass
 * their event to QAbstractButton and ask for a repaint, some of them first noting whether the
 * input came from the keyboard; painting then reads that through shows_shadow and
 * shows_focus_border. The size hint and face_rect share kShadowOffset and must agree on it, or the
 * shadow would be cut off.
 */
#include "apps/companion/src/ui/pixel_os/button.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "apps/companion/src/ui/pixel_os/colors.h"
#include "apps/companion/src/ui/pixel_os/fonts.h"

namespace brivane_companion::pixel_os {
namespace {

QPainterPath rounded(const QRectF& rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

Button::Button(const QString& id, const QString& label, ButtonKind kind, bool enabled, QWidget* parent)
    : QAbstractButton(parent), kind_(kind) {
  setObjectName(id);
  setText(label);
  setAccessibleName(label);
  setFont(ui_font(15, kBold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setEnabled(enabled);
  // Enabling a new widget changes nothing and sends no EnabledChange, so the focus policy and
  // cursor are set here directly.
  follow_enabled();
}

void Button::follow_enabled() {
  if (isEnabled()) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  } else {
    setFocusPolicy(Qt::NoFocus);
    unsetCursor();
  }
}

// A label 60 px wide gives 60 + 2 * 24 + 2 * 2 = 112 wide and 48 + 4 = 52 high.
QSize Button::sizeHint() const {
  const int label = QFontMetrics(font()).horizontalAdvance(text());
  // The face is 48 px high; the widget reserves the shadow's band below it for every
  // button, so that buttons of a row line up whatever their kind.
  return {label + 2 * kButtonPaddingX + 2 * kButtonBorder, kButtonMinHeight + kShadowOffset};
}

QRect Button::face_rect() const { return QRect(0, 0, width(), height() - kShadowOffset); }

bool Button::shows_shadow() const { return kind_ == ButtonKind::Primary && isEnabled() && !isDown(); }

bool Button::shows_focus_border() const { return isEnabled() && hasFocus() && keyboard_input_; }

void Button::paintEvent(QPaintEvent*) {
  if (isEnabled()) {
    QPainter painter(this);
    paint_face(painter);
    return;
  }
  // The disabled button fades as a whole: drawn opaque into a layer of its own, then the
  // layer at 0.4, so that its border and fill do not show through each other.
  const qreal ratio = devicePixelRatioF();
  // Sized in device pixels: 112 by 52 at ratio 2 makes 224 by 104. Setting the ratio on the image
  // keeps the painting in widget coordinates.
  QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(ratio);
  layer.fill(Qt::transparent);
  {
    // In its own scope so that this painter is finished with the layer before the layer is drawn.
    QPainter layer_painter(&layer);
    paint_face(layer_painter);
  }
  QPainter painter(this);
  painter.setOpacity(kDisabledOpacity);
  painter.drawImage(QPointF(0, 0), layer);
}

void Button::paint_face(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF face = face_rect();
  if (shows_shadow()) {
    // Painted first, so the face covers all of it but the part that sticks out below.
    painter.fillPath(rounded(face.translated(0, kShadowOffset), kButtonRadius), color(kInk));
  }
  // The border is the whole face filled in its colour; the smaller fill painted over it leaves a 2
  // px ring.
  painter.fillPath(rounded(face, kButtonRadius), color(shows_focus_border() ? kFocusBlue : kInk));
  const QRectF inner = face.adjusted(kButtonBorder, kButtonBorder, -kButtonBorder, -kButtonBorder);
  // The inner corners use 4 - 2 / 2.0 = 3 px.
  painter.fillPath(rounded(inner, kButtonRadius - kButtonBorder / 2.0),
                   color(kind_ == ButtonKind::Primary ? kPrimaryYellow : kWhite));
  painter.setPen(color(kInk));
  painter.setFont(font());
  painter.drawText(face, Qt::AlignCenter, text());
}

void Button::focusInEvent(QFocusEvent* event) {
  const auto reason = event->reason();
  // Focus from a click or from code counts as not from the keyboard, so it shows no blue border.
  keyboard_input_ =
      reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
  QAbstractButton::focusInEvent(event);
  update();
}

void Button::focusOutEvent(QFocusEvent* event) {
  QAbstractButton::focusOutEvent(event);
  update();
}

void Button::mousePressEvent(QMouseEvent* event) {
  keyboard_input_ = false;
  QAbstractButton::mousePressEvent(event);
  update();
}

void Button::keyPressEvent(QKeyEvent* event) {
  // A key pressed on a button focused by mouse brings the blue border up without a focus change.
  keyboard_input_ = true;
  QAbstractButton::keyPressEvent(event);
  update();
}

void Button::changeEvent(QEvent* event) {
  // Qt also sends this when a parent is enabled or disabled, so the policy and cursor follow that
  // too.
  if (event->type() == QEvent::EnabledChange) follow_enabled();
  QAbstractButton::changeEvent(event);
}

}  // namespace brivane_companion::pixel_os
