// The bridge against a real core runtime and a real page registry, with the UI thread's
// event loop pumped by the test.
#include "apps/companion/src/ui/bridge/launch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/page/page_registry.h"
#include "core/src/runtime/oneshot.h"
#include "core/src/runtime/runtime.h"

namespace brivane_companion::bridge {
namespace {

namespace asio = boost::asio;
using brivane_core::CoreError;
using brivane_core::PageId;
using brivane_core::PageRecord;
using brivane_core::PageRegistry;
using brivane_core::Result;

// A page whose close hook counts.
struct Closes {
  // Atomic because the page is opened by a core task, while the test polls the count from its own
  // thread.
  std::atomic<int> count{0};
};
class CountPage : public PageRecord<int> {
 public:
  static constexpr std::string_view kTypeName = "CountPage";
  // The page starts at state 0, which is why a follower sees "state 0" before anything is
  // published.
  CountPage(PageId id, Closes& closes) : PageRecord(id, 0), closes_(closes) {}
  void on_closed() { ++closes_.count; }

 private:
  // Held by reference, so the Closes must outlive each page; the test that opens one declares it
  // before the registry.
  Closes& closes_;
};

// The receiving side of a delivery: apply callbacks append one line per message to `seen`, so a
// test can compare content, count and order at once.
class Entity : public QObject {
 public:
  std::vector<std::string> seen;
};

std::string describe(const StreamMessage<int>& message) {
  // Read by position in the variant: 0 is a state, 1 a failure with its error, and whatever
  // remains is the end. A 7 followed by an unauthorized error reads "state 7", "failed
  // Unauthorized".
  if (auto* state = std::get_if<0>(&message)) return "state " + std::to_string(*state);
  if (auto* failed = std::get_if<1>(&message)) return "failed " + error_log_text(failed->error);
  return "ended";
}

// Runs the UI thread's queued work until `done` holds; false when it never does (the core
// side is stuck), after a bound far beyond what the work needs.
template <typename Predicate>
bool pump_until(Predicate done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    // The 10 ms limit brings control back to the deadline check even when events keep arriving.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs everything already posted to the UI thread, after the core side said it posted it.
void drain_ui() {
  // Several passes, so that work queued by one pass is picked up by a later one.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class Bridge : public ::testing::Test {
 protected:
  // Declared before `core`, which is initialised from it. As a fixture member it also outlives the
  // locals of a test body, so handles and registries are destroyed while the runtime still exists.
  brivane_core::runtime::Runtime runtime{{.worker_threads = 2}};
  asio::any_io_executor core = runtime.executor();
};

TEST_F(Bridge, AWatchDeliversEveryStateInOrderThenItsEnd) {
  Entity entity;
  constexpr int kStates = 500;
  // The handle has to be kept in a variable: its destructor cancels, so a discarded one would stop
  // the delivery at once.
  auto handle = launch_watch<int>(
      core, &entity,
      [](WatchSink<int> sink) -> asio::awaitable<Result<void>> {
        for (int i = 1; i <= kStates; ++i) sink.send(i);  // faster than the UI applies them
        co_return Result<void>{};
      },
      [](Entity& e, StreamMessage<int> message) { e.seen.push_back(describe(message)); });
  // 500 states and one end make 501 messages; a merged or lost state would leave the count short
  // and the wait would time out.
  ASSERT_TRUE(pump_until([&] { return entity.seen.size() == kStates + 1; }));
  for (int i = 0; i < kStates; ++i) ASSERT_EQ(entity.seen[i], "state " + std::to_string(i + 1));
  EXPECT_EQ(entity.seen.back(), "ended");
}

TEST_F(Bridge, AWatchWhoseCallFailsEndsWithTheError) {
  Entity entity;
  auto handle = launch_watch<int>(
      core, &entity,
      [](WatchSink<int> sink) -> asio::awaitable<Result<void>> {
        sink.send(7);
        // The failure takes the place of the normal end, so two messages arrive in all, and the
        // state sent before it still comes first.
        co_return std::unexpected(CoreError::unauthorized());
      },
      [](Entity& e, StreamMessage<int> message) { e.seen.push_back(describe(message)); });
  ASSERT_TRUE(pump_until([&] { return entity.seen.size() == 2; }));
  EXPECT_EQ(entity.seen, (std::vector<std::string>{"state 7", "failed Unauthorized"}));
}

TEST_F(Bridge, DroppingAWatchWhileItsCoreTaskWaitsClosesThePageAndDeliversNothingMore) {
  Closes closes;
  PageRegistry<CountPage> registry;
  Entity entity;
  // Carries the page from the core task to the test, which needs it to publish.
  auto [page_open_tx, page_open_rx] = brivane_core::runtime::oneshot<std::shared_ptr<CountPage>>();
  auto handle = launch_watch<int>(
      core, &entity,
      [&registry, &closes,
       page_open_tx = std::move(page_open_tx)](WatchSink<int> sink) mutable -> asio::awaitable<Result<void>> {
        auto [page, stream] = registry.open(closes);
        // Sent before the loop, because the test blocks on it and publishes nothing until it has
        // the page.
        page_open_tx.send(page);
        // Follows the page until it closes; the test's publishes come through here.
        while (auto state = co_await stream.next()) sink.send(*state);
        co_return Result<void>{};
      },
      [](Entity& e, StreamMessage<int> message) { e.seen.push_back(describe(message)); });
  auto page = runtime.block_on(page_open_rx.receive()).value();
  page->publish(1);
  ASSERT_TRUE(pump_until([&] { return entity.seen.size() == 2; }));  // the first state, then 1
  EXPECT_EQ(entity.seen, (std::vector<std::string>{"state 0", "state 1"}));

  page->publish(2);  // may be queued for the UI, or not yet sent, when the handle goes
  // Runs on the thread that also delivers, so the delivery is already off when the pump below
  // reaches a queued state 2.
  handle.cancel();
  // The abort takes effect on the core side, so the close has to be waited for. The test still
  // holds `page`, so the count shows that the task's end closes it, not the release of the last
  // pointer.
  ASSERT_TRUE(pump_until([&] { return closes.count.load() == 1; }));
  EXPECT_TRUE(registry.open_pages().empty());
  // The page is closed but kept alive by the test's pointer; a publish now must reach nobody.
  page->publish(3);
  drain_ui();
  EXPECT_EQ(entity.seen, (std::vector<std::string>{"state 0", "state 1"}));  // no state 2 or 3, no "ended"
  EXPECT_FALSE(handle.is_active());
}

TEST_F(Bridge, AWatchForAnEntityThatIsGoneDropsItsMessages) {
  auto entity = std::make_unique<Entity>();
  // Kept outside the entity, so that a callback run by mistake would still have somewhere to
  // record it.
  std::vector<std::string> seen;
  // `go` holds the task back until the entity is destroyed, and `sent` tells the test that the
  // message has been handed to the sink.
  auto [go_tx, go_rx] = brivane_core::runtime::oneshot<int>();
  auto [sent_tx, sent_rx] = brivane_core::runtime::oneshot<int>();
  auto handle = launch_watch<int>(
      core, entity.get(),
      [go_rx = std::move(go_rx),
       sent_tx = std::move(sent_tx)](WatchSink<int> sink) mutable -> asio::awaitable<Result<void>> {
        (void)co_await go_rx.receive();
        sink.send(5);
        sent_tx.send(1);
        co_return Result<void>{};
      },
      [&seen](Entity&, StreamMessage<int> message) { seen.push_back(describe(message)); });
  // Must come before `go`, otherwise the message could be sent while the entity still exists.
  entity.reset();
  go_tx.send(1);
  (void)runtime.block_on(sent_rx.receive());
  drain_ui();
  // `sent` fires before the task returns, so its end may be posted after the first drain. Waiting
  // for the task and draining again covers that last message too.
  EXPECT_TRUE(pump_until([&] { return handle.core_task_finished(); }));
  drain_ui();
  EXPECT_TRUE(seen.empty());
}

TEST_F(Bridge, ACallAppliesItsResultToTheEntityThatAsked) {
  Entity entity;
  launch_call(
      core, &entity, []() -> asio::awaitable<Result<int>> { co_return 41 + 1; },
      [](Entity& e, Result<int> result) { e.seen.push_back(result ? std::to_string(*result) : "error"); });
  // Waits for any line rather than for "42", so an error result fails in the comparison below
  // instead of after the 20 second limit.
  ASSERT_TRUE(pump_until([&] { return !entity.seen.empty(); }));
  EXPECT_EQ(entity.seen, std::vector<std::string>{"42"});
}

TEST_F(Bridge, ACallWhoseEntityIsGoneStillDoesItsWorkAndDropsTheResult) {
  auto entity = std::make_unique<Entity>();
  // Written by the core task and read by the test, hence atomic; `applied` is a plain bool because
  // its callback belongs to the UI thread, which is the test's own.
  std::atomic<bool> worked{false};
  bool applied = false;
  auto [done_tx, done_rx] = brivane_core::runtime::oneshot<int>();
  auto [go_tx, go_rx] = brivane_core::runtime::oneshot<int>();
  launch_call(
      core, entity.get(),
      [&worked, go_rx = std::move(go_rx), done_tx = std::move(done_tx)]() mutable -> asio::awaitable<Result<int>> {
        (void)co_await go_rx.receive();
        // Set before `done` is sent, so the flag is true by the time the test's wait on `done`
        // returns.
        worked = true;
        done_tx.send(1);
        co_return 1;
      },
      [&applied](Entity&, Result<int>) { applied = true; });
  entity.reset();  // the window closed before the result
  go_tx.send(1);
  (void)runtime.block_on(done_rx.receive());
  // The result is posted right after the operation ends; give it every chance to arrive.
  for (int i = 0; i < 50 && !applied; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(worked.load());
  EXPECT_FALSE(applied);
}

TEST_F(Bridge, AFireAndForgetFailureIsOneErrorLineWithItsLabel) {
  // In place before the launch, so that the line cannot be written ahead of the capture.
  brivane_log::ScopedLogCapture logs;
  auto [done_tx, done_rx] = brivane_core::runtime::oneshot<int>();
  PageRegistry<CountPage> registry;
  launch_fire_and_forget(core, "turning the hardware sensors",
                         [&registry, done_tx = std::move(done_tx)]() mutable -> asio::awaitable<Result<void>> {
                           auto page = registry.get(9);  // no such page is open
                           // Sent before the task returns its error, so this signal only says the
                           // lookup was made, not that the failure has been logged.
                           done_tx.send(1);
                           if (!page) co_return std::unexpected(page.error());
                           co_return Result<void>{};
                         });
  (void)runtime.block_on(done_rx.receive());
  const std::string expected = "ERROR Companion: turning the hardware sensors failed: InvalidRequest";
  // The line may come after `done`, so it is polled for. The comparison that follows takes the
  // whole list, so a second line in it would fail the test.
  ASSERT_TRUE(pump_until([&] { return !logs->lines_of(kClientTarget).empty(); }));
  EXPECT_EQ(logs->lines_of(kClientTarget), std::vector<std::string>{expected});
}

}  // namespace
}  // namespace brivane_companion::bridge
