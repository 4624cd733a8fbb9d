/*
 * Builds a small /proc and /sys tree with DRM cards of several kinds and processes that hold DRM
 * descriptors. The constructor lays out the devices first, then the processes, and calls set_busy
 * for the initial counters; a test calls set_busy again to move them. Files and links go through
 * write and link, which make the parent folders.
 */
#include "platform/testing/gpu_fixture.h"

#include <fmt/format.h>

#include <fstream>

#include "platform/check.h"

namespace brivane_platform::testing {

namespace fs = std::filesystem;

void GpuFixture::write(const std::string& relative, const std::string& text) const {
  const fs::path file = dir_ / relative;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  BRIVANE_CHECK(out.good(), "a fixture file could not be written");
}

// The target is stored as text and need not exist; a relative one resolves from the link's own
// folder. An existing entry at that place makes create_symlink throw.
void GpuFixture::link(const std::string& relative, const std::string& target) const {
  const fs::path at = dir_ / relative;
  fs::create_directories(at.parent_path());
  fs::create_symlink(target, at);
}

GpuFixture::GpuFixture() {
  // A PCI card: its attributes, its driver and its DRM nodes.
  const auto pci_card = [&](const std::string& address, const std::string& driver, const std::string& vendor,
                            const std::string& device, int card, int render) {
    const std::string folder = "sys/devices/pci0000:00/" + address;
    write(folder + "/vendor", vendor + "\n");
    write(folder + "/device", device + "\n");
    fs::create_directories(dir_ / "sys/bus/pci/drivers" / driver);
    // Three steps up from sys/devices/pci0000:00/<address> is sys, where the driver folder was
    // just made. The driver's name is the last part of the target.
    link(folder + "/driver", "../../../bus/pci/drivers/" + driver);
    fs::create_directories(dir_ / (folder + fmt::format("/drm/renderD{}", render)));
    // Making this link also creates the cardN folder that the class link below points to.
    link(folder + fmt::format("/drm/card{}/device", card), "../../../" + address);
    link(fmt::format("sys/class/drm/card{}", card),
         fmt::format("../../devices/pci0000:00/{}/drm/card{}", address, card));
    link(fmt::format("sys/class/drm/renderD{}", render),
         fmt::format("../../devices/pci0000:00/{}/drm/renderD{}", address, render));
  };

  pci_card("0000:03:00.0", "amdgpu", "0x1002", "0x73bf", 0, 128);
  write("sys/devices/pci0000:00/0000:03:00.0/mem_info_vram_total", "17163091968\n");
  write("sys/devices/pci0000:00/0000:03:00.0/mem_info_vram_used", "1073741824\n");
  write("sys/devices/pci0000:00/0000:03:00.0/gpu_busy_percent", "37\n");
  // A connector: its name starts with "card0" and it sits beside the cards in the class folder,
  // but it is not a card itself.
  fs::create_directories(dir_ / "sys/devices/pci0000:00/0000:03:00.0/drm/card0-DP-1");
  link("sys/class/drm/card0-DP-1", "../../devices/pci0000:00/0000:03:00.0/drm/card0-DP-1");

  // Has no memory or busy files, and its device 0x2206 is not in the pci.ids below, which lists
  // 2204 for this vendor.
  pci_card("0000:01:00.0", "nvidia", "0x10de", "0x2206", 1, 129);

  // vgem: a platform device whose driver only emulates a card.
  fs::create_directories(dir_ / "sys/bus/platform/drivers/vgem");
  link("sys/devices/platform/vgem/driver", "../../../bus/platform/drivers/vgem");
  fs::create_directories(dir_ / "sys/devices/platform/vgem/drm/renderD130");
  link("sys/devices/platform/vgem/drm/card2/device", "../../../vgem");
  link("sys/class/drm/card2", "../../devices/platform/vgem/drm/card2");
  link("sys/class/drm/renderD130", "../../devices/platform/vgem/drm/renderD130");

  // A card with no device behind it.
  fs::create_directories(dir_ / "sys/devices/virtual/drm/card3");
  link("sys/class/drm/card3", "../../devices/virtual/drm/card3");
  // A plain file among the links of the class folder.
  write("sys/class/drm/version", "drm 1.1.0 20060810\n");

  // Processes with DRM clients, and one descriptor of something else.
  link("proc/1234/fd/5", "/dev/dri/renderD128");
  link("proc/1234/fd/6", "/dev/dri/renderD128");
  link("proc/1234/fd/7", "/dev/null");
  link("proc/1235/fd/3", "/dev/dri/card0");
  // A folder in proc whose name is not a process number.
  fs::create_directories(dir_ / "proc/self");
  set_busy(0, 0, 0);

  // Indentation carries the meaning: one tab is a device of the vendor above, two tabs a
  // subsystem. The "C 03" line opens a class, so the "00" under it is a subclass and not an NVIDIA
  // device.
  write("pci.ids",
        "# The PCI ID database, cut down\n"
        "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
        "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
        "\t\t1002 0e3a  Radeon RX 6900 XT\n"
        "10de  NVIDIA Corporation\n"
        "\t2204  GA102 [GeForce RTX 3090]\n"
        "C 03  Display controller\n"
        "\t00  VGA compatible controller\n");
}

// The dev folder is named here but not created by the constructor.
linux_backend::LinuxRoots GpuFixture::roots() const { return {dir_ / "proc", dir_ / "sys", dir_ / "dev"}; }

// The values are running totals in nanoseconds, so load comes from the difference between two
// calls: gfx_1234 going from 0 to 500000000 over one second is 50 percent. Each call rewrites the
// four fdinfo files whole.
void GpuFixture::set_busy(std::uint64_t gfx_1234, std::uint64_t compute_1234, std::uint64_t gfx_1235) const {
  const std::string client_7 = fmt::format(
      "pos:\t0\nflags:\t02100002\ndrm-driver:\tamdgpu\ndrm-client-id:\t7\ndrm-engine-gfx:\t{} ns\n"
      "drm-engine-compute:\t{} ns\ndrm-memory-vram:\t1024 KiB\n",
      gfx_1234, compute_1234);
  write("proc/1234/fdinfo/5", client_7);
  write("proc/1234/fdinfo/6", client_7);
  // The /dev/null descriptor has no drm- lines.
  write("proc/1234/fdinfo/7", "pos:\t0\nflags:\t02\n");
  // Client 8 reports a dma engine instead of compute, so the set of engines differs between
  // clients.
  write("proc/1235/fdinfo/3", fmt::format("drm-driver:\tamdgpu\ndrm-client-id:\t8\ndrm-engine-gfx:\t{} ns\n"
                                          "drm-engine-dma:\t0 ns\ndrm-engine-capacity-gfx:\t1\n",
                                          gfx_1235));
}

}  // namespace brivane_platform::testing
