// The companion's page types in their registries: first states and close hooks.
#include <gtest/gtest.h>

#include "core/src/companion/companion_run.h"
#include "core/src/companion/computer_rename.h"
#include "core/src/net/testing_support.h"
#include "core/src/runtime/runtime.h"

namespace brivane_core::companion {
namespace {

namespace asio = boost::asio;

// The tests hand endless tasks to pages and watch for them to end. A page is closed by moving its
// stream into a local of an inner block: the stream's destruction at the end of that block is the
// close.
class CompanionPagesTest : public ::testing::Test {
 protected:
  // A task that only ends when aborted.
  runtime::AbortHandle endless() {
    return runtime::spawn(runtime.executor(), [clock = clock]() -> asio::awaitable<void> {
      co_await clock->sleep_for(std::chrono::hours(1));
    });
  }

  runtime::Runtime runtime{{.worker_threads = 1, .blocking_threads = 1}};
  // No test advances this clock, so the hour in endless() never passes and a finished task means
  // an abort.
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
};

TEST_F(CompanionPagesTest, ClosingARunsPageCancelsTheRun) {
  PageRegistry<CompanionRun> runs;
  auto [page, stream] = runs.open();
  EXPECT_EQ(runtime.block_on(stream.next()), (CompanionRunStatus{std::nullopt, 1, false}));
  auto run = endless();
  page->hold_task(run);
  { auto closing = std::move(stream); }
  // The task ends on the runtime's worker thread, so its end has to be waited for.
  EXPECT_TRUE(net::testing::eventually([&] { return run.is_finished(); }));
  EXPECT_FALSE(runs.get(1));
}

TEST_F(CompanionPagesTest, ARunsPageCancelsATaskItGetsAfterItClosedAndATaskThatIsReplaced) {
  PageRegistry<CompanionRun> runs;
  auto [page, stream] = runs.open();
  auto first = endless();
  page->hold_task(first);
  auto second = endless();
  page->hold_task(second);
  EXPECT_TRUE(net::testing::eventually([&] { return first.is_finished(); }));
  // Must come before the close below, which cancels the second task as well.
  EXPECT_FALSE(second.is_finished());
  { auto closing = std::move(stream); }
  // Read without waiting: the page has to be closed by the time the stream's destructor returns.
  EXPECT_TRUE(page->is_closed());
  EXPECT_TRUE(net::testing::eventually([&] { return second.is_finished(); }));
  auto late = endless();
  // No further close will come for this page, so hold_task itself has to cancel the task.
  page->hold_task(late);
  EXPECT_TRUE(net::testing::eventually([&] { return late.is_finished(); }));
}

TEST_F(CompanionPagesTest, ARenamePageStartsLoadingAndItsCloseCancelsItsTask) {
  PageRegistry<ComputerRename> renames;
  auto [page, stream] = renames.open("abcdefghijklmnopqrstuv");
  // The first item is the page's initial state; no task has been handed over that could have
  // changed it.
  auto first = runtime.block_on(stream.next());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->state, ComputerRenameState::Loading);
  EXPECT_EQ(first->page_id, 1u);
  EXPECT_EQ(first->draft, "");
  EXPECT_EQ(first->name, "");
  EXPECT_EQ(first->max_length, 64u);
  EXPECT_FALSE(first->can_save);
  EXPECT_FALSE(first->error);

  auto task = endless();
  page->hold_task(task);
  { auto closing = std::move(stream); }
  EXPECT_TRUE(page->is_closed());
  EXPECT_TRUE(net::testing::eventually([&] { return task.is_finished(); }));

  // A task handed to a page that has closed is cancelled at once.
  auto late = endless();
  page->hold_task(late);
  EXPECT_TRUE(net::testing::eventually([&] { return late.is_finished(); }));
}

}  // namespace
}  // namespace brivane_core::companion
