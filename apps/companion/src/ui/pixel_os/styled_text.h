// A block of text in one of the kit's text styles: the lines wrap at word boundaries, each
// line is centred, and lines sit a fixed line height apart where the style gives one.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace brivane_companion::pixel_os {

struct TextStyle {
  int pixel_size = 15;
  int weight = 0;       // 0: the font's default weight
  int line_height = 0;  // 0: the font's own line spacing
  int min_height = 0;
  QRgb color = 0;
};

class StyledText : public QWidget {
  Q_OBJECT

 public:
  StyledText(const QString& text, const TextStyle& style, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void set_text(const QString& text);
  const TextStyle& style() const { return style_; }
  int line_height() const;
  // How many lines the text takes at `width`.
  int line_count(int width) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  TextStyle style_;
  QFont font_;
};

}  // namespace brivane_companion::pixel_os
