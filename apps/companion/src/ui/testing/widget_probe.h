// Looking into shown windows from tests: elements by id, the texts and ids in the order they
// appear, pixels of a grabbed window.
#pragma once

#include <gtest/gtest.h>
#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "apps/companion/src/ui/pixel_os/styled_text.h"

namespace brivane_companion::testing {

// The visible element with this id, or null.
template <typename T = QWidget>
T* element(QWidget* root, const QString& id) {
  for (T* found : root->findChildren<T*>(id)) {
    if (found->isVisibleTo(root)) return found;
  }
  return nullptr;
}

inline QPoint position_in(QWidget* root, QWidget* widget) { return widget->mapTo(root, QPoint(0, 0)); }

// Visible widgets of type T under `root`, top to bottom, then left to right.
template <typename T>
std::vector<T*> in_reading_order(QWidget* root) {
  std::vector<T*> out;
  for (T* found : root->findChildren<T*>()) {
    if (found->isVisibleTo(root)) out.push_back(found);
  }
  std::sort(out.begin(), out.end(), [root](T* a, T* b) {
    const QPoint pa = position_in(root, a), pb = position_in(root, b);
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
  });
  return out;
}

inline std::vector<std::string> texts(QWidget* root) {
  std::vector<std::string> out;
  for (auto* text : in_reading_order<pixel_os::StyledText>(root)) out.push_back(text->text().toStdString());
  return out;
}

// "id: accessible name" of every visible button, in reading order.
inline std::vector<std::string> buttons(QWidget* root) {
  std::vector<std::string> out;
  for (auto* button : in_reading_order<QAbstractButton>(root)) {
    out.push_back(button->objectName().toStdString() + ": " + button->accessibleName().toStdString());
  }
  return out;
}

// Shows the window and lets it lay out and paint.
inline void show_and_settle(QWidget* window) {
  window->show();
  QApplication::processEvents();
}

inline QImage grab_image(QWidget* window) { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline QRgb pixel_at(const QImage& image, QPoint point) { return image.pixel(point) & 0xFFFFFF; }

// True when each channel is within `tolerance` of the expected colour.
inline ::testing::AssertionResult near_color(QRgb actual, QRgb expected, int tolerance = 2) {
  const int dr = std::abs(qRed(actual) - qRed(expected));
  const int dg = std::abs(qGreen(actual) - qGreen(expected));
  const int db = std::abs(qBlue(actual) - qBlue(expected));
  if (dr <= tolerance && dg <= tolerance && db <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "colour " << QColor(actual).name().toStdString() << " is not near "
                                       << QColor(expected).name().toStdString();
}

// What `over` looks like drawn at `opacity` on `under`.
inline QRgb blend(QRgb over, QRgb under, double opacity) {
  auto mix = [opacity](int a, int b) { return static_cast<int>(std::lround(a * opacity + b * (1 - opacity))); };
  return qRgb(mix(qRed(over), qRed(under)), mix(qGreen(over), qGreen(under)), mix(qBlue(over), qBlue(under)));
}

}  // namespace brivane_companion::testing
