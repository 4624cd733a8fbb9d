// A fixture tree of kernel files (/proc, /sys, /dev as copied from a real machine) that a
// test may change: the tree is copied into a private temporary folder first.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/linux/linux_roots.h"
#include "platform/testing/temp_dir.h"

namespace brivane_platform::testing {

class FixtureTree {
 public:
  // `source` holds proc/, sys/ and dev/ (any of them may be missing).
  explicit FixtureTree(const std::filesystem::path& source);

  linux_backend::LinuxRoots roots() const;
  std::filesystem::path path(std::string_view relative) const { return dir_.path() / relative; }

  // Writes (or replaces) a file of the tree, making its folders.
  void write(std::string_view relative, std::string_view text) const;
  void remove(std::string_view relative) const;

 private:
  TempDir dir_;
};

#ifdef BRIVANE_SOURCE_DIR
// The two machines copied for the tests: a laptop with a battery, swap, cpufreq, an NVMe disk,
// a USB stick and Wi-Fi; a server like the build machine, without battery, swap or cpufreq.
inline std::filesystem::path laptop_fixture() { return BRIVANE_SOURCE_DIR "/platform/linux/testdata/laptop"; }
inline std::filesystem::path server_fixture() { return BRIVANE_SOURCE_DIR "/platform/linux/testdata/server"; }
#endif

}  // namespace brivane_platform::testing
