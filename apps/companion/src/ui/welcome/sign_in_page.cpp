/*
 * Starts one program with the sign-in address and sees to it that its end is collected. The short
 * overload supplies the system's programs and a detached waiter to the long one, which chooses
 * between $BROWSER and the default handler. A start that fails is logged and ends the call, so a
 * wait begins only for a child that exists. Callers get no result: every outcome goes to the log.
 */
#include "apps/companion/src/ui/welcome/sign_in_page.h"

#include <cstdlib>
#include <thread>

#include "core/log-file/src/log.h"

namespace brivane_companion::welcome {
namespace {

constexpr std::string_view kTarget = "brivane_companion::welcome";
constexpr char kDefaultHandler[] = "xdg-open";

// The default handler's own end is of no interest to the user: it only hands the address
// on; it is reaped so that it does not linger.
void reap_default_handler(std::unique_ptr<brivane_platform::ChildProgram> child) {
  // Blocks until the handler ends, which is why this runs on a thread of its own.
  auto ended = child->wait();
  if (!ended) {
    brivane_log::warn(kTarget, "Companion: {} could not be waited for: {}", kDefaultHandler, ended.error().text);
  } else if (*ended != 0) {
    brivane_log::warn(kTarget, "Companion: {} ended with exit code: {}", kDefaultHandler, *ended);
  }
}

}  // namespace

BrowserWaiter detached_browser_waiter() {
  return [](std::unique_ptr<brivane_platform::ChildProgram> child) {
    // The child moves into the thread, which then owns it alone. Without the detach, destroying a
    // thread object that is still joinable would terminate the process.
    std::thread(wait_for_browser, std::move(child)).detach();
  };
}

void wait_for_browser(std::unique_ptr<brivane_platform::ChildProgram> child) {
  auto ended = child->wait();
  if (!ended) {
    brivane_log::warn(kTarget, "Companion: $BROWSER could not be waited for: {}", ended.error().text);
  } else if (*ended != 0) {
    brivane_log::warn(kTarget, "Companion: $BROWSER ended with {}", fmt::format("exit code: {}", *ended));
  }
}

void open_sign_in_page(const std::string& address) {
  open_sign_in_page(address, *brivane_platform::system_child_programs(), detached_browser_waiter());
}

void open_sign_in_page(const std::string& address, brivane_platform::ChildPrograms& programs,
                       const BrowserWaiter& waiter) {
  const char* browser = std::getenv("BROWSER");
  // getenv gives null only when the variable is not set.
  if (browser == nullptr) {
    brivane_log::debug(kTarget, "Companion: opening the sign-in page in the default browser");
    auto child = programs.start(kDefaultHandler, {address});
    if (!child) {
      brivane_log::error(kTarget, "Companion: {} could not be started: {}", kDefaultHandler, child.error().text);
      return;
    }
    // The default handler bypasses the waiter, so a caller's own waiter hears of $BROWSER programs
    // alone.
    std::thread(reap_default_handler, std::move(*child)).detach();
    return;
  }
  brivane_log::debug(kTarget, "Companion: opening the sign-in page with $BROWSER");
  auto child = programs.start(browser, {address});
  if (!child) {
    brivane_log::error(kTarget, "Companion: $BROWSER could not be started: {}", child.error().text);
    return;
  }
  // Ownership passes to the waiter, which decides on which thread the wait runs.
  waiter(std::move(*child));
}

}  // namespace brivane_companion::welcome
