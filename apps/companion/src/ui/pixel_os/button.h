// The windows' one button: a 2 px ink border with 4 px corners around a yellow (primary) or
// white (secondary) fill and a bold ink label. An enabled primary button stands on a hard
// ink shadow 4 px below it that disappears while it is pressed; a button focused from the
// keyboard shows a blue border; a disabled button is drawn at 0.4 opacity, takes no focus
// and ignores clicks.
#pragma once

#include <QAbstractButton>
#include <QRect>
#include <QString>

class QPainter;

namespace brivane_companion::pixel_os {

inline constexpr int kButtonMinHeight = 48;
inline constexpr int kButtonPaddingX = 24;
inline constexpr int kButtonBorder = 2;
inline constexpr int kButtonRadius = 4;
inline constexpr int kShadowOffset = 4;
inline constexpr qreal kDisabledOpacity = 0.4;

enum class ButtonKind { Primary, Secondary };

class Button : public QAbstractButton {
  Q_OBJECT

 public:
  // `id` is the element id (object name); `label` is also the accessible name.
  Button(const QString& id, const QString& label, ButtonKind kind, bool enabled, QWidget* parent = nullptr);

  ButtonKind kind() const { return kind_; }
  // The button's face, without the band below it that the shadow takes.
  QRect face_rect() const;
  bool shows_shadow() const;
  bool shows_focus_border() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void follow_enabled();
  void paint_face(QPainter& painter) const;

  ButtonKind kind_;
  // Whether the input that last reached this button came from the keyboard.
  bool keyboard_input_ = false;
};

}  // namespace brivane_companion::pixel_os
