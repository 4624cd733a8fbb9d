/*
 * Reads how long an X display has been without input. The Xlib and XScreenSaver functions are
 * looked up at run time on first use and kept in one table. Each reading then takes the mutex,
 * opens its own connection, asks the extension and closes the connection again.
 */
#include "platform/linux/x_idle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <dlfcn.h>

#include <mutex>

namespace brivane_platform::linux_backend {
namespace {

struct XLibraries {
  // decltype takes only the type from the header and makes no reference to the function, so the
  // program need not link against the library.
  decltype(&XOpenDisplay) open_display = nullptr;
  decltype(&XCloseDisplay) close_display = nullptr;
  decltype(&XDefaultRootWindow) default_root_window = nullptr;
  decltype(&XFree) free = nullptr;
  decltype(&XScreenSaverQueryExtension) query_extension = nullptr;
  decltype(&XScreenSaverAllocInfo) alloc_info = nullptr;
  decltype(&XScreenSaverQueryInfo) query_info = nullptr;

  // One pointer can speak for all, because libraries() returns a table that is either complete or
  // empty.
  bool loaded() const { return query_info != nullptr; }
};

template <typename F>
bool find(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(library, name));
  return out != nullptr;
}

// Loaded once and kept for the process's life (unloading Xlib is not safe).
const XLibraries& libraries() {
  // The static is initialised once, even with several threads calling. A failed load is kept too
  // and not tried again.
  static const XLibraries loaded = [] {
    XLibraries x;
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr) return x;
    void* xss = ::dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL);
    if (xss == nullptr) return x;
    // Filled apart from x, so that one missing function gives the empty table and not a
    // half-filled one.
    XLibraries found;
    bool ok = find(x11, "XOpenDisplay", found.open_display) && find(x11, "XCloseDisplay", found.close_display) &&
              find(x11, "XDefaultRootWindow", found.default_root_window) && find(x11, "XFree", found.free) &&
              find(xss, "XScreenSaverQueryExtension", found.query_extension) &&
              find(xss, "XScreenSaverAllocInfo", found.alloc_info) &&
              find(xss, "XScreenSaverQueryInfo", found.query_info);
    return ok ? found : x;
  }();
  return loaded;
}

// Lets one thread at a time make its Xlib calls, from opening the display to closing it.
std::mutex x_mutex;

}  // namespace

std::optional<std::uint64_t> x_idle_ms(const std::string& display_name) {
  const XLibraries& x = libraries();
  if (!x.loaded()) return std::nullopt;
  std::lock_guard lock(x_mutex);
  // A connection per reading: a display that went away between readings then fails here
  // instead of in the middle of a call, where Xlib would end the process.
  Display* display = x.open_display(display_name.c_str());
  if (display == nullptr) return std::nullopt;
  std::optional<std::uint64_t> idle;
  int event_base = 0, error_base = 0;
  if (x.query_extension(display, &event_base, &error_base)) {
    XScreenSaverInfo* info = x.alloc_info();
    if (info != nullptr) {
      // When the query fails, idle stays empty, but info and the display are still released below.
      if (x.query_info(display, x.default_root_window(display), info)) idle = info->idle;
      x.free(info);
    }
  }
  x.close_display(display);
  return idle;
}

}  // namespace brivane_platform::linux_backend
