// A horizontal row of buttons, 12 px apart, left to right in the order added.
#pragma once

#include <QWidget>
#include <initializer_list>

namespace brivane_companion::pixel_os {

inline constexpr int kButtonRowGap = 12;

QWidget* button_row(std::initializer_list<QWidget*> buttons, QWidget* parent = nullptr);

}  // namespace brivane_companion::pixel_os
