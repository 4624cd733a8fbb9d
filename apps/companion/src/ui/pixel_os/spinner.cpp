/*
 * Runs a looping animation from 0 to 360 degrees and draws an arc at its current value. The
 * animation writes the angle and asks for a repaint, and paintEvent reads it. Show and hide events
 * start and stop the animation, so a hidden spinner causes no repaints.
 */
#include "apps/companion/src/ui/pixel_os/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

#include "apps/companion/src/ui/pixel_os/colors.h"

namespace brivane_companion::pixel_os {

Spinner::Spinner(QWidget* parent) : QWidget(parent), turn_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("spinner"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  turn_->setStartValue(0.0);
  turn_->setEndValue(360.0);
  turn_->setDuration(static_cast<int>(kSpinnerPeriod.count()));
  // A count of -1 repeats until stop() is called.
  turn_->setLoopCount(-1);
  connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    angle_ = value.toReal();
    update();
  });
}

qreal Spinner::angle_at(std::chrono::milliseconds elapsed) {
  const auto within = elapsed.count() % kSpinnerPeriod.count();
  return 360.0 * static_cast<qreal>(within) / static_cast<qreal>(kSpinnerPeriod.count());
}

std::chrono::milliseconds Spinner::period() const { return std::chrono::milliseconds(turn_->duration()); }

bool Spinner::turning() const { return turn_->state() == QAbstractAnimation::Running; }

void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  turn_->start();
}

void Spinner::hideEvent(QHideEvent* event) {
  turn_->stop();
  QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color(kInk), 3, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  // Half of the 3 pixel pen falls outside the path, so an inset of 2.5 leaves 1 pixel clear at the
  // edges; a 24 pixel widget gets a 19 pixel box.
  const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
  // Qt counts angles anticlockwise in sixteenths of a degree; the arc turns clockwise.
  painter.drawArc(box, static_cast<int>(-angle_ * 16), 270 * 16);
}

}  // namespace brivane_companion::pixel_os
