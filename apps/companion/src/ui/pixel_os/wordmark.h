// The product's wordmark: a built-in SVG document (view box 0 0 301.73 208.84), rendered by
// Qt Svg from one shared renderer, and a widget that draws it at a caller's width with the
// view box's aspect ratio and reports clicks as a button named "BRIVANE".
#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QSizeF>

class QSvgRenderer;

namespace brivane_companion::pixel_os {

inline constexpr qreal kWordmarkViewWidth = 301.73;
inline constexpr qreal kWordmarkViewHeight = 208.84;

// The SVG document itself.
const QByteArray& logo_svg();
// The shared image, made on first use.
QSvgRenderer& logo_image();
// The size at which the wordmark is drawn `width` wide.
QSizeF wordmark_size(qreal width);

class Wordmark : public QAbstractButton {
  Q_OBJECT

 public:
  // `id` is the element id.
  Wordmark(const QString& id, qreal width, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSizeF size_;
};

}  // namespace brivane_companion::pixel_os
