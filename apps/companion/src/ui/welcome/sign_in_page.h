// Opening the browser sign-in address: with the program named by $BROWSER when it is set
// (its whole value is the program, the address its one argument), else with the desktop's
// default handler (xdg-open). The program is reaped on a plain thread of its own, which
// logs how it ended; nothing waits for it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/child_program.h"

namespace brivane_companion::welcome {

// Runs the wait for a started browser; by default on a detached thread.
using BrowserWaiter = std::function<void(std::unique_ptr<brivane_platform::ChildProgram>)>;

BrowserWaiter detached_browser_waiter();

void open_sign_in_page(const std::string& address);
void open_sign_in_page(const std::string& address, brivane_platform::ChildPrograms& programs,
                       const BrowserWaiter& waiter);

// Waits for a $BROWSER program to end and logs a failed wait or a non-zero exit code.
void wait_for_browser(std::unique_ptr<brivane_platform::ChildProgram> child);

}  // namespace brivane_companion::welcome
