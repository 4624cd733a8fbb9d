/*
 * Runs a companion session for a page and publishes its end as a Stopped state. start_run opens
 * the page and spawns a task, in which the session races a watcher that finishes when the account
 * leaves. The page holds the task's abort handle, so closing the page cancels the run. A mutex
 * guards that handle together with the closed flag, because a close and a handover can come in
 * either order.
 */
#include "core/src/companion/companion_run.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/multiple_exceptions.hpp>

#include <variant>

#include "core/log-file/src/log.h"
#include "core/src/companion/companion_session.h"
#include "core/src/runtime/notify.h"

namespace brivane_core::companion {

namespace asio = boost::asio;

namespace {

// Finishes once nobody or another account is signed in; never while the state cannot be
// watched any more.
asio::awaitable<void> account_leaves(std::weak_ptr<auth::Account> account, std::shared_ptr<auth::AuthSession> session,
                                     std::string account_id) {
  std::optional<auth::AccountStateStream> states;
  // `held` lasts only for this statement, so the coroutine does not itself keep the account alive
  // while it waits.
  if (auto held = account.lock()) states.emplace(held->states());
  account.reset();
  for (;;) {
    // Stream items only wake the loop; the answer comes from the session, and is read before the
    // first wait so that an account already gone is noticed.
    if (session->current_account() != account_id) co_return;
    if (!states) break;
    auto next = co_await states->next();
    if (!next) break;
  }
  // The account's state is gone: only the session is waited for.
  runtime::Notify never;
  // Returning here would win the race in run() and end the session as if the account had left.
  // Nothing else can reach `never`, so only cancellation ends this wait.
  for (;;) co_await never.wait();
}

}  // namespace

PageStateStream<CompanionRun> start_run(PageRegistry<CompanionRun>& registry, CompanionRunInputs inputs,
                                        CompanionRunRequest request) {
  auto [page, stream] = registry.open();
  if (!inputs.companion_api) {
    brivane_log::info(kCompanionTarget, "Companion: this deployment has no companion service");
    page->publish_state(Stopped{CoreError::domain(DomainErrorCode::CompanionNotDeployed, 0)});
    // The move is needed: a structured binding is not moved implicitly on return.
    return std::move(stream);
  }
  CompanionRun::spawn(page, std::move(inputs), std::move(request));
  return std::move(stream);
}

void CompanionRun::spawn(const std::shared_ptr<CompanionRun>& page, CompanionRunInputs inputs,
                         CompanionRunRequest request) {
  // Copied out first because the capture below moves `inputs`, and the evaluation order of call
  // arguments is not fixed.
  auto executor = inputs.executor;
  auto task = runtime::spawn(executor, [page, inputs = std::move(inputs), request = std::move(request)]() mutable {
    return run(page, std::move(inputs), std::move(request));
  });
  // The page may have closed since the spawn; hold_task then aborts the task.
  page->hold_task(std::move(task));
}

asio::awaitable<void> CompanionRun::run(std::shared_ptr<CompanionRun> page, CompanionRunInputs inputs,
                                        CompanionRunRequest request) {
  using namespace asio::experimental::awaitable_operators;
  // Stays the reported error both when nobody is signed in and when the account leaves; only the
  // session's own end replaces it.
  CoreError error = CoreError::unauthorized();
  if (auto account_id = inputs.auth_session->current_account()) {
    auto watching = account_leaves(inputs.account, inputs.auth_session, *account_id);
    auto session = CompanionSession::run(*account_id, page, request, inputs);
    std::variant<CoreError, std::monostate> outcome;
    try {
      // The first side to succeed cancels the other. Index 0 is the session's error, index 1 the
      // watcher's empty result; multiple_exceptions means that both sides threw.
      outcome = co_await (std::move(session) || std::move(watching));
    } catch (const asio::multiple_exceptions& both) {
      // Both were cancelled (the page closed): end as a cancelled task ends.
      std::rethrow_exception(both.first_exception());
    }
    if (outcome.index() == 0) {
      error = std::move(std::get<0>(outcome));
    } else {
      brivane_log::info(kCompanionTarget, "Companion run {}: account {} is no longer signed in", page->id(),
                        *account_id);
    }
  }
  // Logged before the publish, which moves `error` away.
  brivane_log::info(kCompanionTarget, "Companion run {} stopped: {}", page->id(), error.to_string());
  page->publish_state(Stopped{std::move(error)});
}

bool CompanionRun::publish_state(CompanionRunState state) {
  // Only the run's own task publishes (and start before the task exists), so nothing
  // changes the status between the look and the publish.
  CompanionRunStatus status = run_status(id(), std::move(state));
  if (this->state() == status) return false;
  publish(std::move(status));
  return true;
}

void CompanionRun::hold_task(runtime::AbortHandle task) {
  std::optional<runtime::AbortHandle> replaced;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      // A task that comes too late takes the place of a replaced one, so the single abort below
      // serves both cases.
      replaced = std::move(task);
    } else {
      replaced = std::exchange(task_, std::move(task));
    }
  }
  // Called after the lock is released, so nothing the abort sets off can block on `mutex_`.
  if (replaced) replaced->abort();
}

void CompanionRun::on_closed() {
  std::optional<runtime::AbortHandle> task;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock that takes the task: a concurrent hold_task either stored its task
    // before, and it is aborted here, or sees the flag and aborts it itself.
    closed_ = true;
    task = std::exchange(task_, std::nullopt);
  }
  if (task) task->abort();
}

bool CompanionRun::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace brivane_core::companion
