// brivane_companion: the program's entry. It reads the updater's hook and the command line,
// takes the status-line run, the removal hook or the apply step of an update where one of
// them is asked for, and otherwise prepares the folders and the logger, claims the single
// instance (or hands the start over), opens the core and runs the GUI until it is asked to
// quit.
#include <QApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/companion/src/shell/app_dirs.h"
#include "apps/companion/src/shell/app_logger.h"
#include "apps/companion/src/shell/core_config.h"
#include "apps/companion/src/shell/environment.h"
#include "apps/companion/src/shell/hand_over.h"
#include "apps/companion/src/shell/instance.h"
#include "apps/companion/src/shell/link_scheme.h"
#include "apps/companion/src/shell/removal_hook.h"
#include "apps/companion/src/shell/start_kind.h"
#include "apps/companion/src/shell/status_line_run.h"
#include "apps/companion/src/shell/update_apply.h"
#include "apps/companion/src/shell/update_install.h"
#include "apps/companion/src/shell/update_uninstall.h"
#include "apps/companion/src/shell/updater_hooks.h"
#include "apps/companion/src/shell/user_texts.h"
#include "apps/companion/src/ui/cannot_start/cannot_start_window.h"
#include "core/log-file/src/log.h"
#include "core/src/client/client.h"
#include "core/src/runtime/runtime.h"
#include "core/src/runtime/time_limit.h"
#include "platform/own_executable.h"
#include "platform/quit_signals.h"
#include "platform/standard_streams.h"

namespace {

using namespace brivane_companion;
namespace client = brivane_core::client;

constexpr std::string_view kTarget = "brivane_companion::app";
constexpr std::string_view kClientTarget = "brivane_companion::client";
constexpr std::chrono::seconds kQuitSettleLimit{3};

// Whether the GUI toolkit has a display to open (a real one, or the platform plugin a test
// names); without one it would end the process inside its own start.
bool display_available() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

void flush_log() {
  if (auto* logger = brivane_log::logger().get()) logger->flush();
}

[[noreturn]] void report_cannot_start(const std::string& reason, int argc, char** argv) {
  brivane_platform::write_standard_error("BRIVANE Companion can't start: " + reason + "\n");
  brivane_log::error(kTarget, "Companion: cannot start: {}", reason);
  flush_log();
  int code = cannot_start::kCannotStartExitCode;
  if (display_available()) {
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(true);
    code = cannot_start::run_cannot_start(reason);
  }
  std::exit(code);  // NOLINT(concurrency-mt-unsafe)
}

// Enters the runtime's context and makes the client there, so its tasks start on it.
brivane_core::Result<std::shared_ptr<client::Client>> open_core(brivane_core::runtime::Runtime& runtime,
                                                                client::ClientConfig config) {
  return runtime.block_on(
      [](brivane_core::runtime::Runtime& on,
         client::ClientConfig with) -> boost::asio::awaitable<brivane_core::Result<std::shared_ptr<client::Client>>> {
        co_return client::Client::create(std::move(with), on.executor());
      }(runtime, std::move(config)));
}

void shutdown_core(brivane_core::runtime::Runtime& runtime, client::Client& core, std::chrono::seconds limit) {
  const bool settled = runtime.block_on(brivane_core::runtime::with_time_limit(*core.clock(), limit, core.settle()));
  if (settled) {
    brivane_log::debug(kClientTarget, "Companion: the core settled");
  } else {
    brivane_log::warn(kClientTarget, "Companion: the core did not settle within {}s", limit.count());
  }
}

std::string_view message_name(HandOver::Kind kind) {
  switch (kind) {
    case HandOver::Kind::Link: return "a link";
    case HandOver::Kind::Activate: return "activate";
    case HandOver::Kind::E2e: return "an acceptance command";
  }
  return "activate";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : argc), argv + argc);
  const UpdaterHook hook = take_updater_hook(args);
  if (hook == UpdaterHook::Uninstall) {
    on_removal();
    // The program's own files go last; a development run removes nothing.
    if (auto program = brivane_platform::own_executable()) {
      if (auto removed = remove_install_root_of(*program); !removed) {
        brivane_log::error(kTarget, "Companion: the app's files could not be removed: {}", removed.error());
      }
    }
    flush_log();
    return 0;
  }
  if (!args.empty() && args[0] == kApplyStepArgument) {
    const auto root = default_install_root();
    if (!root) {
      brivane_platform::write_standard_error("BRIVANE Companion: the update was not applied: no install directory\n");
      return 1;
    }
    return run_apply_step(*root, std::vector<std::string>(args.begin() + 1, args.end()));
  }
  if (!args.empty() && args[0] == "--claude-status-line") {
    return run_claude_status_line(args.size() > 1 && args[1] == "--pass-on");
  }

  const StartReason reason = start_reason(hook, args, kAppVersion);
  const bool relaunched = std::find(args.begin(), args.end(), "--relaunched") != args.end();

  auto dirs = app_dirs();
  if (!dirs) report_cannot_start(dirs.error(), argc, argv);
  install_logger(*dirs);
  if (reason.kind == StartKind::UpdateNotApplied) {
    brivane_log::error(kTarget, "Companion: release {} was not applied; it is tried again at the next check",
                       *reason.release_not_applied);
  }

  const HandOver hand_over = hand_over_value(args);
  auto claim = claim_instance(dirs->data_dir, dirs->is_release, hand_over, relaunched);
  if (!claim) report_cannot_start(claim.error(), argc, argv);
  if (std::holds_alternative<InstanceHandedOver>(*claim)) {
    brivane_log::debug(kTarget, "Companion: handed the start over to the running app");
    flush_log();
    return 0;
  }
  const auto& claimed = std::get<InstanceClaimed>(*claim);

  if (auto registered = register_link_scheme(); !registered) {
    brivane_log::error(kTarget, "Companion: {}", registered.error());
  }
  auto environment = Environment::load(*dirs);
  if (!environment) report_cannot_start(environment.error(), argc, argv);
  auto config = core_config(*dirs, environment->services);
  if (!config) report_cannot_start(config.error(), argc, argv);

  std::unique_ptr<brivane_core::runtime::Runtime> runtime;
  try {
    runtime = std::make_unique<brivane_core::runtime::Runtime>();
  } catch (const std::exception& error) {
    report_cannot_start(std::string("the core's runtime cannot start: ") + error.what(), argc, argv);
  }
  auto core = open_core(*runtime, std::move(*config));
  if (!core) report_cannot_start("the core cannot open: " + error_log_text(core.error()), argc, argv);
  if (!display_available()) {
    report_cannot_start("the GUI cannot start: there is no display (DISPLAY and WAYLAND_DISPLAY are not set)", argc,
                        argv);
  }
  // Quit requests are taken from here on; one that comes before the GUI runs waits for it.
  const auto quit_descriptor = brivane_platform::quit_signal_descriptor();
  brivane_log::info(kTarget, "Companion: BRIVANE Companion {} started in {}{}", kAppVersion, environment->name,
                    start_kind_suffix(reason.kind));

  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);

  // Later starts' lines arrive on the listener's threads and are taken on the GUI's thread.
  // The app's own link goes first, so it is handled once the GUI runs.
  const auto take = [](const HandOver& message) {
    // Links can carry sign-in codes: only the kind of message is logged.
    brivane_log::debug(kTarget, "Companion: the inbox took {}", message_name(message.kind));
  };
  if (hand_over.kind == HandOver::Kind::Link) {
    QMetaObject::invokeMethod(
        &application, [take, hand_over] { take(hand_over); }, Qt::QueuedConnection);
  }
  if (auto served = serve_instance(claimed,
                                   [&application, take](HandOver message) {
                                     QMetaObject::invokeMethod(
                                         &application, [take, message] { take(message); }, Qt::QueuedConnection);
                                   });
      !served) {
    brivane_log::error(kTarget, "Companion: {}; later starts cannot reach this one", served.error());
  }

  // SIGTERM and SIGINT quit through the GUI's own quit, like the menu's.
  std::unique_ptr<QSocketNotifier> quit_requests;
  if (quit_descriptor) {
    quit_requests = std::make_unique<QSocketNotifier>(*quit_descriptor, QSocketNotifier::Read);
    QObject::connect(quit_requests.get(), &QSocketNotifier::activated, &application, [descriptor = *quit_descriptor] {
      brivane_platform::drain_quit_signals(descriptor);
      QCoreApplication::quit();
    });
  }
  QObject::connect(&application, &QCoreApplication::aboutToQuit,
                   [&] { shutdown_core(*runtime, **core, kQuitSettleLimit); });

  application.exec();
  core->reset();
  runtime.reset();
  flush_log();
  return 0;
}
