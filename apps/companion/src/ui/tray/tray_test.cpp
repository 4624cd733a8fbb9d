// The tray on Qt's offscreen platform: its images, its menu as built from the model, and
// what its menu sends to the inbox.
#include "apps/companion/src/ui/tray/tray.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <string>
#include <vector>

#include "apps/companion/src/shell/tray_icon_rows.h"
#include "apps/companion/src/ui/tray/tray_icon_image.h"

namespace brivane_companion::tray {
namespace {

// The view borrows the bytes without copying them, so the array must stay alive and unchanged
// while the view is in use.
std::string_view view_of(const QByteArray& bytes) {
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

TEST(TrayIconImage, EveryRowIsBuiltInAsEightBitRgbaOfItsSize) {
  // 96 DPI is the unscaled size and 144 is one and a half times that; 97 is one step off it, so a
  // DPI that is no round scale is checked as well.
  for (int dpi : {96, 97, 120, 144, 168, 192, 216, 240, 288}) {
    // The expected side comes from the sizing functions themselves, so the test holds no pixel
    // sizes of its own and follows a change to the rows.
    const int side = tray_icon_row_size(tray_icon_wanted_size(dpi));
    QByteArray linked = built_in_tray_png(true, dpi);
    QByteArray other = built_in_tray_png(false, dpi);
    for (const QByteArray* png : {&linked, &other}) {
      auto format = read_png_format(view_of(*png));
      // An assertion rather than an expectation, because the format is dereferenced on the lines
      // that follow.
      ASSERT_TRUE(format) << dpi;
      EXPECT_EQ(format->width, static_cast<std::uint32_t>(side)) << dpi;
      EXPECT_EQ(format->height, static_cast<std::uint32_t>(side)) << dpi;
      // No refusal means the format is accepted; the next check then decodes the same bytes in
      // full.
      EXPECT_EQ(tray_png_refusal(*format), std::nullopt) << dpi;
      EXPECT_TRUE(tray_icon_from_png(*png).has_value()) << dpi;
    }
    EXPECT_NE(linked, other) << dpi;  // the linked image lights the upper face
  }
}

TEST(TrayIconImage, ThePngChecksRefuseWhatIsNotEightBitRgba) {
  QImage rgb(16, 16, QImage::Format_RGB888);
  // A new QImage has uninitialised pixels, so it is filled before it is saved.
  rgb.fill(Qt::gray);
  QByteArray png;
  QBuffer buffer(&png);
  // The buffer writes straight into the array, so after the save it holds a complete, valid PNG
  // whose one defect is the missing alpha channel.
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(rgb.save(&buffer, "PNG"));
  auto refused = tray_icon_from_png(png);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the tray icon is RGB 8-bit, not 8-bit RGBA");

  auto garbage = tray_icon_from_png(QByteArray("not an image"));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), "the tray icon does not read: not a PNG file");

  // A PNG's signature (8 bytes) and header chunk (25 bytes) end at byte 33, so 60 bytes still hold
  // a readable size and format and the reading has to fail further on.
  QByteArray cut = built_in_tray_png(false, 96).left(60);  // the header, then nothing
  auto truncated = tray_icon_from_png(cut);
  ASSERT_FALSE(truncated);
  // Just the start of the message is compared, since the reason after it is not fixed here.
  EXPECT_TRUE(truncated.error().starts_with("the tray icon does not read: ")) << truncated.error();
}

class TrayMenuTest : public ::testing::Test {
 protected:
  // Declared before the tray, whose callback writes to it: members are destroyed in reverse order,
  // so the list outlives the tray.
  std::vector<AppMessage> sent;
  Tray tray{[this](AppMessage message) { sent.push_back(std::move(message)); }, *tray_icon_image(false),
            "BRIVANE Companion"};
};

TEST_F(TrayMenuTest, TheMenuIsBuiltFromTheModelAndTheOldOneReleased) {
  const std::vector<TrayMenuItem> items = {
      TrayMenuItem::plain("ada@example.com", "account", false),
      TrayMenuItem::plain("Rename This Computer\u2026", "rename", true),
      TrayMenuItem::line(),
      TrayMenuItem::check("Hardware Sensors \u2014 Turning on\u2026", "hardware-sensors", false, true),
      TrayMenuItem::check("Open at Login", "start-at-login", true, false),
      TrayMenuItem::line(),
      TrayMenuItem::plain("Quit BRIVANE Companion", "quit", true),
  };
  // A QPointer turns null when its object is destroyed, which lets the test see the old menu go
  // without touching freed memory.
  QPointer<QMenu> first = tray.menu();
  tray.update(true, "BRIVANE Companion \u00b7 Connected", items);
  EXPECT_TRUE(tray.linked());
  EXPECT_EQ(tray.icon()->toolTip(), QString::fromUtf8("BRIVANE Companion \u00b7 Connected"));
  // The icon has to be given the new menu too, or it would go on showing the one being released.
  ASSERT_EQ(tray.icon()->contextMenu(), tray.menu());
  const auto actions = tray.menu()->actions();
  // Separators count as actions, so the seven items give seven actions and one index serves both
  // lists.
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(items.size()));
  for (qsizetype i = 0; i < actions.size(); ++i) {
    const auto& item = items[static_cast<std::size_t>(i)];
    SCOPED_TRACE(item.label);
    EXPECT_EQ(actions[i]->isSeparator(), item.separator);
    // A separator has no label, id or state worth comparing.
    if (item.separator) continue;
    EXPECT_EQ(actions[i]->text().toStdString(), item.label);
    // The id travels in the action's data; it is what a chosen item reports, while the label is
    // only shown.
    EXPECT_EQ(actions[i]->data().toString().toStdString(), std::string(item.id));
    EXPECT_EQ(actions[i]->isEnabled(), item.enabled);
    // An item with a checked value is checkable even when that value is false; an item without one
    // is a plain entry.
    EXPECT_EQ(actions[i]->isCheckable(), item.checked.has_value());
    if (item.checked) {
      EXPECT_EQ(actions[i]->isChecked(), *item.checked);
    }
  }
  EXPECT_EQ(tray.items(), items);
  // No event loop runs in the test, so deferred deletions stay queued until they are delivered by
  // hand here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());

  QPointer<QMenu> second = tray.menu();
  tray.update(true, "BRIVANE Companion \u00b7 Connected", items);  // the same model: a new menu all the same
  // If the old menu were already gone the QPointer would read as null, so a reused address could
  // not make the two look equal.
  EXPECT_NE(tray.menu(), second.data());
}

TEST_F(TrayMenuTest, ChoosingAnItemAndOpeningTheMenuReachTheInbox) {
  tray.update(false, "BRIVANE Companion",
              {TrayMenuItem::plain("Sign In\u2026", "sign-in", true), TrayMenuItem::line(),
               TrayMenuItem::plain("Quit BRIVANE Companion", "quit", true)});
  EXPECT_FALSE(tray.linked());
  // The signal is emitted by hand in place of opening the menu on screen.
  emit tray.menu()->aboutToShow();
  // The separator takes index 1, so index 2 is the quit item.
  tray.menu()->actions()[2]->trigger();
  // Exactly two messages, in the order of the two actions above; the types are asserted before the
  // id is read.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<app_message::TrayPointerEntered>(sent[0]));
  ASSERT_TRUE(std::holds_alternative<app_message::MenuItem>(sent[1]));
  EXPECT_EQ(std::get<app_message::MenuItem>(sent[1]).id, "quit");
}

}  // namespace
}  // namespace brivane_companion::tray
