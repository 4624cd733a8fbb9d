// A scripted foreground window: the window in front, the program paths and the file
// descriptions are what the test set.
#pragma once

#include <map>
#include <string>

#include "platform/foreground_window.h"

namespace brivane_platform::testing {

class ScriptedForegroundWindow final : public ForegroundWindow {
 public:
  std::optional<std::uint32_t> front;
  // Processes not listed cannot be opened.
  std::map<std::uint32_t, std::expected<std::string, ProcessPathFailure>> paths;
  std::map<std::string, std::string> descriptions;

  std::optional<std::uint32_t> foreground_process_id() override { return front; }
  std::expected<std::string, ProcessPathFailure> program_path(std::uint32_t process_id) override {
    auto found = paths.find(process_id);
    if (found == paths.end()) {
      return std::unexpected(
          ProcessPathFailure{ProcessPathFailure::Step::Open, "No such file or directory (os error 2)"});
    }
    return found->second;
  }
  std::optional<std::string> file_description(const std::string& path) override {
    auto found = descriptions.find(path);
    if (found == descriptions.end()) return std::nullopt;
    return found->second;
  }
};

}  // namespace brivane_platform::testing
