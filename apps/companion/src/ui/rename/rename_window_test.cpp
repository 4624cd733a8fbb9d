/*
 * Drives real rename windows through sequences of page states and checks the visible widgets, the
 * emitted signals and the log. The fixture's tests share one setup: a shown window owned by a
 * unique_ptr, which they never close, because a closed window deletes itself. The tests that do
 * close one open it with open_rename_window and watch it through a QPointer. Elements are looked
 * up by id at each check, since the window may have replaced them between two states.
 */
#include "apps/companion/src/ui/rename/rename_window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "apps/companion/src/ui/pixel_os/button.h"
#include "apps/companion/src/ui/pixel_os/colors.h"
#include "apps/companion/src/ui/pixel_os/spinner.h"
#include "apps/companion/src/ui/rename/name_length_check.h"
#include "apps/companion/src/ui/testing/widget_probe.h"
#include "core/log-file/src/capturing_logger.h"

namespace brivane_companion::rename {
namespace {

using pixel_os::Button;
using testing::buttons;
using testing::element;
using testing::texts;
using Strings = std::vector<std::string>;

// The expected log lines spell this id out, so a change here must be made there too.
constexpr char kComputer[] = "c0mputer1d0000000000aa";

// Each argument goes into the view as given: can_save doesn't follow from the draft or the error,
// so a test sets just the combination it needs.
RenamePageView state(RenameState kind, std::string draft = "Studio PC", bool can_save = false,
                     std::optional<std::string> error = std::nullopt) {
  return {.state = kind,
          .draft = std::move(draft),
          .name = "Studio PC",
          .error = std::move(error),
          .page_id = 1,
          .max_length = kNameLimit,
          .can_save = can_save};
}

// The limit is in UTF-16 units, not in bytes or code points. The cases around 64 tell these apart:
// 63 letters and an emoji are 64 code points but 65 units, so the name is refused.
TEST(NameLengthCheck, CountsUtf16UnitsFromUtf8) {
  const std::string a63(63, 'a');
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t units;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"empty", "", 0, true},
      {"64 ASCII", std::string(64, 'a'), 64, true},
      {"65 ASCII", std::string(65, 'a'), 65, false},
      {"two-byte characters count 1", "\xC3\xA9t\xC3\xA9", 3, true},  // "été"
      {"three-byte characters count 1", "\xE2\x82\xAC", 1, true},
      {"64 euro signs",
       [] {
         // Each euro sign is 3 bytes of UTF-8, so this text has 192 bytes and still fits a limit
         // of 64.
         std::string s;
         for (int i = 0; i < 64; ++i) s += "\xE2\x82\xAC";
         return s;
       }(),
       64, true},
      {"an emoji outside the BMP counts 2", "\xF0\x9F\x98\x80", 2, true},
      {"62 + emoji is 64", std::string(62, 'a') + "\xF0\x9F\x98\x80", 64, true},
      {"63 + emoji is 65", a63 + "\xF0\x9F\x98\x80", 65, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_length(c.text), c.units) << c.name;
    EXPECT_EQ(name_length_check(c.text, 64), c.accepted) << c.name;
    // The count matches what Qt's own UTF-16 strings hold.
    EXPECT_EQ(QString::fromUtf8(c.text.data(), qsizetype(c.text.size())).size(), qsizetype(c.units)) << c.name;
  }
}

// The window is shown in the constructor, before a test applies its first state, so that focus and
// visibility can be checked.
class RenameWindowTest : public ::testing::Test {
 protected:
  RenameWindowTest() : window(std::make_unique<RenameWindow>(kComputer)) { testing::show_and_settle(window.get()); }

  Strings shown_buttons() { return buttons(window.get()); }
  QLineEdit* input() { return element<QLineEdit>(window.get(), "name"); }
  Button* button(const char* id) { return element<Button>(window.get(), id); }

  // Declared before the window so that it is destroyed after it: the capture covers the window's
  // whole life, including the line its destructor logs.
  brivane_log::ScopedLogCapture logs;
  std::unique_ptr<RenameWindow> window;
};

// The same window goes through all three states. Saving counts as a waiting state here because no
// input has been made yet; after an Editing state it would keep the input and disable it.
TEST_F(RenameWindowTest, ShowsASpinnerUntilThePageIsEditable) {
  for (auto kind : {RenameState::Unspecified, RenameState::Loading, RenameState::Saving}) {
    window->apply_page_state(state(kind));
    EXPECT_EQ(texts(window.get()), Strings{"Rename this computer"});
    EXPECT_NE(element<pixel_os::Spinner>(window.get(), "spinner"), nullptr);
    EXPECT_EQ(input(), nullptr);
    EXPECT_EQ(shown_buttons(), Strings{});
  }
  // With nothing to type into or press, the focus rests on the page frame itself, whose id is
  // "rename".
  EXPECT_EQ(window->focusWidget(), element(window.get(), "rename"));
}

// The second Unavailable state rebuilds everything below the title, so the old sentence must be
// gone and not stand beside the new, empty one.
TEST_F(RenameWindowTest, UnavailableBeforeEditingShowsTheSentenceAndClose) {
  window->apply_page_state(state(RenameState::Unavailable, "", false, "You're offline."));
  EXPECT_EQ(texts(window.get()), (Strings{"Rename this computer", "You're offline."}));
  EXPECT_EQ(shown_buttons(), Strings{"close: Close"});
  EXPECT_EQ(element<pixel_os::Spinner>(window.get(), "spinner"), nullptr);
  EXPECT_EQ(button("close")->kind(), pixel_os::ButtonKind::Primary);

  // Without an error the failure line is there, empty.
  window->apply_page_state(state(RenameState::Unavailable, "", false));
  EXPECT_EQ(texts(window.get()), (Strings{"Rename this computer", ""}));
}

// Takes one window from Editing through Saving to Unavailable. The input and both buttons must
// survive each step, with only their enabled state and the failure line changing.
TEST_F(RenameWindowTest, EditingShowsTheInputFailureLineAndButtons) {
  window->apply_page_state(state(RenameState::Editing, "Studio PC", false));
  ASSERT_NE(input(), nullptr);
  EXPECT_EQ(input()->text(), "Studio PC");
  EXPECT_EQ(input()->accessibleName(), "Rename this computer");
  EXPECT_TRUE(input()->isEnabled());
  EXPECT_TRUE(input()->hasFocus());
  EXPECT_EQ(texts(window.get()), (Strings{"Rename this computer", ""}));
  EXPECT_EQ(shown_buttons(), (Strings{"cancel: Cancel", "save: Save"}));
  EXPECT_EQ(button("cancel")->kind(), pixel_os::ButtonKind::Secondary);
  EXPECT_TRUE(button("cancel")->isEnabled());
  EXPECT_FALSE(button("save")->isEnabled());
  EXPECT_EQ(element(window.get(), "name-box")->height(), kInputHeight);

  // The draft differs from the input's text on purpose, to show below that the input ignores it.
  window->apply_page_state(state(RenameState::Editing, "Studio PC 2", true, "That name is already taken."));
  EXPECT_TRUE(button("save")->isEnabled());
  EXPECT_EQ(texts(window.get()), (Strings{"Rename this computer", "That name is already taken."}));
  // The input is made once: later drafts never reset what the user typed.
  EXPECT_EQ(input()->text(), "Studio PC");

  window->apply_page_state(state(RenameState::Saving, "Studio PC 2", false));
  EXPECT_FALSE(input()->isEnabled());
  EXPECT_FALSE(button("save")->isEnabled());
  EXPECT_EQ(shown_buttons(), (Strings{"cancel: Cancel", "save: Save"}));

  // Once the input exists, Unavailable keeps "Cancel" and "Save" and adds no "Close", unlike the
  // same state before editing.
  window->apply_page_state(state(RenameState::Unavailable, "Studio PC 2", false, "You're offline."));
  EXPECT_FALSE(input()->isEnabled());
  EXPECT_EQ(texts(window.get()), (Strings{"Rename this computer", "You're offline."}));
  EXPECT_EQ(shown_buttons(), (Strings{"cancel: Cancel", "save: Save"}));
}

// Starts at 62 units, so two more letters reach the limit of 64 exactly.
TEST_F(RenameWindowTest, EditsAreSentWholeAndTheValidatorRefusesAnEditPastTheLimit) {
  window->apply_page_state(state(RenameState::Editing, std::string(62, 'a'), true));
  QSignalSpy drafts(window.get(), &RenameWindow::draft_changed);
  input()->end(false);
  // Each key is an edit of its own and gives its own signal: the first carries 63 units, the
  // second all 64.
  QTest::keyClicks(input(), "bc");
  EXPECT_EQ(input()->text(), QString(62, 'a') + "bc");
  ASSERT_EQ(drafts.count(), 2);
  EXPECT_EQ(drafts.at(1).at(0).toString(), QString(62, 'a') + "bc");

  // A 65th unit is refused; so is a paste that would pass the limit, whole.
  QTest::keyClicks(input(), "d");
  EXPECT_EQ(input()->text().size(), 64);
  input()->selectAll();
  input()->del();
  // 63 letters and an emoji of 2 units make 65. The input stays empty instead of taking the part
  // that would fit; with 62 letters the total is 64 and the insert below goes through.
  input()->insert(QString(63, 'x') + QString::fromUtf8("\xF0\x9F\x98\x80"));
  EXPECT_EQ(input()->text(), "");
  input()->insert(QString(62, 'x') + QString::fromUtf8("\xF0\x9F\x98\x80"));
  EXPECT_EQ(input()->text().size(), 64);
}

// Three requests are expected in all: Return while "Save" is disabled, then a click on the enabled
// "Save", then the keypad's Enter with Shift held.
TEST_F(RenameWindowTest, EnterAsksForASaveEvenWhileSaveIsDisabled) {
  window->apply_page_state(state(RenameState::Editing, "Studio PC", false));
  QSignalSpy saves(window.get(), &RenameWindow::save_requested);
  // The disabled button itself does nothing.
  QTest::mouseClick(button("save"), Qt::LeftButton);
  EXPECT_EQ(saves.count(), 0);

  QTest::keyClick(input(), Qt::Key_Return);
  EXPECT_EQ(saves.count(), 1);
  EXPECT_TRUE(logs->has(brivane_log::Level::Debug, "Companion: saving computer c0mputer1d0000000000aa's name"));
  // The page answers without saving: still editing, nothing closed.
  window->apply_page_state(state(RenameState::Editing, "Studio PC", false));
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(button("save")->isEnabled());

  window->apply_page_state(state(RenameState::Editing, "Studio PC 2", true));
  QTest::mouseClick(button("save"), Qt::LeftButton);
  QTest::keyClick(input(), Qt::Key_Enter, Qt::ShiftModifier);
  EXPECT_EQ(saves.count(), 3);
}

// The two texts go to different places: the short form to the log, the sentence to the window.
TEST_F(RenameWindowTest, StreamFailureShowsTheSentenceAndLogsTheShortForm) {
  window->apply_stream_failure("transport error: offline", "You're offline.");
  EXPECT_EQ(window->page_state()->state, RenameState::Unavailable);
  EXPECT_FALSE(window->page_state()->can_save);
  EXPECT_EQ(texts(window.get()), (Strings{"Rename this computer", "You're offline."}));
  EXPECT_EQ(shown_buttons(), Strings{"close: Close"});
  EXPECT_TRUE(logs->has(brivane_log::Level::Error,
                        "Companion: computer c0mputer1d0000000000aa's rename page failed: transport error: offline"));
}

// The failure state carries an empty draft, so this also shows that the typed text outlives it.
TEST_F(RenameWindowTest, StreamFailureAfterEditingKeepsTheDisabledInput) {
  window->apply_page_state(state(RenameState::Editing, "Studio PC", true));
  window->apply_stream_failure("transport error: offline", "You're offline.");
  ASSERT_NE(input(), nullptr);
  EXPECT_FALSE(input()->isEnabled());
  EXPECT_EQ(input()->text(), "Studio PC");
  EXPECT_FALSE(button("save")->isEnabled());
  EXPECT_EQ(texts(window.get()), (Strings{"Rename this computer", "You're offline."}));
}

TEST_F(RenameWindowTest, DisabledSaveIsDrawnAtFourTenths) {
  window->apply_page_state(state(RenameState::Editing, "Studio PC", false));
  QApplication::processEvents();
  const QImage shot = testing::grab_image(window.get());
  const QPoint at = testing::position_in(window.get(), button("save"));
  // At opacity 0.4 each channel is 0.4 of the yellow plus 0.6 of the background: 255 over 55 would
  // give 102 + 33 = 135. The point lies a little inside the button's left edge.
  EXPECT_TRUE(testing::near_color(testing::pixel_at(shot, at + QPoint(6, 10)),
                                  testing::blend(pixel_os::kPrimaryYellow, pixel_os::kPageBackground, 0.4)));
  // 50 pixels below the button's top edge the plain page background is expected.
  EXPECT_TRUE(testing::near_color(testing::pixel_at(shot, at + QPoint(button("save")->width() / 2, 50)),
                                  pixel_os::kPageBackground));
  EXPECT_TRUE(testing::near_color(testing::pixel_at(shot, {2, 2}), pixel_os::kPageBackground));
}

// The "closed" line comes from the destructor, so the expected log also proves the order: renamed
// first, deleted after.
TEST(RenameWindow, OpensCentredAndClosesWhenSavedLoggingTheRenameFirst) {
  brivane_log::ScopedLogCapture logs;
  auto opened = open_rename_window(kComputer);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  QPointer<RenameWindow> window = *opened;
  EXPECT_EQ(window->windowTitle(), "Rename this computer");
  EXPECT_EQ(window->size(), QSize(360, 280));
  EXPECT_TRUE(window->isVisible());

  window->apply_page_state(state(RenameState::Editing));
  window->apply_page_state(state(RenameState::Saved));
  // Closing only posts a deferred delete, and no event loop runs here to carry it out, so it is
  // delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(logs->lines_of("brivane_companion::rename"),
            (Strings{"DEBUG Companion: rename window opened for computer c0mputer1d0000000000aa",
                     "INFO Companion: computer c0mputer1d0000000000aa was renamed",
                     "DEBUG Companion: rename window closed for computer c0mputer1d0000000000aa"}));
}

// Each button needs its own state: "cancel" exists once the page has been editable, "close" when
// it is unavailable before that. A new window is opened for each, since the click destroys it.
TEST(RenameWindow, CancelAndCloseCloseTheWindow) {
  for (const char* id : {"cancel", "close"}) {
    QPointer<RenameWindow> window = *open_rename_window(kComputer);
    window->apply_page_state(std::string(id) == "cancel" ? state(RenameState::Editing)
                                                         : state(RenameState::Unavailable));
    QTest::mouseClick(element(window.data(), id), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << id;
  }
}

}  // namespace
}  // namespace brivane_companion::rename
