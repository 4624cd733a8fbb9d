/*
 * Runs the module loading and the execute call against a simulated machine, which records the
 * loads, opens, open handles and requests that the assertions compare. The loading tests vary one
 * condition at a time: an unrestricted driver, a device that does not open, a refused module, an
 * unreadable file. The execute tests start from a handle that load_module has already given. The
 * size limits and the mapping of error codes are checked without a machine, and one test asks the
 * real system device.
 */
#include "core/sensors/src/pawnio/pawnio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "core/log-file/src/capturing_logger.h"
#include "core/sensors/src/testing/machine_for_tests.h"

namespace brivane_sensors::pawnio {
namespace {

using brivane_core::sensors::Answer;
using brivane_core::sensors::NeedsSetup;
using brivane_core::sensors::SetupNeed;
using brivane_log::Level;
using brivane_platform::PawnIoModule;
using testing::MachineForTests;
using testing::os_error_with;

// Gives the need the type that load_module uses for its error, so that it can be compared inside
// std::unexpected.
Answer needs(SetupNeed need) { return NeedsSetup{need}; }

class LoadModule : public ::testing::Test {
 protected:
  MachineForTests m;
  brivane_log::ScopedLogCapture logs;
  // Must stay below m, because members are initialised in the order of their declaration and this
  // path is built from m.modules.
  std::filesystem::path lpc = m.modules / "LpcIO.bin";
};

TEST_F(LoadModule, ProvesTheRestrictedEditionWithABrokenCopyThenLoadsTheGenuineBytesIntoAFreshHandle) {
  auto handle = load_module(*m.hardware.device, lpc);
  ASSERT_TRUE(handle.has_value());
  auto genuine = brivane_platform::testing::shipped_module_bytes(PawnIoModule::LpcIo);
  ASSERT_EQ(m.machine.loads().size(), 2u);
  auto broken = genuine;
  // The ~ works on a promoted int, so the cast cuts the result back to a byte: 0x5A becomes 0xA5.
  // The length stays the same and no other byte changes.
  broken[genuine.size() / 2] = static_cast<std::uint8_t>(~genuine[genuine.size() / 2]);
  EXPECT_EQ(m.machine.loads()[0], broken);
  EXPECT_EQ(m.machine.loads()[1], genuine);
  EXPECT_EQ(m.machine.opens(), 2);
  EXPECT_EQ(m.machine.open_handles(), 1);  // the probe's handle is closed
  EXPECT_TRUE(logs->has(Level::Debug,
                        "Sensors: PawnIO refused a module whose signature was broken (the module's signature does not "
                        "verify (os error 577)), as its restricted edition does"));

  // The loaded handle runs the module's functions.
  std::array<std::uint64_t, 1> slot{};
  EXPECT_TRUE(pawnio_execute(**handle, "ioctl_select_slot", std::array<std::uint64_t, 1>{0}, {}).has_value());
  EXPECT_TRUE(pawnio_execute(**handle, "ioctl_superio_inb", std::array<std::uint64_t, 1>{0x20}, slot).has_value());
  // The arrow reaches through the std::expected to the DeviceHandle, so this closes the one handle
  // still open.
  handle->reset();
  EXPECT_EQ(m.machine.open_handles(), 0);
}

// Here the simulated driver accepts the broken copy. That acceptance is the proof against it, so
// the load stops after one module and closes the probe's handle.
TEST_F(LoadModule, AnUnrestrictedDriverIsNeverUsed) {
  m.machine.set_unrestricted(true);
  EXPECT_EQ(load_module(*m.hardware.device, lpc), std::unexpected(needs(SetupNeed::RestrictedPawnio)));
  EXPECT_EQ(m.machine.loads().size(), 1u);  // the genuine module was never sent
  EXPECT_EQ(m.machine.open_handles(), 0);
  EXPECT_TRUE(
      logs->has(Level::Warn, "Sensors: PawnIO's unrestricted edition is installed; nothing is read through it"));
}

TEST_F(LoadModule, ADeviceThatDoesNotOpenNeedsTheDriverInstalled) {
  m.machine.fail_open(os_error_with(2, "The system cannot find the file specified. (os error 2)"));
  EXPECT_EQ(load_module(*m.hardware.device, lpc), std::unexpected(needs(SetupNeed::InstallPawnio)));
  EXPECT_TRUE(logs->has(Level::Info,
                        "Sensors: PawnIO's device cannot be opened: The system cannot find the file specified. (os "
                        "error 2)"));
  EXPECT_TRUE(m.machine.loads().empty());
}

// The broken copy has to be refused for the load to get as far as the genuine module, so the need
// reported here comes from the later refusal.
TEST_F(LoadModule, ARefusedGenuineModuleNeedsTheHelperReinstalled) {
  m.machine.refuse_modules(os_error_with(577, "refused (os error 577)"));
  EXPECT_EQ(load_module(*m.hardware.device, lpc), std::unexpected(needs(SetupNeed::ReinstallHelper)));
  EXPECT_EQ(m.machine.open_handles(), 0);
  EXPECT_TRUE(
      logs->has(Level::Warn, "Sensors: PawnIO refused the signed module " + lpc.string() + ": refused (os error 577)"));
}

// The file is read before the device is touched; the count of 0 opens at the end covers both
// cases.
TEST_F(LoadModule, AMissingOrEmptyFileNeedsTheHelperReinstalledWithoutOpeningTheDevice) {
  auto missing = m.modules / "Nothing.bin";
  EXPECT_EQ(load_module(*m.hardware.device, missing), std::unexpected(needs(SetupNeed::ReinstallHelper)));
  EXPECT_TRUE(logs->has(Level::Warn, "Sensors: the module " + missing.string() +
                                         " cannot be read: No such file or directory (os error 2)"));
  auto empty = m.modules / "Empty.bin";
  // Constructing the stream is enough to create a file of length 0.
  std::ofstream made_empty{empty};
  EXPECT_EQ(load_module(*m.hardware.device, empty), std::unexpected(needs(SetupNeed::ReinstallHelper)));
  EXPECT_EQ(m.machine.opens(), 0);
}

// This computer has neither /dev/cpu/N/msr nor /dev/port: the real backend declines at the
// device's open, before any file of the kernel's is written.
TEST(SystemDevice, NeedsSetupOnAMachineWithoutTheRegisterDevices) {
  if (std::filesystem::exists("/dev/cpu/0/msr") || std::filesystem::exists("/dev/port")) {
    GTEST_SKIP() << "this machine has the register devices";
  }
  MachineForTests m;
  brivane_log::ScopedLogCapture logs;
  auto device = brivane_platform::system_pawnio_device();
  // The module files exist in this directory, so the need can be told apart from that of an
  // unreadable file, which would be ReinstallHelper.
  EXPECT_EQ(load_module(*device, m.modules / "IntelMSR.bin"), std::unexpected(needs(SetupNeed::InstallPawnio)));
  EXPECT_EQ(load_module(*device, m.modules / "LpcIO.bin"), std::unexpected(needs(SetupNeed::InstallPawnio)));
}

class Execute : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = load_module(*m.hardware.device, m.modules / "IntelMSR.bin");
    // A fatal failure in SetUp keeps the test body from running, so the tests can dereference the
    // handle without checking it.
    ASSERT_TRUE(loaded.has_value());
    handle = std::move(*loaded);
    m.machine.set_msr_everywhere(0x1A2, 0x0064'0000);
    m.machine.clear_calls();
  }
  MachineForTests m;
  // Declared after m and so destroyed before it: the handle closes while the machine it came from
  // still exists.
  DeviceHandle handle;
};

TEST_F(Execute, SendsTheNameNulPaddedAndTheArgumentsLittleEndianAndReadsTheSlots) {
  // Starting from 7 makes the zeroing visible, as an untouched slot would still read 7.
  std::array<std::uint64_t, 2> results = {7, 7};
  ASSERT_TRUE(pawnio_execute(*handle, "ioctl_read_msr", std::array<std::uint64_t, 1>{0x1A2}, results).has_value());
  // The driver writes one slot; the second was zeroed and stays 0.
  EXPECT_EQ(results, (std::array<std::uint64_t, 2>{0x0064'0000, 0}));
  // The request is 32 bytes of name and 8 for the one argument. 0x1A2 puts 0xA2 at 32 and 0x01 at
  // 33, and its six upper bytes are zeros.
  std::vector<std::uint8_t> expected(40, 0);
  std::string_view name = "ioctl_read_msr";
  std::copy(name.begin(), name.end(), expected.begin());
  expected[32] = 0xA2;
  expected[33] = 0x01;
  EXPECT_EQ(m.machine.requests().back(), expected);
  EXPECT_EQ(m.machine.output_lengths().back(), 16u);
}

TEST_F(Execute, NameLengthsAndEmptyListsAtTheirLimits) {
  // With its closing NUL a 31-byte name fills the 32-byte field exactly; one byte more would leave
  // no room for the NUL.
  std::string name31(31, 'n');
  // A 31-byte name reaches the driver (which has no such function).
  auto sent = pawnio_execute(*handle, name31, {}, {});
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().code, brivane_platform::kErrorInvalidFunction);
  ASSERT_EQ(m.machine.requests().size(), 1u);
  EXPECT_EQ(m.machine.requests().back().size(), 32u);  // no arguments: the name alone
  EXPECT_EQ(m.machine.requests().back()[31], 0);
  EXPECT_EQ(m.machine.output_lengths().back(), 0u);  // no slots: no output

  auto refused = pawnio_execute(*handle, std::string(32, 'n'), {}, {});
  EXPECT_EQ(refused, std::unexpected(ExecuteError{0, "the function's name is too long"}));
  EXPECT_EQ(m.machine.requests().size(), 1u);  // failed before any call
}

// The request takes 32 + 8 * 0x1FFFFFFB = 0xFFFFFFF8 bytes at the limit, and one more argument
// would make it 0x100000000. For the results, 8 * 0x1FFFFFFF is 0xFFFFFFF8 and one more slot again
// gives 0x100000000.
TEST(ExecuteSizes, KeepTheBuffersWithin32Bits) {
  EXPECT_EQ(execute_size_error(31, 0x1FFFFFFB, 0x1FFFFFFF), std::nullopt);
  EXPECT_EQ(execute_size_error(32, 0, 0), "the function's name is too long");
  EXPECT_EQ(execute_size_error(1, 0x1FFFFFFC, 0), "too many arguments");
  EXPECT_EQ(execute_size_error(1, 0, 0x20000000), "too many results");
}

TEST(PawnioError, TheHardwaresRefusalsAreOutOfReachAndEverythingElseFailed) {
  struct Case {
    int code;
    HardwareErrorKind kind;
  };
  // 0xC0000096 is too large for a positive int, so the cast keeps its bits as a negative number.
  // Code 0 stands for the helper's own size checks, which count as a failed read.
  for (auto [code, kind] :
       {Case{50, HardwareErrorKind::OutOfReach}, Case{static_cast<int>(0xC0000096u), HardwareErrorKind::OutOfReach},
        Case{5, HardwareErrorKind::ReadFailed}, Case{0, HardwareErrorKind::ReadFailed}}) {
    auto error = pawnio_error("register 0x1a2", ExecuteError{code, "why"});
    EXPECT_EQ(error.kind, kind) << code;
    EXPECT_EQ(error.message, "register 0x1a2: why");
  }
}

}  // namespace
}  // namespace brivane_sensors::pawnio
