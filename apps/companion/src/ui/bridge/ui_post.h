// Handing work from a core thread to the UI thread: the work runs on the application's
// thread after the events already queued there, in the order it was posted.
#pragma once

#include <functional>

namespace brivane_companion::bridge {

// Safe from any thread. Without an application (the GUI has ended) the work is dropped.
void post_to_ui(std::function<void()> work);

}  // namespace brivane_companion::bridge
