// For tests: a ReadingContext over scripted doubles of every facility, a manual clock, the
// assistants' folders in a temporary folder, and a way to run one sampling while letting its
// waits pass on the clock.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "core/src/companion/readings/reading_sources.h"
#include "core/src/json/writer.h"
#include "core/src/runtime/clock.h"
#include "core/src/runtime/runtime.h"
#include "core/src/sensors/answer_json.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_consent_store.h"
#include "platform/testing/scripted_foreground_window.h"
#include "platform/testing/scripted_graphics_adapters.h"
#include "platform/testing/scripted_media_sessions.h"
#include "platform/testing/scripted_pdh.h"
#include "platform/testing/scripted_sensors_pipe.h"
#include "platform/testing/scripted_sources.h"
#include "platform/testing/temp_dir.h"

namespace brivane_core::companion::readings::testing {

namespace bt = brivane_platform::testing;

// A sampling's result as one text: the value's JSON, "nothing yet", or "error: " and its text.
inline std::string describe(const SampleResult& result) {
  switch (result.kind()) {
    case SampleResult::Kind::Value: return json::write_compact(result.value());
    case SampleResult::Kind::NothingYet: return "nothing yet";
    case SampleResult::Kind::Error: break;
  }
  return "error: " + result.error_text();
}

struct ScriptedReadings {
  std::shared_ptr<bt::ScriptedPdh> pdh = std::make_shared<bt::ScriptedPdh>();
  std::shared_ptr<bt::ScriptedMemoryStatus> memory = std::make_shared<bt::ScriptedMemoryStatus>();
  std::shared_ptr<bt::ScriptedInterfaceTable> interfaces = std::make_shared<bt::ScriptedInterfaceTable>();
  std::shared_ptr<bt::ScriptedPowerStatus> power = std::make_shared<bt::ScriptedPowerStatus>();
  std::shared_ptr<bt::ScriptedDrives> drives = std::make_shared<bt::ScriptedDrives>();
  std::shared_ptr<bt::ScriptedTickCount> ticks = std::make_shared<bt::ScriptedTickCount>();
  std::shared_ptr<bt::ScriptedConsentStore> consent_store = std::make_shared<bt::ScriptedConsentStore>();
  std::shared_ptr<bt::ScriptedLastInput> last_input = std::make_shared<bt::ScriptedLastInput>();
  std::shared_ptr<bt::ScriptedSessionState> session = std::make_shared<bt::ScriptedSessionState>();
  std::shared_ptr<bt::ScriptedGraphicsAdapters> adapters = std::make_shared<bt::ScriptedGraphicsAdapters>();
  std::shared_ptr<bt::ScriptedMediaSessionSource> media = std::make_shared<bt::ScriptedMediaSessionSource>();
  std::shared_ptr<bt::ScriptedForegroundWindow> window = std::make_shared<bt::ScriptedForegroundWindow>();
  std::shared_ptr<bt::ScriptedSensorsPipe> pipe = std::make_shared<bt::ScriptedSensorsPipe>();
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  runtime::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};

  // Claude Code's and Codex's folders, empty (nothing recorded, no sessions folder).
  bt::TempDir home;
  bt::ScopedEnv claude_dir{"CLAUDE_CONFIG_DIR", (home / ".claude").string()};
  bt::ScopedEnv codex_home{"CODEX_HOME", (home / ".codex").string()};

  ReadingContext context() {
    ReadingPlatform platform{pdh,        memory,  interfaces, power, drives, ticks, consent_store,
                             last_input, session, adapters,   media, window, {}};
    // The helper's questions time out on their own clock, not the one the test drives.
    auto sensors = std::make_shared<sensors::SensorsClient>(pipe, runtime::system_clock());
    return ReadingContext{std::move(platform), std::move(sensors), clock, rt.blocking_executor()};
  }

  // The helper's answer to a request.
  void answer(const std::string& request, const sensors::Answer& answer) {
    pipe->answer(request, sensors::answer_to_json(answer));
  }

  // Runs `task` on the runtime, letting `waits` waits of 250 ms pass on the clock (each one
  // checked; `during_wait` runs while the task waits), and gives its result.
  template <typename T>
  T run(boost::asio::awaitable<T> task, int waits = 0, const std::function<void()>& during_wait = {}) {
    auto done = boost::asio::co_spawn(rt.executor(), std::move(task), boost::asio::use_future);
    for (int i = 0; i < waits; ++i) {
      EXPECT_TRUE(clock->wait_for_sleepers(1)) << "wait " << i + 1 << " of " << waits << " did not come";
      EXPECT_EQ(clock->next_deadline(), clock->now() + kSecondSampleWait);
      if (during_wait) during_wait();
      clock->advance(kSecondSampleWait);
    }
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the task did not end after " << waits << " waits";
      clock->advance(std::chrono::hours(1));
    }
    EXPECT_EQ(clock->sleepers(), 0u);
    return done.get();
  }

  SampleResult sample(ReadingSources& sources, ReadingKind kind, int waits = 0,
                      const std::function<void()>& during_wait = {}) {
    return run(sources.sample(kind), waits, during_wait);
  }
};

}  // namespace brivane_core::companion::readings::testing
