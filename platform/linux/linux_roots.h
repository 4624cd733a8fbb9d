// Where the Linux backends find the kernel's files. The real system's by default; tests
// point them at fixture trees copied from real machines.
#pragma once

#include <filesystem>

namespace brivane_platform::linux_backend {

struct LinuxRoots {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
  std::filesystem::path dev = "/dev";
};

}  // namespace brivane_platform::linux_backend
