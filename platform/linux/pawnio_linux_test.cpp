/*
 * Runs the device backend over a temporary tree of plain files, so that a register read or a port
 * write becomes a read or write at a file offset. A test first writes the files its module
 * reaches, then opens a handle, loads a shipped module into it and calls the module's functions by
 * name with 64-bit arguments. What the backend wrote is then read back from the same files. The
 * msr or port file must exist before the open, which is why even tests that read no register write
 * one.
 */
#include "platform/linux/pawnio_linux.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/board_strings_linux.h"
#include "platform/testing/simulated_machine.h"
#include "platform/testing/temp_dir.h"

namespace brivane_platform::linux_backend {
namespace {

using testing::shipped_module_bytes;

// A tree with the kernel's device files as plain files: each processor's msr file holds
// registers at their offsets, /dev/port a byte per port, the host bridge 256 bytes.
class LinuxDeviceTest : public ::testing::Test {
 protected:
  // The one driver listed here owns none of the modules under test, so loading works unless a test
  // adds another. No dev folder is made, so a test that writes no device file has none.
  LinuxDeviceTest() {
    std::filesystem::create_directories(dir / "proc");
    std::filesystem::create_directories(dir / "sys/module");
    std::ofstream(dir / "proc/modules") << "nvme 61440 2 - Live 0x0000000000000000\n";
  }

  LinuxRoots roots() const { return LinuxRoots{dir / "proc", dir / "sys", dir / "dev"}; }

  // Opens without O_TRUNC, so the rest of an existing file stays: one byte written at 0x4F leaves
  // the other ports as they were. Writing past the end fills the gap with zeros. A failed ASSERT
  // ends only this helper, and the test goes on.
  void write_at(const std::filesystem::path& path, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::filesystem::create_directories(path.parent_path());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  std::vector<std::uint8_t> read_at(const std::filesystem::path& path, std::uint64_t offset, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    // A short read fails here, since the untouched zeros of the buffer could otherwise pass for
    // file content.
    EXPECT_EQ(::pread(fd, bytes.data(), size, static_cast<off_t>(offset)), static_cast<ssize_t>(size));
    ::close(fd);
    return bytes;
  }

  // Writes the value, lowest byte first, at the byte offset equal to the register's index. The
  // scheduler may run the thread on any allowed processor, so each of them gets the same register.
  // With index 0x1A2 the eight bytes end the file at 0x1AA.
  void set_msr_everywhere(std::uint32_t index, std::uint64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) write_at(dir / "dev/cpu" / std::to_string(cpu) / "msr", index, bytes);
    }
  }

  // Null only when the open failed. A refused load is recorded as a test failure, but the handle
  // is still returned.
  std::unique_ptr<PawnIoHandle> loaded(PawnIoModule module) {
    // `false` lets the tests run as an ordinary user.
    auto handle = pawnio_device(roots(), false)->open();
    EXPECT_TRUE(handle.has_value());
    if (!handle) return nullptr;
    auto bytes = shipped_module_bytes(module);
    EXPECT_TRUE((*handle)->control(kPawnIoLoadModule, bytes, {}).has_value());
    return std::move(*handle);
  }

  // Packs the request as the name padded with zeros to kPawnIoNameBytes, then eight bytes per
  // argument, lowest first. The name must fit its field, because the copy does not check the
  // length.
  std::expected<std::uint64_t, OsError> call(PawnIoHandle& handle, std::string_view name,
                                             std::vector<std::uint64_t> args) {
    std::vector<std::uint8_t> request(kPawnIoNameBytes + 8 * args.size(), 0);
    std::copy(name.begin(), name.end(), request.begin());
    for (std::size_t i = 0; i < args.size(); ++i) {
      for (int b = 0; b < 8; ++b) request[kPawnIoNameBytes + 8 * i + b] = static_cast<std::uint8_t>(args[i] >> (8 * b));
    }
    // Starts as zeros, so output that the call leaves unwritten reads as 0.
    std::array<std::uint8_t, 8> out{};
    auto done = handle.control(kPawnIoExecute, request, out);
    if (!done) return std::unexpected(done.error());
    std::uint64_t value = 0;
    // Goes from the highest byte down: 78 56 00 ... gives 0x5678.
    for (int b = 7; b >= 0; --b) value = (value << 8) | out[b];
    return value;
  }

  testing::TempDir dir;
  cpu_set_t allowed = [] {
    cpu_set_t set;
    ::sched_getaffinity(0, sizeof set, &set);
    return set;
  }();
};

TEST_F(LinuxDeviceTest, WithoutTheRegisterDevicesTheDeviceDoesNotOpen) {
  auto opened = pawnio_device(roots(), false)->open();
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().code, ENOENT);
  EXPECT_EQ(opened.error().text, "neither /dev/cpu/0/msr nor /dev/port exists (os error 2)");
}

TEST_F(LinuxDeviceTest, OnlyTheShippedModulesLoadAndOnlyOncePerHandle) {
  // No register is read in this test; the file only lets the device open.
  set_msr_everywhere(0x1A2, 0);
  auto handle = pawnio_device(roots(), false)->open();
  ASSERT_TRUE(handle.has_value());
  auto broken = shipped_module_bytes(PawnIoModule::IntelMsr);
  // One inverted byte in the middle keeps the size and changes only the content.
  broken[broken.size() / 2] ^= 0xFF;
  auto refused = (*handle)->control(kPawnIoLoadModule, broken, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, 577);
  // The refused load did not use up the handle: the intact bytes still load into it, and only the
  // load after that fails.
  EXPECT_TRUE((*handle)->control(kPawnIoLoadModule, shipped_module_bytes(PawnIoModule::IntelMsr), {}).has_value());
  EXPECT_FALSE((*handle)->control(kPawnIoLoadModule, shipped_module_bytes(PawnIoModule::IntelMsr), {}).has_value());
}

TEST_F(LinuxDeviceTest, ReadsTheRegisterOfTheProcessorTheThreadRunsOn) {
  set_msr_everywhere(0x1A2, 0x0064'0000);
  auto handle = loaded(PawnIoModule::IntelMsr);
  ASSERT_TRUE(handle);
  // The thread is not pinned; the result holds on whichever allowed processor the read happens.
  EXPECT_EQ(call(*handle, "ioctl_read_msr", {0x1A2}), 0x0064'0000u);
  // Beyond the end of the fixture's file: a register the processor does not have.
  auto missing = call(*handle, "ioctl_read_msr", {0x1000'0000});
  ASSERT_FALSE(missing.has_value());
  // As the msr driver's EIO: the processor refused the register.
  EXPECT_EQ(missing.error().code, kStatusPrivilegedInstruction);
  EXPECT_FALSE(call(*handle, "ioctl_pio_inb", {0x2E}).has_value());  // not this module's
}

// The two drivers are found in different places, coretemp as a line of proc/modules and it87 as a
// folder in sys/module. The device itself still opens; the refusal comes when the module is
// loaded.
TEST_F(LinuxDeviceTest, AKernelDriverThatDrivesTheHardwareKeepsItsModuleOut) {
  set_msr_everywhere(0x1A2, 0);
  // Appending keeps the line written by the constructor, so the driver has to be found beyond the
  // first line.
  std::ofstream(dir / "proc/modules", std::ios::app) << "coretemp 20480 0 - Live 0x0000000000000000\n";
  std::filesystem::create_directories(dir / "sys/module/it87");
  EXPECT_EQ(owning_kernel_driver(roots(), PawnIoModule::IntelMsr), "coretemp");
  EXPECT_EQ(owning_kernel_driver(roots(), PawnIoModule::LpcIo), "it87");
  EXPECT_EQ(owning_kernel_driver(roots(), PawnIoModule::AmdFamily17), std::nullopt);
  auto handle = pawnio_device(roots(), false)->open();
  ASSERT_TRUE(handle.has_value());
  auto refused = (*handle)->control(kPawnIoLoadModule, shipped_module_bytes(PawnIoModule::IntelMsr), {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "the kernel's coretemp driver drives this hardware; unload it first (os error 170)");
}

// A plain file does not react to an index being written, so the data register at 0x64 is filled
// beforehand. The index left at 0x60 is what shows which address was asked for.
TEST_F(LinuxDeviceTest, SmnGoesThroughTheHostBridgeOnlyWhenItIsAmds) {
  set_msr_everywhere(0x1A2, 0);
  auto config = dir / "sys/bus/pci/devices/0000:00:00.0/config";
  std::vector<std::uint8_t> space(256, 0);
  // The PCI vendor id is the first two bytes, low byte first: 86 80 is 0x8086.
  space[0] = 0x86;
  space[1] = 0x80;  // Intel's bridge
  space[0x64] = 0x78;
  space[0x65] = 0x56;
  write_at(config, 0, space);
  auto handle = loaded(PawnIoModule::AmdFamily17);
  ASSERT_TRUE(handle);
  auto refused = call(*handle, "ioctl_read_smn", {0x59800});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, kErrorNotSupported);
  EXPECT_EQ(read_at(config, 0x60, 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));  // nothing written

  // 22 10 is 0x1022, the vendor id that is accepted.
  space[0] = 0x22;
  space[1] = 0x10;
  write_at(config, 0, space);
  // A new handle is loaded after the change, so the test does not depend on when a handle looks at
  // the vendor.
  auto amd = loaded(PawnIoModule::AmdFamily17);
  EXPECT_EQ(call(*amd, "ioctl_read_smn", {0x59800}), 0x5678u);
  // The address 0x59800 as four bytes, lowest first.
  EXPECT_EQ(read_at(config, 0x60, 4), (std::vector<std::uint8_t>{0x00, 0x98, 0x05, 0x00}));
}

TEST_F(LinuxDeviceTest, SuperIoAccessIsPortIoOnTheSelectedConfigurationPort) {
  // One byte for each port from 0 to 0xFFFF.
  write_at(dir / "dev/port", 0, std::vector<std::uint8_t>(0x10000, 0));
  // Slot 1 uses index port 0x4E and data port 0x4F, so this is the byte that a configuration read
  // returns.
  write_at(dir / "dev/port", 0x4F, std::vector<std::uint8_t>{0xD4});
  auto handle = loaded(PawnIoModule::LpcIo);
  ASSERT_TRUE(handle);
  EXPECT_FALSE(call(*handle, "ioctl_superio_inb", {0x20}).has_value());  // no slot yet
  ASSERT_TRUE(call(*handle, "ioctl_select_slot", {1}).has_value());
  EXPECT_EQ(call(*handle, "ioctl_superio_inb", {0x20}), 0xD4u);
  EXPECT_EQ(read_at(dir / "dev/port", 0x4E, 1), (std::vector<std::uint8_t>{0x20}));  // the index written
  ASSERT_TRUE(call(*handle, "ioctl_superio_outb", {0x07, 0x0B}).has_value());
  // The register number goes to 0x4E and the value to 0x4F, where it replaces 0xD4.
  EXPECT_EQ(read_at(dir / "dev/port", 0x4E, 2), (std::vector<std::uint8_t>{0x07, 0x0B}));
  ASSERT_TRUE(call(*handle, "ioctl_pio_outb", {0x295, 0x4E}).has_value());
  EXPECT_EQ(call(*handle, "ioctl_pio_inb", {0x295}), 0x4Eu);
  // 0x10000 is one past the last port.
  EXPECT_FALSE(call(*handle, "ioctl_pio_outb", {0x10000, 1}).has_value());
  EXPECT_FALSE(call(*handle, "ioctl_select_slot", {2}).has_value());
  EXPECT_TRUE(call(*handle, "ioctl_find_bars", {}).has_value());
}

// The value comes without the file's closing newline, and an attribute without a file gives ENOENT
// instead of an empty string.
TEST_F(LinuxDeviceTest, BoardStringsAreTheDmiAttributes) {
  std::filesystem::create_directories(dir / "sys/class/dmi/id");
  std::ofstream(dir / "sys/class/dmi/id/board_vendor") << "Micro-Star International Co., Ltd.\n";
  auto strings = dmi_board_strings(roots());
  EXPECT_EQ(strings->value("BaseBoardManufacturer"), "Micro-Star International Co., Ltd.");
  EXPECT_EQ(strings->value("BaseBoardProduct").error().code, ENOENT);
}

}  // namespace
}  // namespace brivane_platform::linux_backend
