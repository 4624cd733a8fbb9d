/*
 * Keeps the process-wide logger and maximum level, and decides which records get through. A record
 * must pass the level check first, then goes to whichever logger is installed at that moment; with
 * none it vanishes. The level is a lone atomic, so a disabled call costs one load and no lock,
 * while the logger pointer is guarded by a mutex.
 */
#include "core/log-file/src/log.h"

#include <mutex>

#include "platform/check.h"

namespace brivane_log {
namespace {

// 0 lies below Level::Error (1), so no level passes until one is set.
std::atomic<int> g_max_level{0};
std::mutex g_logger_mutex;
std::shared_ptr<Logger> g_logger;

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

void set_logger(std::shared_ptr<Logger> logger) {
  std::lock_guard lock(g_logger_mutex);
  g_logger = std::move(logger);
}

std::shared_ptr<Logger> logger() {
  std::lock_guard lock(g_logger_mutex);
  return g_logger;
}

void set_max_level(Level level) { g_max_level.store(static_cast<int>(level), std::memory_order_relaxed); }
void set_logging_off() { g_max_level.store(0, std::memory_order_relaxed); }

bool enabled(Level level) { return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  // This copy keeps the logger alive through the call even if another thread replaces it, and the
  // mutex is not held while it logs.
  auto current = logger();
  if (current) current->log(Record{level, target, message});
}

bool is_own_target(std::string_view target) {
  return target == "brivane" || target.starts_with("brivane_") || target.starts_with("brivane::");
}

bool companion_filter_passes(Level level, std::string_view target) {
  return is_own_target(target) || level == Level::Error || level == Level::Warn;
}

CompanionFilter::CompanionFilter(std::shared_ptr<Logger> inner) : inner_(std::move(inner)) {
  BRIVANE_CHECK(inner_ != nullptr, "the companion's log filter needs a logger to pass records to");
}

void CompanionFilter::log(const Record& record) {
  if (companion_filter_passes(record.level, record.target)) inner_->log(record);
}

}  // namespace brivane_log
