// Running a program as administrator and waiting for it, as the hardware-sensors switch
// runs the sensors helper's "install" and "uninstall".
//
// On Linux: through pkexec, whose exit codes 126 (the user dismissed the authentication
// dialog) and 127 (not authorised, or the authentication failed) mean that the user did not
// approve; a process that already runs as root starts the program directly.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace brivane_platform {

struct ElevatedExit {
  // The user refused the administrator prompt; nothing of the program ran.
  bool declined = false;
  std::uint32_t code = 0;
  friend bool operator==(const ElevatedExit&, const ElevatedExit&) = default;
};

struct ElevatedStartFailure {
  bool declined = false;
  std::string text;  // the system's error
};

// A started program. Destroying it neither waits for nor stops the program.
class ElevatedProcess {
 public:
  virtual ~ElevatedProcess() = default;
  // Blocks up to `limit` (0: only looks): the program's exit, none while it still runs, or
  // the system's error when its end cannot be told.
  virtual std::expected<std::optional<ElevatedExit>, std::string> wait_for(std::chrono::milliseconds limit) = 0;
};

class Elevation {
 public:
  virtual ~Elevation() = default;
  // Starts `program` (an absolute path) with `argument` as its one argument, elevated.
  virtual std::expected<std::unique_ptr<ElevatedProcess>, ElevatedStartFailure> start(const std::string& program,
                                                                                      const std::string& argument) = 0;
};

std::shared_ptr<Elevation> system_elevation();

}  // namespace brivane_platform
