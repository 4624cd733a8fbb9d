/*
 * Runs the uninstall steps one after another in a single pass: folders and logger first, then the
 * login item, the link scheme, the sensors helper, the accounts and last Claude Code's status
 * line. The steps share only the folders and the log, and each turns its failures into log lines
 * instead of passing them on. The account step opens one client for each environment used before,
 * on one runtime, and runs their leave_account_in coroutines at the same time. The status line
 * step makes a smaller runtime of its own after that one is shut down.
 */
#include "apps/companion/src/shell/removal_hook.h"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <exception>
#include <future>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "apps/companion/src/shell/app_logger.h"
#include "apps/companion/src/shell/core_config.h"
#include "apps/companion/src/shell/environment.h"
#include "apps/companion/src/shell/link_scheme.h"
#include "apps/companion/src/shell/login_item.h"
#include "apps/companion/src/shell/user_texts.h"
#include "core/log-file/src/log.h"
#include "core/src/companion/computer_removal.h"
#include "core/src/runtime/runtime.h"
#include "core/src/runtime/time_limit.h"
#include "platform/detached_start.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/private_directory.h"
#include "platform/process_id.h"
#include "platform/standard_streams.h"

namespace brivane_companion {

namespace {

namespace client = brivane_core::client;
namespace claude_code = brivane_core::companion::claude_code;
using brivane_core::CoreError;
using brivane_core::Result;
using brivane_platform::os_error_text;

constexpr std::string_view kTarget = "brivane_companion::app";

std::string seconds_text(std::chrono::seconds limit) { return fmt::format("{}s", limit.count()); }

void turn_off_login_item(const AppDirs& dirs) {
  // The lambda gives the text of the first failure, or nothing when all went well. The note is
  // deleted only after the item is off, so a failed attempt leaves it in place.
  auto failed = [&]() -> std::optional<std::string> {
    auto item = LoginItem::create(dirs.app_name);
    if (!item) return item.error();
    if (auto off = item->set(false); !off) return off.error();
    std::error_code error;
    std::filesystem::remove(dirs.data_dir / "login-item", error);
    // A note that is already gone is no failure, which lets the removal run twice.
    if (error && !brivane_platform::is_not_found(error)) {
      return fmt::format("the note that it was turned on stays: {}", os_error_text(error));
    }
    return std::nullopt;
  }();
  if (failed) {
    brivane_log::error(kTarget, "Companion: opening at login could not be turned off: {}", *failed);
  } else {
    brivane_log::info(kTarget, "Companion: no longer opens at login");
  }
}

void remove_scheme() {
  if (auto removed = remove_link_scheme(); !removed) {
    brivane_log::error(kTarget, "Companion: {}", removed.error());
  } else {
    brivane_log::info(kTarget, "Companion: the link scheme was removed");
  }
}

// None, with the failure's text, when its threads cannot start.
std::unique_ptr<brivane_core::runtime::Runtime> make_runtime(std::size_t workers, std::string& failure) {
  // Starting threads can throw. Caught here, the failure costs the caller one step; let through,
  // it would also skip the steps that come after.
  try {
    return std::make_unique<brivane_core::runtime::Runtime>(
        brivane_core::runtime::Runtime::Options{.worker_threads = workers, .blocking_threads = 2});
  } catch (const std::exception& error) {
    failure = error.what();
    return nullptr;
  }
}

// Holds a client open from its creation until its account has been left, together with the name
// that the log lines use.
struct KeptEnvironment {
  std::string name;
  std::shared_ptr<client::Client> client;
};

// Works in two passes: the first opens a client for each environment that can be left, the second
// leaves them all and waits. An environment that fails in the first pass is logged and skipped, so
// it does not hold back the others.
void leave_accounts(const AppDirs& dirs, const RemovalOptions& options) {
  std::string runtime_failure;
  auto runtime = make_runtime(0, runtime_failure);
  if (!runtime) {
    brivane_log::error(kTarget, "Companion: the accounts cannot be left, as the core's runtime cannot start: {}",
                       runtime_failure);
    return;
  }
  auto list = services_list(dirs);
  if (!list) {
    brivane_log::error(kTarget, "Companion: the accounts cannot be left: {}", list.error());
    return;
  }
  std::vector<KeptEnvironment> kept;
  for (const auto& [name, services] : *list) {
    constexpr std::string_view kHttps = "https://";
    // The folder check below cuts this prefix off to get the folder's name, so an address without
    // it cannot go further.
    if (!services.mothership.starts_with(kHttps)) {
      brivane_log::error(kTarget, "Companion: the account in {} cannot be left: {}", name,
                         fmt::format("the Mothership's address {} is not https", services.mothership));
      continue;
    }
    std::error_code error;
    // The state folder is named after the address without its scheme. Where there is no such
    // folder, no client is opened and nothing is sent.
    if (!std::filesystem::is_directory(dirs.data_dir / services.mothership.substr(kHttps.size()), error)) {
      brivane_log::debug(kTarget, "Companion: never ran in {}", name);
      continue;
    }
    auto config = core_config(dirs, services);
    if (!config) {
      brivane_log::error(kTarget, "Companion: the account in {} cannot be left: {}", name, config.error());
      continue;
    }
    auto made = client::Client::create(std::move(*config), runtime->executor(), options.client_options);
    if (!made) {
      brivane_log::error(kTarget, "Companion: the account in {} cannot be left: the core cannot open: {}", name,
                         error_log_text(made.error()));
      continue;
    }
    kept.push_back({name, std::move(*made)});
  }

  // The environments share nothing, so they leave side by side.
  std::vector<std::future<Result<void>>> leaving;
  // co_spawn starts each coroutine without waiting for it, so the limits run side by side: two
  // environments that both use up 15 s and 8 s take about 23 s together, not 46 s. Name and client
  // are passed by value, so each coroutine keeps its own.
  for (const auto& environment : kept) {
    leaving.push_back(boost::asio::co_spawn(runtime->executor(), leave_account_in(environment.name, environment.client),
                                            boost::asio::use_future));
  }
  // `leaving` was filled in the order of `kept`, so one index serves both. get() blocks until that
  // environment is done, which means that no coroutine is still at work when the loop ends.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    auto left = leaving[i].get();
    if (!left) {
      brivane_log::error(kTarget, "Companion: the account in {} could not be signed out of: {}", kept[i].name,
                         error_log_text(left.error()));
    }
  }
  // The clients were made on the runtime's executor, so they are let go while it still runs.
  kept.clear();
  runtime->shutdown();
}

void put_back_status_line(const AppDirs& dirs) {
  auto state = [&]() -> std::expected<claude_code::ClaudeCodeUsageState, std::string> {
    auto environment = Environment::load(dirs);
    if (!environment) return std::unexpected(environment.error());
    if (auto config = core_config(dirs, environment->services); !config) return std::unexpected(config.error());
    // Claude Code's files are all this step touches: no state database or service is opened.
    std::string runtime_failure;
    auto runtime = make_runtime(1, runtime_failure);
    if (!runtime) return std::unexpected(fmt::format("the core's runtime cannot start: {}", runtime_failure));
    auto& pool = *runtime;
    // The runtime is handed over as a parameter, not captured: parameters live in the coroutine's
    // frame, while captures would die with the temporary lambda. The file work goes to a blocking
    // thread, and get() holds this function until it is done, so the reference stays valid.
    auto result = boost::asio::co_spawn(
                      pool.executor(),
                      [](brivane_core::runtime::Runtime& on)
                          -> boost::asio::awaitable<Result<claude_code::ClaudeCodeUsageState>> {
                        co_return co_await on.run_blocking([] { return put_back_claude_code_status_line(); });
                      }(pool),
                      boost::asio::use_future)
                      .get();
    runtime->shutdown();
    if (!result) return std::unexpected(error_log_text(result.error()));
    return *result;
  }();
  if (state) {
    brivane_log::info(kTarget, "Companion: Claude Code's usage is {}",
                      claude_code::claude_code_usage_state_name(*state));
  } else {
    brivane_log::error(kTarget, "Companion: Claude Code's status line could not be put back: {}", state.error());
  }
}

}  // namespace

// The process id keeps the names of two removals apart: process 4242 gives
// "brivane-sensors-remove-4242".
std::filesystem::path helper_removal_copy_path(const std::filesystem::path& temporary_folder) {
  return temporary_folder / fmt::format("brivane-sensors-remove-{}", brivane_platform::current_process_id());
}

// The log is opened before anything is copied, so a failure there leaves no copy behind. After a
// good start the copy and its folder stay, because the helper runs from them.
std::expected<void, std::string> start_helper_removal(const AppDirs& dirs) {
  auto helper = sensors_helper_path(dirs);
  if (!helper) return std::unexpected(helper.error());

  auto log = brivane_platform::create_output_file(dirs.log_file.parent_path() / "sensors-removal.log");
  if (!log) return std::unexpected(fmt::format("the removal's log cannot be made: {}", os_error_text(log.error())));
  // The helper gets one handle for its output and one for its errors, both leading to the same
  // file.
  auto second = brivane_platform::duplicate_handle(*log);
  if (!second) {
    return std::unexpected(fmt::format("the removal's log cannot be shared: {}", os_error_text(second.error())));
  }

  // The copy runs from a folder only this user can write to, so nobody can swap the
  // program between the copy and its start.
  auto folder = brivane_platform::make_private_temporary_folder("brivane-sensors-removal-");
  if (!folder) return std::unexpected(fmt::format("the helper cannot be copied: {}", os_error_text(folder.error())));
  const auto copy = helper_removal_copy_path(*folder);
  std::error_code copy_error;
  std::filesystem::copy_file(*helper, copy, std::filesystem::copy_options::overwrite_existing, copy_error);
  if (copy_error) {
    std::error_code ignored;
    std::filesystem::remove(*folder, ignored);
    return std::unexpected(fmt::format("the helper cannot be copied: {}", os_error_text(copy_error)));
  }

  const std::vector<std::string> argv = {copy.string(), "remove"};
  auto started =
      brivane_platform::start_detached(argv, *folder, *log, *second, brivane_platform::Detachment::NewSession);
  // `started` is an error code, so a set value means failure. Only a refused permission is tried
  // again, with a new process group in place of a new session; other errors, such as a missing
  // file, would not change with the way of detaching.
  if (started == std::errc::operation_not_permitted || started == std::errc::permission_denied) {
    brivane_log::warn(kTarget, "Companion: the helper's removal cannot leave the hook's job: {}",
                      os_error_text(started));
    started =
        brivane_platform::start_detached(argv, *folder, *log, *second, brivane_platform::Detachment::NewProcessGroup);
  }
  if (started) {
    std::error_code remove_error;
    // The copy goes first, since remove() deletes a folder only when it is empty.
    std::filesystem::remove(copy, remove_error);
    if (remove_error) {
      brivane_log::warn(kTarget, "Companion: the helper's copy in the temporary directory stays: {}",
                        os_error_text(remove_error));
    } else {
      std::filesystem::remove(*folder, remove_error);
    }
    return std::unexpected(fmt::format("the helper's copy cannot start: {}", os_error_text(started)));
  }
  return {};
}

// The order is restore, leave, sign out, settle. Only a failed restore or sign-out ends it early
// with an error; a computer that could not leave is logged and the sign-out still follows. Both
// parameters are taken by value, so they live in the coroutine's frame across each wait.
boost::asio::awaitable<Result<void>> leave_account_in(std::string name, std::shared_ptr<client::Client> core) {
  auto restoring = core->account()->restore();
  auto restored = co_await std::move(restoring);
  if (!restored) co_return brivane_core::fail(std::move(restored).error());
  // A restore can succeed and still find nobody signed in. There is then nothing to leave, and the
  // coroutine ends with success.
  if (!*restored) {
    brivane_log::info(kTarget, "Companion: no account is signed in in {}", name);
    co_return Result<void>();
  }

  // Both limits are measured on the core's own clock, so a test that drives that clock can reach
  // them without waiting.
  auto& clock = *core->clock();
  auto removing = brivane_core::runtime::with_time_limit(
      clock, kComputerLeaveLimit,
      brivane_core::companion::remove_this_computer(core->companion()->companion_api(), *core->database()));
  auto removed = co_await std::move(removing);
  // The result has three layers, opened one by one: no outer value means that time ran out, no
  // middle one that the removal failed, and no inner one that no computer was registered. What is
  // left inside, `***removed`, is the computer's id.
  if (!removed) {
    brivane_log::error(kTarget, "Companion: this computer could not leave the account in {}: it took longer than {}",
                       name, seconds_text(kComputerLeaveLimit));
  } else if (!*removed) {
    brivane_log::error(kTarget, "Companion: this computer could not leave the account in {}: {}", name,
                       error_log_text(removed->error()));
  } else if (**removed) {
    brivane_log::info(kTarget, "Companion: computer {} left the account in {}", ***removed, name);
  } else {
    brivane_log::info(kTarget, "Companion: this computer was not registered with the account in {}", name);
  }

  // This returns without waiting for the server; settle() below waits for that call. The computer
  // has to leave before this line, while the account is still signed in.
  if (auto signed_out = core->account()->sign_out(); !signed_out) co_return signed_out;
  brivane_log::info(kTarget, "Companion: signed out in {}", name);

  auto settling = brivane_core::runtime::with_time_limit(clock, kSessionEndLimit, core->settle());
  // Running out of time here is only a warning, as the account is already signed out on this
  // computer.
  if (!co_await std::move(settling)) {
    brivane_log::warn(kTarget,
                      "Companion: the session in {} did not end on the server within {}; it lasts there until it "
                      "expires",
                      name, seconds_text(kSessionEndLimit));
  }
  co_return Result<void>();
}

Result<claude_code::ClaudeCodeUsageState> put_back_claude_code_status_line() {
  if (auto off = claude_code::claude_code_usage_off(); !off) return brivane_core::fail(std::move(off).error());
  return claude_code::claude_code_usage_state();
}

void on_removal() { on_removal_with(RemovalOptions{}); }

void on_removal_with(const RemovalOptions& options) {
  auto dirs = app_dirs();
  if (!dirs) {
    // Without the folders there is no place for a log file, so the error stream is all that is
    // left.
    brivane_platform::write_standard_error(fmt::format("BRIVANE Companion: {}\n", dirs.error()));
    return;
  }
  install_logger(*dirs);
  brivane_log::info(kTarget, "Companion: being removed");

  turn_off_login_item(*dirs);
  remove_scheme();
  // The helper is started before the accounts are left, so its removal runs on its own while the
  // calls to the service may still take many seconds.
  if (auto started = start_helper_removal(*dirs); !started) {
    brivane_log::error(kTarget, "Companion: the sensors helper's removal cannot start: {}", started.error());
  } else {
    brivane_log::info(kTarget, "Companion: the sensors helper's removal started");
  }
  leave_accounts(*dirs, options);
  put_back_status_line(*dirs);
  // The process ends soon after this, so the lines still buffered are written out now. There may
  // be no logger, hence the test for null.
  if (auto* logger = brivane_log::logger().get()) logger->flush();
}

}  // namespace brivane_companion
