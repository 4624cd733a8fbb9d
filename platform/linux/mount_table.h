// The mount table (/proc/self/mountinfo) read again only when it changed: the kernel marks
// an open mountinfo with a priority event when a mount or unmount changes the table, so
// an unchanged table costs one poll instead of generating its text. A file that is not the
// kernel's (a test's fixture) is read and compared with the text it gave last.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/kernel_files.h"

namespace brivane_platform::linux_backend {

class MountTable {
 public:
  explicit MountTable(std::filesystem::path path) : file_(std::move(path)) {}

  // The table's text when it may differ from what the last call gave (always at the first
  // call and after a failure), none when it is unchanged, or the errno. The text stays
  // valid until the next call.
  std::expected<std::optional<std::string_view>, int> changed_text();

 private:
  bool unchanged_by_the_kernel() const;

  KernelFile file_;
  bool known_ = false;  // the last call gave a text
  std::string last_;    // that text, for files that are not the kernel's
};

}  // namespace brivane_platform::linux_backend
