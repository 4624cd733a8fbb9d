#include "core/log-file/src/log_file.h"

#include "core/log-file/src/log_line.h"

namespace brivane_log {

LogFile::LogFile(std::filesystem::path path, std::uint64_t max_bytes, SystemClock clock)
    : path_(std::move(path)), old_path_(path_.native() + ".old"), max_bytes_(max_bytes), clock_(std::move(clock)) {}

void LogFile::write_record(Level level, std::string_view target, std::string_view message) {
  std::lock_guard lock(mutex_);

  if (file_) {
    // A failed size query appends without rotating.
    const auto status = file_->status();
    if (status && status->size > max_bytes_) {
      file_.reset();
      // Several processes write the companion's log (the status-line recorder runs beside the
      // tray program). When the path no longer names the file this writer held, another writer
      // has already moved it aside; renaming again would push that fresh file over ".old" and
      // lose a whole generation. Such a writer just follows the path to the new file.
      if (brivane_platform::file_identity(path_) == status->identity) {
        brivane_platform::rename_file(path_, old_path_);  // on failure the same file is reopened
      }
    }
  }

  if (!file_) {
    file_ = brivane_platform::AppendFile::open(path_);
    if (!file_) return;  // this line is lost; the next one tries the open again
  }

  // A line that fails part-way loses its rest; the file stays open for the next line.
  file_->write(format_log_line(clock_(), level, target, message));
}

void LogFile::log(const Record& record) { write_record(record.level, record.target, record.message); }

void LogFile::flush() { std::lock_guard lock(mutex_); }

}  // namespace brivane_log
