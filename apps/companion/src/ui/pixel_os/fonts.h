// Fonts of the text styles: the toolkit's default family (from fontconfig on Linux) at the
// style's pixel size and weight, falling back to any sans-serif face.
#pragma once

#include <QFont>

namespace brivane_companion::pixel_os {

inline constexpr int kBold = 700;

// `weight` 0 keeps the default weight.
QFont ui_font(int pixel_size, int weight = 0);

}  // namespace brivane_companion::pixel_os
