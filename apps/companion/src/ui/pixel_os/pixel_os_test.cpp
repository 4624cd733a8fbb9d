/*
 * Draws the kit's widgets in a real window and checks them through sampled pixels, reported state
 * and simulated input. The widget tests build a Page, which puts the given widgets in a centred
 * row, shows the window and waits until it is active. They then grab an image and compare colours
 * at points worked out from a widget's position in that window. A grab is a snapshot, so a test
 * that changes a widget must grab again before it samples. Text styles, the SVG document and the
 * spinner's angles are checked without any window.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontInfo>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <memory>

#include "apps/companion/src/ui/pixel_os/button.h"
#include "apps/companion/src/ui/pixel_os/button_row.h"
#include "apps/companion/src/ui/pixel_os/colors.h"
#include "apps/companion/src/ui/pixel_os/page_frame.h"
#include "apps/companion/src/ui/pixel_os/spinner.h"
#include "apps/companion/src/ui/pixel_os/text_styles.h"
#include "apps/companion/src/ui/pixel_os/wordmark.h"
#include "apps/companion/src/ui/testing/widget_probe.h"

namespace brivane_companion::pixel_os {
namespace {

using testing::blend;
using testing::grab_image;
using testing::near_color;
using testing::pixel_at;
using testing::position_in;

// A page with one row of buttons, as the windows build them.
struct Page {
  // Owns the widget tree: the layout and the frame are made as its children, so they go when the
  // Page leaves scope.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  PageFrame* frame = nullptr;

  explicit Page(std::initializer_list<QWidget*> row) {
    window->resize(400, 300);
    auto* layout = new QVBoxLayout(window.get());
    // With no margins the frame reaches the window's edges, which the background test relies on
    // when it samples two pixels in from the corners.
    layout->setContentsMargins(0, 0, 0, 0);
    frame = new PageFrame(QStringLiteral("page"), 32, window.get());
    layout->addWidget(frame);
    frame->add(button_row(row));
    testing::show_and_settle(window.get());
    window->activateWindow();
    // A widget has keyboard focus only while its window is active, so the focus tests depend on
    // this wait. It is an EXPECT because googletest's fatal assertions cannot be used in a
    // constructor.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  // A point inside the button's face, clear of its border and label.
  QPoint face_point(Button* button) const { return position_in(window.get(), button) + QPoint(6, 10); }
  // A point in the band under the face where the shadow falls.
  QPoint shadow_point(Button* button) const {
    // Halfway across and two pixels up from the bottom edge: for a button 100 wide and 50 high,
    // that is (50, 48) from its top left corner.
    return position_in(window.get(), button) + QPoint(button->width() / 2, button->height() - 2);
  }
  // The topmost pixel row at half the width, well away from the corners.
  QPoint border_point(Button* button) const {
    return position_in(window.get(), button) + QPoint(button->width() / 2, 0);
  }
};

TEST(PixelButton, PrimaryStandsOnAnInkShadowUntilPressed) {
  auto* primary = new Button("go", "Go", ButtonKind::Primary, true);
  Page page{primary};
  QImage shot = grab_image(page.window.get());
  EXPECT_TRUE(near_color(pixel_at(shot, page.face_point(primary)), kPrimaryYellow));
  EXPECT_TRUE(near_color(pixel_at(shot, page.shadow_point(primary)), kInk));
  EXPECT_TRUE(primary->shows_shadow());

  // Sets the pressed state directly, with no mouse event and no pressed or clicked signal, so the
  // button stays down while the image is taken.
  primary->setDown(true);
  shot = grab_image(page.window.get());
  EXPECT_FALSE(primary->shows_shadow());
  EXPECT_TRUE(near_color(pixel_at(shot, page.shadow_point(primary)), kPageBackground));
  EXPECT_TRUE(near_color(pixel_at(shot, page.face_point(primary)), kPrimaryYellow));
}

TEST(PixelButton, SecondaryIsWhiteAndNeverHasAShadow) {
  auto* secondary = new Button("back", "Back", ButtonKind::Secondary, true);
  Page page{secondary};
  // Both states are checked because a primary button loses its shadow on being pressed, while this
  // kind must look the same up and down.
  for (bool down : {false, true}) {
    secondary->setDown(down);
    const QImage shot = grab_image(page.window.get());
    EXPECT_FALSE(secondary->shows_shadow());
    EXPECT_TRUE(near_color(pixel_at(shot, page.face_point(secondary)), kWhite));
    EXPECT_TRUE(near_color(pixel_at(shot, page.shadow_point(secondary)), kPageBackground));
    EXPECT_TRUE(near_color(pixel_at(shot, page.border_point(secondary)), kInk));
  }
}

TEST(PixelButton, DisabledIsFadedToFourTenthsTakesNoFocusAndIgnoresClicks) {
  auto* disabled = new Button("save", "Save", ButtonKind::Primary, false);
  Page page{disabled};
  const QImage shot = grab_image(page.window.get());
  // A faded button lets the page show through, so the expected colours are the button's own mixed
  // with the page background at 0.4.
  EXPECT_TRUE(near_color(pixel_at(shot, page.face_point(disabled)), blend(kPrimaryYellow, kPageBackground, 0.4)));
  EXPECT_TRUE(near_color(pixel_at(shot, page.border_point(disabled)), blend(kInk, kPageBackground, 0.4)));
  EXPECT_TRUE(near_color(pixel_at(shot, page.shadow_point(disabled)), kPageBackground));
  EXPECT_FALSE(disabled->shows_shadow());
  EXPECT_EQ(disabled->focusPolicy(), Qt::NoFocus);
  EXPECT_NE(disabled->cursor().shape(), Qt::PointingHandCursor);

  // The spy must exist before the input is sent, since it records only signals emitted after it is
  // connected.
  QSignalSpy clicks(disabled, &QAbstractButton::clicked);
  QTest::mouseClick(disabled, Qt::LeftButton);
  disabled->setFocus();
  // The key is delivered straight to the button whether or not it has focus, so this checks that
  // the disabled button itself ignores Space, not merely that focus was refused.
  QTest::keyClick(disabled, Qt::Key_Space);
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_FALSE(disabled->shows_focus_border());

  // Enabled later, it becomes a full button.
  disabled->setEnabled(true);
  // Focus policy, cursor and shadow must follow later changes of the enabled state; setting them
  // once from the constructor's argument would fail here.
  EXPECT_EQ(disabled->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(disabled->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(disabled->shows_shadow());
}

TEST(PixelButton, LooksAndNamesAsTheTableSays) {
  Button button("sign-in", "Sign in", ButtonKind::Primary, true);
  // No layout sizes this button, as it is never put in a Page, so it takes its preferred size by
  // hand before its face is measured.
  button.resize(button.sizeHint());
  EXPECT_EQ(button.objectName(), "sign-in");
  EXPECT_EQ(button.accessibleName(), "Sign in");
  // The face is measured rather than the whole widget, because the shadow's band lies below the
  // face.
  EXPECT_EQ(button.face_rect().height(), kButtonMinHeight);
  // The label is measured in the button's own font, so the check holds whichever font the system
  // supplies: the text's width plus 24 pixels on either side is the least allowed.
  EXPECT_GE(button.sizeHint().width(), QFontMetrics(button.font()).horizontalAdvance("Sign in") + 2 * 24);
  EXPECT_EQ(button.font().pixelSize(), 15);
  EXPECT_EQ(button.font().weight(), QFont::Bold);
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

TEST(PixelButton, AssistiveTechnologySeesAButtonNamedByItsLabel) {
  auto* button = new Button("keep-account", "Keep account", ButtonKind::Primary, true);
  auto* wordmark = new Wordmark("wordmark", 160);
  Page page{button, wordmark};
  // The list's type is written out because the two pointers have different types, from which a
  // plain braced list could not deduce one.
  for (QWidget* widget : std::initializer_list<QWidget*>{button, wordmark}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), "Keep account");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(wordmark)->text(QAccessible::Name), "BRIVANE");
}

TEST(PixelButton, BlueBorderOnlyForFocusFromTheKeyboard) {
  auto* first = new Button("first", "First", ButtonKind::Secondary, true);
  auto* second = new Button("second", "Second", ButtonKind::Primary, true);
  Page page{first, second};
  // Focus starts on the frame, so the first Tab has a known starting point and lands on the first
  // button.
  page.frame->setFocus();

  // The key goes to the window, which moves focus on from the widget that has it. This gives the
  // button a keyboard focus reason, which a bare setFocus() would not.
  QTest::keyClick(page.window.get(), Qt::Key_Tab);
  ASSERT_TRUE(first->hasFocus());
  EXPECT_TRUE(first->shows_focus_border());
  EXPECT_TRUE(near_color(pixel_at(grab_image(page.window.get()), page.border_point(first)), kFocusBlue));

  QTest::keyClick(page.window.get(), Qt::Key_Tab);
  ASSERT_TRUE(second->hasFocus());
  EXPECT_FALSE(first->shows_focus_border());
  EXPECT_TRUE(second->shows_focus_border());
  // The border must go back to ink once focus has moved on, so the first button has to repaint on
  // losing focus as well as on gaining it.
  EXPECT_TRUE(near_color(pixel_at(grab_image(page.window.get()), page.border_point(first)), kInk));

  // A click focuses the button without the keyboard's border.
  QTest::mouseClick(first, Qt::LeftButton);
  ASSERT_TRUE(first->hasFocus());
  EXPECT_FALSE(first->shows_focus_border());
  EXPECT_TRUE(near_color(pixel_at(grab_image(page.window.get()), page.border_point(first)), kInk));
}

TEST(PageFrame, FillsWithTheBackgroundAndTakesFocusWhenNothingHasIt) {
  auto* button = new Button("go", "Go", ButtonKind::Primary, true);
  Page page{button};
  const QImage shot = grab_image(page.window.get());
  EXPECT_TRUE(near_color(pixel_at(shot, {2, 2}), kPageBackground));
  EXPECT_TRUE(near_color(pixel_at(shot, {397, 297}), kPageBackground));
  // The row sits centred both ways.
  const QPoint at = position_in(page.window.get(), button->parentWidget());
  const QSize size = button->parentWidget()->size();
  // The window is 400 by 300, so its centre is (200, 150). The tolerance of 1 covers an odd
  // leftover pixel: a row 101 wide placed at x = 149 has its centre at 199.5.
  EXPECT_NEAR(at.x() + size.width() / 2.0, 200, 1);
  EXPECT_NEAR(at.y() + size.height() / 2.0, 150, 1);

  // Covers both cases: with focus cleared the frame must take it, and with the button focused the
  // same call must leave it there.
  button->clearFocus();
  page.frame->take_focus_if_none();
  EXPECT_TRUE(page.frame->hasFocus());
  button->setFocus();
  page.frame->take_focus_if_none();
  EXPECT_TRUE(button->hasFocus());
}

TEST(TextStyles, SizesWeightsColoursAndLineHeights) {
  // These widgets are made without a parent, so the unique_ptr is what deletes them.
  std::unique_ptr<StyledText> title(title_text("Title"));
  std::unique_ptr<StyledText> body(body_text("Body"));
  std::unique_ptr<StyledText> failure(failure_text("Failure"));
  EXPECT_EQ(title->font().pixelSize(), 22);
  EXPECT_EQ(title->font().weight(), QFont::Bold);
  EXPECT_EQ(title->style().color, kInk);
  EXPECT_EQ(body->font().pixelSize(), 15);
  // The title has no such check: its style gives no line height, so the value follows the font's
  // own line spacing.
  EXPECT_EQ(body->line_height(), 22);
  EXPECT_EQ(body->style().color, kBodyGrey);
  EXPECT_EQ(failure->font().pixelSize(), 13);
  EXPECT_EQ(failure->line_height(), 19);
  EXPECT_EQ(failure->style().color, kFailureRed);
  EXPECT_EQ(failure->objectName(), "failure");
  // A sans-serif face was found on this system.
  EXPECT_FALSE(QFontInfo(body->font()).family().isEmpty());
}

TEST(TextStyles, WrappedBodyLinesAreTwentyTwoPixelsApartAndAnEmptyFailureLineKeepsItsHeight) {
  std::unique_ptr<StyledText> body(body_text("Show CPU, memory and more on your displays, and then some more words"));
  const int lines = body->line_count(200);
  // Fails the test if the text does not wrap at this width, since a single line would say nothing
  // about the distance between lines.
  ASSERT_GE(lines, 2);
  EXPECT_EQ(body->heightForWidth(200), lines * 22);

  // An empty text counts as no lines, so its height comes from the style's minimum: max(19, 0 *
  // 19) = 19. One line gives 19 too, so a message can appear without moving the layout.
  std::unique_ptr<StyledText> empty(failure_text(""));
  EXPECT_EQ(empty->heightForWidth(300), 19);
  EXPECT_EQ(empty->sizeHint().height(), 19);
  std::unique_ptr<StyledText> one(failure_text("No"));
  EXPECT_EQ(one->heightForWidth(300), 19);
}

TEST(Wordmark, DocumentHasTheViewBoxAndItsEightPathsInOrder) {
  QXmlStreamReader reader(logo_svg());
  QString view_box;
  std::vector<std::string> fills;
  std::vector<std::string> opacities;
  // Malformed XML also ends this loop, because atEnd() turns true on an error; the hasError()
  // check after it tells the two endings apart.
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    const auto attributes = reader.attributes();
    if (reader.name() == QLatin1String("svg")) view_box = attributes.value("viewBox").toString();
    if (reader.name() == QLatin1String("path")) {
      fills.push_back(attributes.value("fill").toString().toStdString());
      opacities.push_back(attributes.value("fill-opacity").toString().toStdString());
    }
  }
  ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  EXPECT_EQ(view_box, "0 0 301.73 208.84");
  // The order matters as SVG paints later paths over earlier ones: the shadow lies at the bottom
  // and the yellow bars on top.
  EXPECT_EQ(fills, (std::vector<std::string>{"#111313", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#F6CD6D",
                                             "#F6CD6D", "#F6CD6D"}));
  // A missing attribute reads as an empty string, so only the first path may carry an opacity.
  EXPECT_EQ(opacities, (std::vector<std::string>{"0.7", "", "", "", "", "", "", ""}));
  EXPECT_TRUE(logo_image().isValid());
  // Equal addresses show that repeated calls hand out the same renderer.
  EXPECT_EQ(&logo_image(), &logo_image());
}

TEST(Wordmark, KeepsTheViewBoxAspectAt160PixelsWideAndIsAButtonNamedBrivane) {
  // 160 * 208.84 / 301.73 is about 110.743. The widget's size is in whole pixels and rounds up,
  // hence 111 below.
  EXPECT_NEAR(wordmark_size(160).height(), 110.74, 0.01);
  auto* wordmark = new Wordmark("wordmark", 160);
  Page page{wordmark};
  EXPECT_EQ(wordmark->size(), QSize(160, 111));
  EXPECT_EQ(wordmark->accessibleName(), "BRIVANE");
  EXPECT_EQ(wordmark->focusPolicy(), Qt::NoFocus);
  // Drawn: the middle of the screen is white, the tallest bar yellow.
  const QImage shot = grab_image(page.window.get());
  const QPoint origin = position_in(page.window.get(), wordmark);
  // Turns view box coordinates into window pixels with one scale for both axes, about 0.53: (100,
  // 20) becomes (53, 10) and (141, 80) becomes (74, 42), counted from the wordmark's corner.
  auto at_view = [&](double x, double y) { return origin + QPoint(int(x * 160 / 301.73), int(y * 160 / 301.73)); };
  EXPECT_TRUE(near_color(pixel_at(shot, at_view(100, 20)), kWhite));
  EXPECT_TRUE(near_color(pixel_at(shot, at_view(141, 80)), kPrimaryYellow));
  // Refusing focus must not stop the wordmark from taking mouse clicks.
  QSignalSpy clicks(wordmark, &QAbstractButton::clicked);
  QTest::mouseClick(wordmark, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
}

TEST(Spinner, TurnsOnceEveryEightTenthsOfASecondWhileShown) {
  EXPECT_EQ(kSpinnerPeriod, std::chrono::milliseconds(800));
  EXPECT_DOUBLE_EQ(Spinner::angle_at(std::chrono::milliseconds(0)), 0);
  EXPECT_DOUBLE_EQ(Spinner::angle_at(std::chrono::milliseconds(400)), 180);
  // Past one period the angle starts again: 1000 ms is 200 ms into the second turn, a quarter of
  // 800, so 90 degrees.
  EXPECT_DOUBLE_EQ(Spinner::angle_at(std::chrono::milliseconds(1000)), 90);

  auto* spinner = new Spinner();
  // Building the spinner does not start it; the Page does by showing it, and hide() stops it at
  // once without an event loop.
  EXPECT_FALSE(spinner->turning());
  Page page{spinner};
  EXPECT_EQ(spinner->period(), std::chrono::milliseconds(800));
  EXPECT_TRUE(spinner->turning());
  spinner->hide();
  EXPECT_FALSE(spinner->turning());
}

}  // namespace
}  // namespace brivane_companion::pixel_os
