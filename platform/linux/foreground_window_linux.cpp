/*
 * Finds the process whose window is in front on an X11 display, and the program file of a process
 * through /proc. The first question loads Xlib and connects on demand, then reads the active
 * window from the root window and the process id from that window. The library, the connection and
 * the atoms are kept for later calls and are used under one mutex. The path lookup needs none of
 * them and works without a display.
 */
#include "platform/foreground_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brivane_platform {
namespace {

// The Xlib calls, loaded from the library only where a display exists.
struct Xlib {
  void* library = nullptr;
  decltype(&::XOpenDisplay) open_display = nullptr;
  decltype(&::XInternAtom) intern_atom = nullptr;
  decltype(&::XGetWindowProperty) get_window_property = nullptr;
  decltype(&::XFree) free = nullptr;
  decltype(&::XSetErrorHandler) set_error_handler = nullptr;

  // Succeeds only when every function was found, so later calls need no null checks. The library
  // is not unloaded, because the pointers lead into it.
  bool load() {
    library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    open_display = reinterpret_cast<decltype(open_display)>(::dlsym(library, "XOpenDisplay"));
    intern_atom = reinterpret_cast<decltype(intern_atom)>(::dlsym(library, "XInternAtom"));
    get_window_property = reinterpret_cast<decltype(get_window_property)>(::dlsym(library, "XGetWindowProperty"));
    free = reinterpret_cast<decltype(free)>(::dlsym(library, "XFree"));
    set_error_handler = reinterpret_cast<decltype(set_error_handler)>(::dlsym(library, "XSetErrorHandler"));
    return open_display && intern_atom && get_window_property && free && set_error_handler;
  }
};

// A window that went away between two questions answers BadWindow; that is no window, not
// a reason to end the program (Xlib's default handler would).
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The kernel appends this to the target of /proc/<pid>/exe once the program's file has been
// unlinked.
constexpr std::string_view kDeletedSuffix = " (deleted)";

class X11ForegroundWindow final : public ForegroundWindow {
 public:
  std::optional<std::uint32_t> foreground_process_id() override {
    std::lock_guard lock(mutex_);
    if (!connect()) return std::nullopt;
    const Window root = DefaultRootWindow(display_);
    auto active = cardinal(root, active_window_, XA_WINDOW);
    // A window manager may give 0 for no active window, which is answered like a missing property.
    if (!active || *active == 0) return std::nullopt;
    auto pid = cardinal(static_cast<Window>(*active), wm_pid_, XA_CARDINAL);
    // A window that names no process gives 0, which differs from nullopt: something is in front,
    // but its process is unknown.
    return static_cast<std::uint32_t>(pid.value_or(0));
  }

  std::expected<std::string, ProcessPathFailure> program_path(std::uint32_t process_id) override {
    const std::string folder = "/proc/" + std::to_string(process_id);
    // Opening the folder first separates the failures: a process that does not exist fails at
    // Open, one whose program link may not be read fails at Read.
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) return std::unexpected(ProcessPathFailure{ProcessPathFailure::Step::Open, os_error_text(errno)});
    char buffer[4096];
    const ssize_t n = ::readlinkat(directory.get(), "exe", buffer, sizeof buffer);
    // Kept before the folder is closed, which may change errno.
    const int code = errno;
    directory.reset();
    if (n < 0) return std::unexpected(ProcessPathFailure{ProcessPathFailure::Step::Read, os_error_text(code)});
    // readlinkat cuts a long target silently, so a completely filled buffer may hold only part of
    // the path and is refused.
    if (static_cast<std::size_t>(n) == sizeof buffer) {
      return std::unexpected(ProcessPathFailure{ProcessPathFailure::Step::Read, os_error_text(ENAMETOOLONG)});
    }
    std::string path(buffer, static_cast<std::size_t>(n));
    // A program file replaced while it runs is still that program.
    if (path.ends_with(kDeletedSuffix)) path.resize(path.size() - kDeletedSuffix.size());
    return path;
  }

  std::optional<std::string> file_description(const std::string&) override { return std::nullopt; }

 private:
  // The caller holds the mutex. Loading and connecting are tried once, and a failure is
  // remembered; an unset or empty DISPLAY does not count as a try, so a variable set later is
  // still noticed.
  bool connect() {
    if (display_) return true;
    if (tried_) return false;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    tried_ = true;
    if (!xlib_.load()) return false;
    display_ = xlib_.open_display(nullptr);
    if (!display_) return false;
    // Xlib has one error handler for the whole process, so this replaces it for any other user of
    // the library too.
    xlib_.set_error_handler(ignore_x_error);
    // False lets the server create an atom that does not exist yet, rather than answer None.
    active_window_ = xlib_.intern_atom(display_, "_NET_ACTIVE_WINDOW", False);
    wm_pid_ = xlib_.intern_atom(display_, "_NET_WM_PID", False);
    return true;
  }

  // The first 32-bit item of a window's property, none when it has none.
  std::optional<unsigned long> cardinal(Window window, Atom property, Atom type) {
    Atom actual_type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Offset 0 and length 1 count 32-bit units, so a single item is asked for; False leaves the
    // property in place.
    const int status = xlib_.get_window_property(display_, window, property, 0, 1, False, type, &actual_type, &format,
                                                 &items, &after, &data);
    std::optional<unsigned long> value;
    // Xlib hands 32-bit items as longs.
    if (status == Success && data && actual_type == type && format == 32 && items >= 1) {
      // An item must be read as an unsigned long, 8 bytes on 64-bit Linux, although its format
      // says 32.
      value = *reinterpret_cast<unsigned long*>(data);
    }
    // Xlib may hand over a buffer even when the type or format did not fit, so it is freed on
    // every path.
    if (data) xlib_.free(data);
    return value;
  }

  // Guards the connection state below as well as the Xlib calls made with it.
  std::mutex mutex_;
  Xlib xlib_;
  bool tried_ = false;
  Display* display_ = nullptr;
  Atom active_window_ = None;
  Atom wm_pid_ = None;
};

}  // namespace

std::shared_ptr<ForegroundWindow> system_foreground_window() { return std::make_shared<X11ForegroundWindow>(); }

}  // namespace brivane_platform
