// A logger for tests: keeps every record it is given, so a test can check the exact lines
// that an operation logged (and that none carries a secret).
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/log-file/src/log.h"

namespace brivane_log {

struct CapturedRecord {
  Level level;
  std::string target;
  std::string message;
};

class CapturingLogger final : public Logger {
 public:
  void log(const Record& record) override {
    std::lock_guard lock(mutex_);
    records_.push_back({record.level, std::string(record.target), std::string(record.message)});
  }

  std::vector<CapturedRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_) out.push_back(r.message);
    return out;
  }

  // The records of one target as "LEVEL message" lines, in order.
  std::vector<std::string> lines_of(std::string_view target) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_) {
      if (r.target == target) out.push_back(std::string(level_name(r.level)) + " " + r.message);
    }
    return out;
  }

  bool has_message(std::string_view message) const {
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(), [&](const auto& r) { return r.message == message; });
  }

  bool has(Level level, std::string_view message) const {
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(),
                       [&](const auto& r) { return r.level == level && r.message == message; });
  }

  // True when some record's message or target contains `text` anywhere.
  bool mentions(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(), [&](const auto& r) {
      return r.message.find(text) != std::string::npos || r.target.find(text) != std::string::npos;
    });
  }

  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

// Installs a CapturingLogger at level Trace for the lifetime of a test and removes it after.
class ScopedLogCapture {
 public:
  ScopedLogCapture() : logger_(std::make_shared<CapturingLogger>()) {
    set_logger(logger_);
    set_max_level(Level::Trace);
  }
  ~ScopedLogCapture() {
    set_logger(nullptr);
    set_logging_off();
  }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  CapturingLogger& operator*() const { return *logger_; }
  CapturingLogger* operator->() const { return logger_.get(); }

 private:
  std::shared_ptr<CapturingLogger> logger_;
};

}  // namespace brivane_log
