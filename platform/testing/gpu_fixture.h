// A fixture machine with graphics cards, for the tests of the Linux graphics backends: an
// AMD card (card0, with a display and the driver's memory and busy files), an NVIDIA card
// (card1, whose driver tells nothing in sysfs), a vgem card (card2) and a card without a
// device (card3); two processes with DRM clients on card0; a PCI ID database that knows
// the AMD card only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/linux/linux_roots.h"
#include "platform/testing/temp_dir.h"

namespace brivane_platform::testing {

class GpuFixture {
 public:
  GpuFixture();

  linux_backend::LinuxRoots roots() const;
  std::filesystem::path pci_ids() const { return dir_ / "pci.ids"; }

  // Sets the busy nanoseconds of the clients: process 1234's client 7 (through two
  // descriptors) on gfx and compute, process 1235's client 8 on gfx and dma.
  void set_busy(std::uint64_t gfx_1234, std::uint64_t compute_1234, std::uint64_t gfx_1235) const;

  // Writes a file of the tree, making its folders.
  void write(const std::string& relative, const std::string& text) const;
  // Makes a symbolic link at `relative` to `target` (as given, relative or absolute).
  void link(const std::string& relative, const std::string& target) const;

 private:
  TempDir dir_;
};

}  // namespace brivane_platform::testing
