/*
 * Tests a registry that answers each open call with a page record and a state stream, where the
 * stream's life decides how long the page is open. Dropping the stream takes the page out of the
 * registry and runs its close hook once, while shared pointers held elsewhere keep the record
 * itself alive. Many tests therefore close a page by moving its stream into a block that ends at
 * once. The last tests read published states on a small runtime, where a second thread publishes
 * or moves a manual clock while the test's own thread is blocked.
 */
#include "core/src/page/page_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/runtime.h"
#include "core/src/runtime/time_limit.h"

namespace brivane_core {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using brivane_log::Level;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr std::string_view kPageTarget = "brivane_core::page";

// Kept outside the pages so that the count can still be read after a record is gone; atomic
// because one test closes pages from several threads at once.
struct Counters {
  std::atomic<int> closes{0};
};

// A page type for these tests, named like the sign-in page; its state is a number.
class SignInPage : public PageRecord<int> {
 public:
  static constexpr std::string_view kTypeName = "BrowserSignIn";
  // The page keeps a reference to the counters, so a test must declare them before its registry
  // and streams, which are then destroyed first.
  SignInPage(PageId id, Counters& counters, std::function<void(SignInPage&)> hook = {})
      : PageRecord(id, 0), counters_(counters), hook_(std::move(hook)) {}
  void on_closed() {
    ++counters_.closes;
    // Calling an empty std::function would throw, and tests that pass no hook leave it empty.
    if (hook_) hook_(*this);
  }

 private:
  Counters& counters_;
  std::function<void(SignInPage&)> hook_;
};

// A second page type with a text state, used to show that ids are counted separately for each
// type.
class RunPage : public PageRecord<std::string> {
 public:
  static constexpr std::string_view kTypeName = "CompanionRun";
  explicit RunPage(PageId id) : PageRecord(id, "no state yet") {}
  void on_closed() {}
};

TEST(PageRegistryTest, IdsCountFromOnePerTypeAndAreNeverReused) {
  brivane_log::ScopedLogCapture logs;
  Counters counters;
  PageRegistry<SignInPage> sign_in;
  PageRegistry<RunPage> runs;
  {
    // Both bindings end with this block, so page 1 is closed before the next sign-in page opens;
    // that page must still get id 2.
    auto [page, stream] = sign_in.open(counters);
    EXPECT_EQ(page->id(), 1u);
    EXPECT_EQ(stream.page_id(), 1u);
  }
  auto [run, run_stream] = runs.open();
  EXPECT_EQ(run->id(), 1u);
  auto [second, second_stream] = sign_in.open(counters);
  EXPECT_EQ(second->id(), 2u);
  EXPECT_THAT(
      logs->lines_of(kPageTarget),
      ElementsAre("DEBUG BrowserSignIn page 1 opened", "DEBUG BrowserSignIn page 1 closed with the call that opened it",
                  "DEBUG CompanionRun page 1 opened", "DEBUG BrowserSignIn page 2 opened"));
}

TEST(PageRegistryTest, GetReachesOpenPagesOnlyAndFailsAfterClose) {
  Counters counters;
  PageRegistry<SignInPage> registry;
  auto [page, stream] = registry.open(counters);
  auto found = registry.get(1);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->get(), page.get());

  // Capturing starts after the page was opened, so the expected lines begin with the close.
  brivane_log::ScopedLogCapture logs;
  { auto closing = std::move(stream); }
  // The page's own task may still hold the record, but intents no longer reach it.
  auto missed = registry.get(1);
  ASSERT_FALSE(missed);
  EXPECT_EQ(missed.error(), CoreError::invalid_request("no open page 1"));
  EXPECT_EQ(missed.error().to_string(), "invalid request (no open page 1)");
  // An id that was never handed out fails in the same way as that of a closed page.
  EXPECT_FALSE(registry.get(7));
  EXPECT_THAT(logs->lines_of(kPageTarget), ElementsAre("DEBUG BrowserSignIn page 1 closed with the call that opened it",
                                                       "INFO An intent named BrowserSignIn page 1, which is not open",
                                                       "INFO An intent named BrowserSignIn page 7, which is not open"));
}

TEST(PageRegistryTest, OpenPagesListsEveryOpenPage) {
  Counters counters;
  PageRegistry<SignInPage> registry;
  EXPECT_THAT(registry.open_pages(), IsEmpty());
  auto [first, first_stream] = registry.open(counters);
  auto [second, second_stream] = registry.open(counters);
  // With two pages open the order of the list is left unspecified; the elements are compared as
  // pointers, so these must be the very records that open() gave.
  EXPECT_THAT(registry.open_pages(), UnorderedElementsAre(first, second));
  { auto closing = std::move(first_stream); }
  EXPECT_THAT(registry.open_pages(), ElementsAre(second));
}

TEST(PageRegistryTest, ConcurrentOpensGetDistinctIdsAndConcurrentClosesRunEachHookOnce) {
  Counters counters;
  PageRegistry<SignInPage> registry;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 50;
  std::vector<std::vector<PageStateStream<SignInPage>>> streams(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Only the stream of each pair is kept, which is enough to hold the page open. Each thread
      // appends to its own inner vector, and the outer one already has its full size, so the
      // vectors need no lock.
      for (int i = 0; i < kPerThread; ++i) streams[t].push_back(registry.open(counters).second);
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<PageId> ids;
  for (const auto& per_thread : streams) {
    for (const auto& stream : per_thread) ids.insert(stream.page_id());
  }
  // Together these checks rule out gaps as well as duplicates: 8 threads with 50 opens each must
  // give 400 distinct ids, the smallest 1 and the largest 400.
  EXPECT_EQ(ids.size(), std::size_t{kThreads * kPerThread});
  EXPECT_EQ(*ids.begin(), 1u);
  EXPECT_EQ(*ids.rbegin(), PageId{kThreads * kPerThread});
  EXPECT_EQ(registry.open_pages().size(), std::size_t{kThreads * kPerThread});

  // Each thread drops its streams; every page closes exactly once.
  threads.clear();
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { streams[t].clear(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counters.closes.load(), kThreads * kPerThread);
  EXPECT_THAT(registry.open_pages(), IsEmpty());
}

TEST(PageRegistryTest, TheCloseHookRunsOnceOutsideTheLockWhileOtherHoldersKeepTheRecord) {
  Counters counters;
  PageRegistry<SignInPage> registry;
  // Starts empty rather than false, so that the comparison at the end also fails if the hook never
  // ran.
  std::optional<bool> reachable_in_hook;
  auto [page, stream] = registry.open(counters, [&](SignInPage& closing) {
    // The registry's lock is free here and the page is already out of it.
    reachable_in_hook = registry.get(closing.id()).has_value();
    EXPECT_THAT(registry.open_pages(), IsEmpty());
  });
  // Watches the record without keeping it alive; the owners that the test itself holds are `page`
  // and `intent`.
  std::weak_ptr<SignInPage> record = page;
  auto intent = registry.get(1).value();  // an intent in progress holds the page too

  auto moved = std::move(stream);
  // A moved-from stream closes nothing.
  { auto moved_from = std::move(stream); }  // NOLINT(bugprone-use-after-move): moved from on purpose
  EXPECT_EQ(counters.closes.load(), 0);
  { auto last = std::move(moved); }
  EXPECT_EQ(counters.closes.load(), 1);
  EXPECT_EQ(reachable_in_hook, false);

  // The page's task and the intent still hold the record; it goes with the last of them.
  EXPECT_FALSE(record.expired());
  page.reset();
  intent.reset();
  EXPECT_TRUE(record.expired());
  EXPECT_EQ(counters.closes.load(), 1);
}

TEST(PageRegistryTest, AStreamMayOutliveItsRegistry) {
  Counters counters;
  std::optional<PageStateStream<SignInPage>> stream;
  {
    PageRegistry<SignInPage> registry;
    // Only the stream leaves the block; the registry is destroyed at its end, before reset() drops
    // the stream.
    stream.emplace(registry.open(counters).second);
  }
  stream.reset();
  EXPECT_EQ(counters.closes.load(), 1);
}

// ---- the stream's states ----

TEST(PageStateStreamTest, GivesTheCurrentStateAtOnceThenOnlyTheNewest) {
  runtime::Runtime rt({.worker_threads = 2, .blocking_threads = 1});
  auto clock = std::make_shared<runtime::ManualClock>();
  Counters counters;
  PageRegistry<SignInPage> registry;
  auto [page, stream] = registry.open(counters);
  page->publish(5);  // before the first look: the first item is the state now

  // Time may move only once the limited read is asleep on the clock. Advancing earlier would let
  // the limit start from the later time, and nothing would advance the clock again to end it.
  std::thread driver([&] {
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(1s);
  });
  auto seen = rt.block_on([&]() -> asio::awaitable<std::vector<std::optional<int>>> {
    std::vector<std::optional<int>> items;
    items.push_back(co_await stream.next());
    page->publish(6);
    page->publish(7);
    page->publish(8);
    // The three publishes since the last read collapse into one item, so this gives 8 and neither
    // 6 nor 7.
    items.push_back(co_await stream.next());
    // Nothing newer: the next read waits (here until the time limit gives up on it).
    auto waited = co_await runtime::with_time_limit(*clock, 1s, stream.next());
    // The -1 marks a read ended by the time limit, to tell it from the empty optional that means
    // the stream has ended.
    items.push_back(waited ? *waited : std::optional<int>(-1));
    co_return items;
  }());
  driver.join();
  EXPECT_THAT(seen, ElementsAre(5, 8, -1));

  // The read that was given up must leave the stream usable. The result is 9 whether the publish
  // comes before or during this read.
  std::thread writer([&] { page->publish(9); });
  EXPECT_EQ(rt.block_on(stream.next()), 9);
  writer.join();
}

TEST(PageStateStreamTest, EveryPublishCountsAlsoOfAnEqualState) {
  runtime::Runtime rt({.worker_threads = 1, .blocking_threads = 1});
  Counters counters;
  PageRegistry<SignInPage> registry;
  auto [page, stream] = registry.open(counters);
  EXPECT_EQ(rt.block_on(stream.next()), 0);

  // The same state again is a new item (asked without waiting, so that a miss fails here).
  auto watcher = page->states().subscribe();
  // The expected result is false for an equal state and true for the 4 published below, yet both
  // must reach the readers as new items.
  EXPECT_FALSE(page->publish(0));
  ASSERT_TRUE(watcher.has_changed()) << "an equal state published again was dropped";
  EXPECT_EQ(rt.block_on(stream.next()), 0);

  std::thread writer([&] { page->publish(0); });
  EXPECT_EQ(rt.block_on(stream.next()), 0);
  writer.join();
  EXPECT_TRUE(page->publish(4));
  EXPECT_EQ(rt.block_on(stream.next()), 4);
}

TEST(StateStreamTest, EndsWhenTheWatchClosesAfterGivingTheCurrentState) {
  runtime::Runtime rt({.worker_threads = 1, .blocking_threads = 1});
  // Held by pointer so that the test can destroy the cell while the stream lives on. The first
  // read still gives the stored 3 without waiting; the second finds nothing newer and reports the
  // end.
  auto cell = std::make_unique<runtime::WatchCell<int>>(3);
  StateStream<int> stream(cell->subscribe());
  cell.reset();
  EXPECT_EQ(rt.block_on(stream.next()), 3);
  EXPECT_EQ(rt.block_on(stream.next()), std::nullopt);
}

}  // namespace
}  // namespace brivane_core
