// The colours of the companion's windows: a warm off-white page, dark ink, a yellow primary
// fill, a red failure line and a blue keyboard-focus border. All fully opaque.
#pragma once

#include <QColor>

namespace brivane_companion::pixel_os {

inline constexpr QRgb kInk = 0xFF111313;
inline constexpr QRgb kPageBackground = 0xFFF4F1E8;
inline constexpr QRgb kBodyGrey = 0xFF6B6E6E;
inline constexpr QRgb kFailureRed = 0xFFE5522F;
inline constexpr QRgb kPrimaryYellow = 0xFFF6CD6D;
inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr QRgb kFocusBlue = 0xFF7A92C2;

inline QColor color(QRgb rgb) { return QColor::fromRgb(rgb); }

}  // namespace brivane_companion::pixel_os
