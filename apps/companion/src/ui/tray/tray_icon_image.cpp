/*
 * Picks the built-in PNG for the screen's DPI, checks its header, then decodes it into an icon.
 * Each failing step returns its text, and the size and format checks come before any pixel is
 * decoded.
 */
#include "apps/companion/src/ui/tray/tray_icon_image.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <cmath>
#include <limits>
#include <string_view>

#include "apps/companion/src/shell/tray_icon_rows.h"

namespace brivane_companion::tray {

namespace {
// An image of 4096 x 4096 pixels at 4 bytes each takes exactly this much.
constexpr int kDecodeLimitMiB = 64;  // 67108864 bytes
}

int system_dpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 96;
  return static_cast<int>(std::lround(screen->logicalDotsPerInch()));
}

QByteArray built_in_tray_png(bool linked, int dpi) {
  const int side = tray_icon_row_size(tray_icon_wanted_size(dpi));
  // A linked icon with a side of 32 would be read from ":/tray/tray-linked-32.png".
  QFile file(QStringLiteral(":/tray/tray-%1-%2.png").arg(linked ? "linked" : "unlinked").arg(side));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

std::expected<QIcon, std::string> tray_icon_from_png(const QByteArray& png) {
  const auto format = read_png_format(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
  if (!format) return std::unexpected("the tray icon does not read: not a PNG file");
  const std::uint64_t row_bytes = static_cast<std::uint64_t>(format->width) * 4;
  // Dividing the maximum by the height tests width * 4 * height without computing a product that
  // could overflow; a height of 0 is kept out of the division.
  if (format->height != 0 &&
      row_bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / format->height) {
    return std::unexpected("the tray icon is too large");
  }
  if (auto refusal = tray_png_refusal(*format)) return std::unexpected(*refusal);

  // QBuffer takes a pointer to a non-const array, hence the local copy, which must outlive the
  // reader.
  QByteArray bytes = png;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setAllocationLimit(kDecodeLimitMiB);
  QImage image = reader.read();
  if (image.isNull()) return std::unexpected("the tray icon does not read: " + reader.errorString().toStdString());
  QPixmap pixmap = QPixmap::fromImage(image.convertToFormat(QImage::Format_RGBA8888));
  if (pixmap.isNull()) return std::unexpected("the tray icon cannot be used: no pixmap can be made of it");
  return QIcon(pixmap);
}

std::expected<QIcon, std::string> tray_icon_image(bool linked) {
  return tray_icon_from_png(built_in_tray_png(linked, system_dpi()));
}

}  // namespace brivane_companion::tray
