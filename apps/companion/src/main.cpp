// brivane_companion: the start as far as the app's folders, the logger, the single instance
// and the link scheme go. The running instance keeps the lines of later starts in its inbox
// until the app's window side takes them.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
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
#include "core/log-file/src/log.h"

namespace {

using namespace brivane_companion;

constexpr std::string_view kTarget = "brivane_companion::app";

// The app's inbox: later starts' lines arrive on reader threads and wait here.
class Inbox {
 public:
  void send(HandOver message) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(message));
    }
    ready_.notify_one();
  }
  HandOver receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty(); });
    HandOver message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<HandOver> queue_;
};

[[noreturn]] void report_cannot_start(const std::string& reason) {
  std::fprintf(stderr, "BRIVANE Companion can't start: %s\n", reason.c_str());
  brivane_log::error(kTarget, "Companion: cannot start: {}", reason);
  brivane_log::logger() ? brivane_log::logger()->flush() : void();
  // A start that fails ends here, with the log flushed through exit's handlers.
  std::exit(1);  // NOLINT(concurrency-mt-unsafe)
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
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : argc), argv + argc);
  const auto has = [&](std::string_view word) {
    for (const auto& arg : args) {
      if (arg == word) return true;
    }
    return false;
  };
  std::optional<std::string> link;  // the first argument in the app's link scheme
  std::optional<std::string> e2e;   // the value after the first "--e2e"
  bool e2e_seen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!link && args[i].starts_with("brivane-companion:")) link = args[i];
    if (args[i] == "--e2e" && !e2e_seen) {
      e2e_seen = true;
      if (i + 1 < args.size()) e2e = args[i + 1];
    }
  }

  auto dirs = app_dirs();
  if (!dirs) {
    std::fprintf(stderr, "BRIVANE Companion can't start: %s\n", dirs.error().c_str());
    return 1;
  }
  install_logger(*dirs);

  const HandOver hand_over = link ? HandOver::link(*link) : e2e ? HandOver::e2e(*e2e) : HandOver::activate();
  auto claim = claim_instance(dirs->data_dir, dirs->is_release, hand_over, has("--relaunched"));
  if (!claim) report_cannot_start(claim.error());
  if (std::holds_alternative<InstanceHandedOver>(*claim)) {
    brivane_log::debug(kTarget, "Companion: handed the start over to the running app");
    return 0;
  }
  const auto& claimed = std::get<InstanceClaimed>(*claim);

  if (auto registered = register_link_scheme(); !registered) {
    brivane_log::error(kTarget, "Companion: {}", registered.error());
  }
  auto environment = Environment::load(*dirs);
  if (!environment) report_cannot_start(environment.error());
  if (auto config = core_config(*dirs, environment->services); !config) report_cannot_start(config.error());
  brivane_log::info(kTarget, "Companion: BRIVANE Companion {} started in {}{}", kAppVersion, environment->name,
                    has("--at-login") ? ", at login" : "");

  Inbox inbox;
  if (link) inbox.send(HandOver::link(*link));
  if (auto served = serve_instance(claimed, [&inbox](HandOver message) { inbox.send(std::move(message)); }); !served) {
    brivane_log::error(kTarget, "Companion: {}; later starts cannot reach this one", served.error());
  }
  for (;;) {
    const HandOver message = inbox.receive();
    // Links can carry sign-in codes: only the kind of message is logged.
    brivane_log::debug(kTarget, "Companion: the inbox took {}", message_name(message.kind));
  }
}
