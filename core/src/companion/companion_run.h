// CompanionRun: the page of one companion run, and the run itself: the task that keeps this
// computer linked to the companion service for the signed-in account until the session
// gives up or the account leaves. The run publishes its status into the page; closing the
// page (dropping its stream) aborts the run wherever it waits.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/account/account.h"
#include "core/src/auth/auth_session.h"
#include "core/src/call/api.h"
#include "core/src/companion/companion_run_status.h"
#include "core/src/companion/readings/reading_sources.h"
#include "core/src/error/core_error.h"
#include "core/src/page/page_registry.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/spawn.h"
#include "core/src/storage/state_database.h"

namespace brivane_core::companion {

inline constexpr std::string_view kCompanionTarget = "brivane_core::companion";

// What the app shell asks a run for.
struct CompanionRunRequest {
  std::string app_version;  // the app's version text, sent in the hello
  // What the session's readings read through (the system's facilities in the program).
  readings::ReadingContext readings;
};

// What a run takes from the client: the companion service's API (none when this
// environment has none), its address and the User-Agent, the auth session, the state
// database, the account whose state it watches, the clock of its timers and where its task
// runs.
struct CompanionRunInputs {
  std::optional<call::Api> companion_api;
  std::string companion_url;
  std::string user_agent;
  std::shared_ptr<auth::AuthSession> auth_session;
  std::shared_ptr<StateDatabase> database;
  std::weak_ptr<auth::Account> account;
  std::shared_ptr<runtime::Clock> clock;
  boost::asio::any_io_executor executor;
};

class CompanionRun : public PageRecord<CompanionRunStatus> {
 public:
  static constexpr std::string_view kTypeName = "CompanionRun";

  explicit CompanionRun(PageId id) : PageRecord(id, CompanionRunStatus{std::nullopt, id, false}) {}

  // Starts the run's task on `inputs.executor` and holds it in the page.
  static void spawn(const std::shared_ptr<CompanionRun>& page, CompanionRunInputs inputs, CompanionRunRequest request);

  // The run task's body: the session for the signed-in account until it gives up or the
  // account leaves, then Stopped.
  static boost::asio::awaitable<void> run(std::shared_ptr<CompanionRun> page, CompanionRunInputs inputs,
                                          CompanionRunRequest request);

  // Puts the whole status of `state` into the page, waking its stream, only when it differs
  // from the current one; true when it did.
  bool publish_state(CompanionRunState state);

  // Keeps the run's task, so that closing the page cancels it. A task handed to a closed
  // page is cancelled at once; a task already held is cancelled when another replaces it.
  void hold_task(runtime::AbortHandle task);

  // The close hook: marks the page closed, takes the run's task out and cancels it.
  void on_closed();
  bool is_closed() const;

 private:
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::optional<runtime::AbortHandle> task_;
};

// Opens a run's page and starts its run; the page's stream for the app shell. Without a
// companion service the page shows Stopped(CompanionNotDeployed) at once and no task runs.
PageStateStream<CompanionRun> start_run(PageRegistry<CompanionRun>& registry, CompanionRunInputs inputs,
                                        CompanionRunRequest request);

}  // namespace brivane_core::companion
