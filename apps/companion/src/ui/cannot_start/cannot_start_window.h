// The window that says why the program cannot start. "Close" quits the GUI; the run that
// shows it ends when its last window closes, so the title bar's close ends it too.
#pragma once

#include <QWidget>
#include <expected>
#include <string>

namespace brivane_companion::cannot_start {

inline constexpr int kCannotStartWidth = 400;
inline constexpr int kCannotStartHeight = 300;
inline constexpr int kCannotStartPadding = 32;
// The process's exit code once the window has closed.
inline constexpr int kCannotStartExitCode = 1;

class CannotStartWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CannotStartWindow(const std::string& message, QWidget* parent = nullptr);
};

// Opens the window centred on the default display and brings it to the front; on failure
// the text "the window saying so cannot be opened: {}".
std::expected<CannotStartWindow*, std::string> open_cannot_start_window(const std::string& message);

// The cannot-start run on the running GUI application: opens the window (or prints
// "BRIVANE Companion: {}" with why it cannot, to the standard error stream), runs the GUI
// until its last window closes or "Close" quits it, and gives the exit code, 1.
int run_cannot_start(const std::string& message);

}  // namespace brivane_companion::cannot_start
