// LogFile: the log-file writer of both programs. It appends one line per record to a file and
// keeps the file near a size bound by moving it aside, once, to its name plus ".old".
//
// Every failure (a missing folder, a refused open, rename or write) is dropped: logging never
// reports to its caller. The file stays open between lines and nothing is buffered in the
// process, so a line is in the file as soon as write_record returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/log-file/src/log.h"
#include "platform/append_file.h"

namespace brivane_log {

// The wall clock that stamps each line; tests hand in a fixed one.
using SystemClock = std::function<std::chrono::system_clock::time_point()>;

class LogFile final : public Logger {
 public:
  // Opens nothing and touches no file until the first line.
  LogFile(std::filesystem::path path, std::uint64_t max_bytes, SystemClock clock = std::chrono::system_clock::now);

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Writes one line. Before it, a file that this writer already holds open and that is longer
  // than max_bytes is closed and moved to old_path (replacing an older one), and a new file is
  // started; the first line after the writer was built goes to the existing file whatever its
  // size.
  void write_record(Level level, std::string_view target, std::string_view message);

  void log(const Record& record) override;

  // Waits for a line that another thread is writing; there is no buffer to empty.
  void flush() override;

  const std::filesystem::path& path() const { return path_; }
  // The path's text with ".old" appended: "companion.log" moves aside to "companion.log.old".
  const std::filesystem::path& old_path() const { return old_path_; }

 private:
  const std::filesystem::path path_;
  const std::filesystem::path old_path_;
  const std::uint64_t max_bytes_;
  const SystemClock clock_;

  // Covers the size check, the rotation, the open and the write, so lines of different threads
  // never interleave and a rotation never loses another thread's line.
  std::mutex mutex_;
  std::optional<brivane_platform::AppendFile> file_;
};

}  // namespace brivane_log
