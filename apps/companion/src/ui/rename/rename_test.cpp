/*
 * Drives a real RenameWindow with simulated input and checks which intents come out and in what
 * order things close. The fake sink and watch write to one shared Channel record, which outlives
 * them, so a test can still read it after the window and the Rename are gone.
 */
#include "apps/companion/src/ui/rename/rename.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "apps/companion/src/ui/testing/widget_probe.h"

namespace brivane_companion::rename {
namespace {

struct Channel {
  bool open = true;
  std::vector<RenameIntent> sent;
  bool page_open = true;
  bool page_closed_before_channel = false;
};

class FakeSink final : public RenameIntentSink {
 public:
  explicit FakeSink(Channel& channel) : channel_(channel) {}
  ~FakeSink() override { channel_.open = false; }
  bool is_open() const override { return channel_.open; }
  void send(RenameIntent intent) override { channel_.sent.push_back(std::move(intent)); }

 private:
  Channel& channel_;
};

class FakeWatch final : public RenamePageWatch {
 public:
  explicit FakeWatch(Channel& channel) : channel_(channel) {}
  // Notes whether the channel is still open at this moment. FakeSink clears that flag when
  // destroyed, so true here means the page went first.
  ~FakeWatch() override {
    channel_.page_closed_before_channel = channel_.open;
    channel_.page_open = false;
  }

 private:
  Channel& channel_;
};

RenamePageView editing(std::uint64_t page, bool can_save) {
  RenamePageView state;
  state.state = RenameState::Editing;
  state.draft = "Studio PC";
  state.name = "Studio PC";
  state.page_id = page;
  state.can_save = can_save;
  return state;
}

class RenameTest : public ::testing::Test {
 protected:
  RenameTest() {
    window = new RenameWindow("c0mputer1d0000000000aa");
    // The window owns this object, so the raw pointer dangles once the window is deleted.
    rename = new Rename(window, std::make_unique<FakeSink>(channel), std::make_unique<FakeWatch>(channel));
    testing::show_and_settle(window);
  }
  // Runs before the channel member is destroyed, so the fakes can still write to it. If a test has
  // already closed the window the QPointer is null, and deleting null does nothing.
  ~RenameTest() override { delete window.data(); }

  Channel channel;
  QPointer<RenameWindow> window;
  Rename* rename;
};

TEST_F(RenameTest, DraftsBeforeTheFirstStateAreDropped) {
  rename->send_draft("early");
  rename->save();
  EXPECT_TRUE(channel.sent.empty());
}

TEST_F(RenameTest, EditsAndEnterBecomeIntentsForTheLatestPage) {
  window->apply_page_state(editing(5, false));
  auto* input = testing::element<QLineEdit>(window, "name");
  // Puts the cursor at the end without selecting, so the typed "!" is appended to the draft.
  input->end(false);
  QTest::keyClicks(input, "!");
  // Enter with "Save" disabled still asks; the page decides.
  QTest::keyClick(input, Qt::Key_Return);
  window->apply_page_state(editing(6, true));
  QTest::mouseClick(testing::element(window, "save"), Qt::LeftButton);
  // The first two intents carry page 5 and the last carries 6, because the id is read when the
  // intent is sent. Applying a state adds no draft intent of its own.
  EXPECT_EQ(channel.sent,
            (std::vector<RenameIntent>{{5, DraftIntent{"Studio PC!"}}, {5, SaveIntent{}}, {6, SaveIntent{}}}));
}

TEST_F(RenameTest, IntentsAfterTheChannelClosedAreDropped) {
  window->apply_page_state(editing(5, true));
  // Makes is_open() answer false while the sink object is still alive.
  channel.open = false;
  rename->send_draft("late");
  rename->save();
  EXPECT_TRUE(channel.sent.empty());
}

TEST_F(RenameTest, ClosingTheWindowClosesThePageThenTheChannel) {
  window->apply_page_state(editing(5, true));
  QTest::mouseClick(testing::element(window, "cancel"), Qt::LeftButton);
  // The window is deleted through a deferred delete event, which is delivered here by hand as no
  // event loop is running.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_FALSE(channel.page_open);
  EXPECT_FALSE(channel.open);
  EXPECT_TRUE(channel.page_closed_before_channel);
}

}  // namespace
}  // namespace brivane_companion::rename
