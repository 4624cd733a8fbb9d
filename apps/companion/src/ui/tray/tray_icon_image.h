// The tray icon's image: the built-in PNG row for the screen's DPI, linked or not, decoded
// within a memory limit and taken only as 8-bit RGBA.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <expected>
#include <string>

namespace brivane_companion::tray {

// The system's logical DPI (of the primary screen); 96 without a screen.
int system_dpi();

// The built-in PNG of the row for `dpi`.
QByteArray built_in_tray_png(bool linked, int dpi);

// The icon made from `png`, or the failure text.
std::expected<QIcon, std::string> tray_icon_from_png(const QByteArray& png);

// tray_icon_from_png of the built-in row for the system's DPI.
std::expected<QIcon, std::string> tray_icon_image(bool linked);

}  // namespace brivane_companion::tray
