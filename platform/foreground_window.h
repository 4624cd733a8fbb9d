// The window in front and the program behind it.
//
// On Linux: the X11 window manager's _NET_ACTIVE_WINDOW and that window's _NET_WM_PID,
// where a display exists (Xlib is loaded at run time, so the program runs without one),
// and the program file from /proc/PID/exe. Linux program files carry no version
// resources, so they have no description.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace brivane_platform {

struct ProcessPathFailure {
  enum class Step : std::uint8_t {
    Open,  // the process cannot be opened (it is gone, or the system refuses it)
    Read,  // its program's path cannot be read
  };
  Step step = Step::Open;
  std::string text;  // the system's error
};

class ForegroundWindow {
 public:
  virtual ~ForegroundWindow() = default;
  // The process id of the window in front: none when no window is in front (or there is no
  // display); 0 when the window names no process.
  virtual std::optional<std::uint32_t> foreground_process_id() = 0;
  // The full path of the process's program file, as the system gives its bytes.
  virtual std::expected<std::string, ProcessPathFailure> program_path(std::uint32_t process_id) = 0;
  // The description from the file's version information; none when it has none.
  virtual std::optional<std::string> file_description(const std::string& path) = 0;
};

std::shared_ptr<ForegroundWindow> system_foreground_window();

}  // namespace brivane_platform
