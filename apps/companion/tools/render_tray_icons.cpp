// Build-time tool: renders the tray icon's SVG drawing to the PNG rows the program carries.
//   render_tray_icons <drawing.svg> <out prefix> <size>...
// writes <out prefix>-<size>.png for each size, 8-bit RGBA.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: render_tray_icons <drawing.svg> <out prefix> <size>...\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer drawing(QString::fromLocal8Bit(argv[1]));
  if (!drawing.isValid()) {
    std::fprintf(stderr, "render_tray_icons: %s is no drawing\n", argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const int size = QString::fromLocal8Bit(argv[i]).toInt();
    if (size <= 0 || size > 512) {
      std::fprintf(stderr, "render_tray_icons: %s is no size\n", argv[i]);
      return 1;
    }
    QImage image(size, size, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawing.render(&painter);
    painter.end();
    const QString out = QString::fromLocal8Bit(argv[2]) + "-" + QString::number(size) + ".png";
    if (!image.save(out, "PNG")) {
      std::fprintf(stderr, "render_tray_icons: cannot write %s\n", qPrintable(out));
      return 1;
    }
  }
  return 0;
}
