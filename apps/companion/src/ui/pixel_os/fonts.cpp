#include "apps/companion/src/ui/pixel_os/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace brivane_companion::pixel_os {
namespace {

// The family once per process: the system's general font when fontconfig knows it, else
// whatever it gives for the generic sans-serif.
QString default_family() {
  static const QString family = [] {
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (QFontDatabase::families().contains(general.family())) return general.family();
    QFont sans(QStringLiteral("sans-serif"));
    sans.setStyleHint(QFont::SansSerif);
    return QFontInfo(sans).family();
  }();
  return family;
}

}  // namespace

QFont ui_font(int pixel_size, int weight) {
  QFont font(default_family());
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_size);
  if (weight > 0) font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace brivane_companion::pixel_os
