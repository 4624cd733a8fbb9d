#include "apps/companion/src/ui/cannot_start/cannot_start_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "apps/companion/src/ui/pixel_os/button.h"
#include "apps/companion/src/ui/testing/widget_probe.h"

namespace brivane_companion::cannot_start {
namespace {

using testing::element;
using Strings = std::vector<std::string>;

constexpr char kReason[] = "the app's folder cannot be made: Permission denied (os error 13)";

CannotStartWindow* shown_window() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<CannotStartWindow*>(widget); window && window->isVisible()) return window;
  }
  return nullptr;
}

TEST(CannotStartWindow, SaysWhyWithTitleBodyAndClose) {
  CannotStartWindow window(kReason);
  testing::show_and_settle(&window);
  EXPECT_EQ(window.windowTitle(), "BRIVANE Companion");
  EXPECT_EQ(window.size(), QSize(400, 300));
  EXPECT_NE(element(&window, "cannot-start"), nullptr);
  EXPECT_EQ(testing::texts(&window), (Strings{"BRIVANE Companion can't start", kReason}));
  EXPECT_EQ(testing::buttons(&window), Strings{"close: Close"});
  auto* close = element<pixel_os::Button>(&window, "close");
  EXPECT_EQ(close->kind(), pixel_os::ButtonKind::Primary);
  EXPECT_TRUE(close->isEnabled());
  EXPECT_EQ(window.focusWidget(), element(&window, "cannot-start"));
}

// Puts the application's quit rule back after a run, for the tests that follow.
class CannotStartRun : public ::testing::Test {
 protected:
  ~CannotStartRun() override { QApplication::setQuitOnLastWindowClosed(was_); }
  bool was_ = QApplication::quitOnLastWindowClosed();
};

// The run's GUI loop ends either way the user closes the window, and the run's exit code
// is 1. The user's action is queued before the loop starts, so it runs inside the loop.
TEST_F(CannotStartRun, CloseEndsTheRunWithExitCodeOne) {
  QPointer<CannotStartWindow> seen;
  QTimer::singleShot(0, [&] {
    seen = shown_window();
    ASSERT_NE(seen, nullptr);
    QTest::mouseClick(element(seen.data(), "close"), Qt::LeftButton);
  });
  EXPECT_EQ(run_cannot_start(kReason), 1);
  EXPECT_TRUE(seen.isNull());
  EXPECT_EQ(shown_window(), nullptr);
}

TEST_F(CannotStartRun, ClosingTheWindowEndsTheRunWithExitCodeOne) {
  QTimer::singleShot(0, [] {
    CannotStartWindow* window = shown_window();
    ASSERT_NE(window, nullptr);
    window->close();
  });
  EXPECT_EQ(run_cannot_start(kReason), 1);
  EXPECT_EQ(shown_window(), nullptr);
}

}  // namespace
}  // namespace brivane_companion::cannot_start
