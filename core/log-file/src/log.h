// The logging facade of both programs: a record is a level, a target (the module path,
// "brivane_core::net::http") and a message. One logger is installed per process; records
// above the facade's maximum level are dropped before they are formatted.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace brivane_log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

class Logger {
 public:
  virtual ~Logger() = default;
  virtual void log(const Record& record) = 0;
  virtual void flush() {}
};

// Installs the process's logger (none: records are dropped). Thread-safe.
void set_logger(std::shared_ptr<Logger> logger);
std::shared_ptr<Logger> logger();

// Records more verbose than this are dropped. Off until set; set_logger does not change it.
void set_max_level(Level level);
void set_logging_off();
bool enabled(Level level);

void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level)) return;
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Trace, target, format, std::forward<Args>(args)...);
}

// The companion's filter: every level of the system's own targets ("brivane", or beginning
// with "brivane_" or "brivane::"), only Error and Warn of any other target.
bool is_own_target(std::string_view target);
bool companion_filter_passes(Level level, std::string_view target);

// A logger that applies the companion's filter before handing records to another.
class CompanionFilter final : public Logger {
 public:
  explicit CompanionFilter(std::shared_ptr<Logger> inner);
  void log(const Record& record) override;
  void flush() override { inner_->flush(); }

 private:
  std::shared_ptr<Logger> inner_;
};

}  // namespace brivane_log
