// The frame that fills a window: the page background, the given padding, a column of
// children 16 px apart, centred across and as a whole centred top to bottom. It can hold
// the focus (never from Tab), so that a window always has a focused element.
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace brivane_companion::pixel_os {

inline constexpr int kPageGap = 16;

class PageFrame : public QWidget {
  Q_OBJECT

 public:
  PageFrame(const QString& id, int padding, QWidget* parent = nullptr);

  // Adds a child at the end of the column: centred at its own width, or across the whole
  // width (text blocks, which wrap and centre their lines, and the rename input box).
  void add(QWidget* child, bool full_width = false);
  // Removes and deletes the children from position `first` on.
  void clear_from(int first);
  int child_count() const;

  // Takes the focus when no element of the window holds it.
  void take_focus_if_none();

 private:
  QVBoxLayout* column_;
};

}  // namespace brivane_companion::pixel_os
