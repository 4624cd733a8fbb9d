// The kit's spinner: an ink arc that turns once every 0.8 s while it is shown.
#pragma once

#include <QWidget>
#include <chrono>

class QVariantAnimation;

namespace brivane_companion::pixel_os {

inline constexpr std::chrono::milliseconds kSpinnerPeriod{800};
inline constexpr int kSpinnerSize = 24;

class Spinner : public QWidget {
  Q_OBJECT

 public:
  explicit Spinner(QWidget* parent = nullptr);

  // The arc's turn in degrees at `elapsed` into a period.
  static qreal angle_at(std::chrono::milliseconds elapsed);
  std::chrono::milliseconds period() const;
  bool turning() const;
  QSize sizeHint() const override { return {kSpinnerSize, kSpinnerSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation* turn_;
  qreal angle_ = 0;
};

}  // namespace brivane_companion::pixel_os
