/*
 * Checks the choice of vendor, the walk over the core records and the readings of both vendors on
 * a simulated machine whose registers, CPUID answers, cores and failures are set by the tests. The
 * Intel and AMD fixtures prepare a working machine; a test then opens a reader, changes a register
 * or makes a step fail, and compares the reading, the log and the recorded moves of the thread.
 * What open_processor takes in, such as the core list and the brand, has to be set before the
 * reader is opened, while registers may change afterwards.
 */
#include "core/sensors/src/processor/processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/log-file/src/capturing_logger.h"
#include "core/sensors/src/amd/amd.h"
#include "core/sensors/src/processor/cores.h"
#include "core/sensors/src/testing/machine_for_tests.h"

namespace brivane_sensors::processor {
namespace {

using brivane_core::sensors::Answer;
using brivane_core::sensors::Energy;
using brivane_core::sensors::NeedsSetup;
using brivane_core::sensors::SetupNeed;
using brivane_core::sensors::Temperature;
using brivane_core::sensors::Unreadable;
using brivane_log::Level;
using pawnio::HardwareError;
using pawnio::HardwareErrorKind;
using testing::MachineForTests;
using testing::os_error_with;

// The answer given instead of a reader.
Answer refusal(OpenResult result) {
  // EXPECT does not stop the function, so the next line falls back to an empty Answer rather than
  // call error() on a result that holds a reader.
  EXPECT_FALSE(result.has_value());
  return result.has_value() ? Answer{} : result.error();
}

// Leaf 1's EAX for a family: the base family field, or 0xF plus the extended field.
std::uint32_t signature_of_family(std::uint32_t family) {
  // The inverse of the decoding in cpu_vendor: family 6 gives 0x600, and 0x19 gives 0xF00 plus 0xA
  // << 20, which is 0xA00F00.
  if (family < 0xF) return family << 8;
  return (0xFu << 8) | ((family - 0xF) << 20);
}

TEST(CpuVendor, ReadsAmdFamilies17To1AAndIntelsWithBothThermalSensors) {
  struct Case {
    std::string_view vendor;
    std::uint32_t highest_leaf;
    std::uint32_t family;
    std::uint32_t thermal;  // leaf 6 EAX
    VendorResult expected;
  };
  // The AMD rows have 0 in leaf 6, which shows that the thermal bits play no part for them, and
  // 0x15 and 0x1B lie outside the accepted range. For Intel 0x41 sets bits 0 and 6, and the next
  // two rows drop one of them each. The last row has a family within AMD's range and both thermal
  // bits, yet its vendor name alone makes it Other.
  const Case cases[] = {
      {"AuthenticAMD", 0x10, 0x17, 0, Vendor::Amd},
      {"AuthenticAMD", 0x10, 0x19, 0, Vendor::Amd},
      {"AuthenticAMD", 0x10, 0x1A, 0, Vendor::Amd},
      {"AuthenticAMD", 0x10, 0x15, 0, ProcessorKind::Amd},
      {"AuthenticAMD", 0x10, 0x1B, 0, ProcessorKind::Amd},
      {"AuthenticAMD", 0x10, 0x6, 0, ProcessorKind::Amd},
      {"GenuineIntel", 0x16, 6, 0x41, Vendor::Intel},
      {"GenuineIntel", 0x16, 6, 0x01, ProcessorKind::Other},  // no package thermal management
      {"GenuineIntel", 0x16, 6, 0x40, ProcessorKind::Other},  // no digital sensor
      {"GenuineIntel", 0x05, 6, 0x41, ProcessorKind::Other},  // leaf 6 is beyond its highest
      {"HygonGenuine", 0x10, 0x18, 0x41, ProcessorKind::Other},
  };
  for (const auto& c : cases) {
    MachineForTests m;
    m.machine.set_vendor(c.vendor, c.highest_leaf);
    m.machine.set_signature(signature_of_family(c.family));
    m.machine.set_cpuid(6, {c.thermal, 0, 0, 0});
    EXPECT_EQ(cpu_vendor(m.hardware), c.expected) << c.vendor << " family " << c.family;
  }
}

TEST(CpuVendor, TheRealInstructionGivesThisMachinesAnswer) {
  Hardware hardware;
  hardware.cpuid = brivane_platform::system_cpuid();
  auto vendor = cpu_vendor(hardware);
  auto leaf0 = brivane_platform::system_cpuid()->query(0);
  // The result depends on the machine the test runs on, so a value is asserted for AMD alone. The
  // letters lie lowest byte first: 0x41 is 'A' and 0x68 is 'h'.
  if (leaf0.ebx == 0x68747541) {  // "Auth": an AMD processor is never Other
    EXPECT_NE(vendor, VendorResult(ProcessorKind::Other));
  }
}

// Fills in just the fields that the walk reads: the size at 4, the mask at 32 and the group at 40.
// Mask and group are left out when the record is too short for them, and `size` must be at least 8
// for the size field itself to fit.
std::vector<std::uint8_t> record(std::uint32_t size, std::uint64_t mask, std::uint16_t group) {
  std::vector<std::uint8_t> bytes(size, 0);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  if (size >= 40) {
    for (int i = 0; i < 8; ++i) bytes[32 + i] = static_cast<std::uint8_t>(mask >> (8 * i));
  }
  if (size >= 42) {
    bytes[40] = static_cast<std::uint8_t>(group);
    bytes[41] = static_cast<std::uint8_t>(group >> 8);
  }
  return bytes;
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(WalkCoreRecords, KeepsTheLowestProcessorOfEachCoresFirstGroup) {
  using brivane_platform::GroupAffinity;
  // Two-thread cores, short and empty records skipped, and cores in a second group.
  auto records = concat({record(48, 0b1100, 0), record(41, 0b1, 0), record(48, 0, 0), record(48, 0b110000, 0),
                         record(48, std::uint64_t{1} << 63 | std::uint64_t{1} << 62, 1)});
  // Five records leave three cores. The 41-byte one is a byte short of holding its group number,
  // and the next has an empty mask. Of bits 62 and 63 in group 1 the lower one is kept.
  EXPECT_EQ(walk_core_records(records), (std::vector<GroupAffinity>{{0b100, 0}, {0b10000, 0}, {1ull << 62, 1}}));

  // A short record is stepped over; one of size 0, or one longer than what remains, ends the walk.
  EXPECT_EQ(walk_core_records(concat({record(48, 1, 0), record(8, 0, 0), record(48, 2, 0)})).size(), 2u);
  auto truncated = concat({record(48, 1, 0), record(48, 2, 0)});
  // Of 96 bytes 90 are left, so the second record claims 48 with 42 remaining. Those 42 would hold
  // its mask and group, but the walk goes by the claimed size and stops.
  truncated.resize(90);
  EXPECT_EQ(walk_core_records(truncated).size(), 1u);
  // The 48 zero bytes read as a record of size 0, so the good record after them is not reached
  // either.
  auto zero_size = concat({record(48, 1, 0), std::vector<std::uint8_t>(48, 0), record(48, 2, 0)});
  EXPECT_EQ(walk_core_records(zero_size).size(), 1u);
  // Fewer than 8 bytes left is the end.
  EXPECT_EQ(walk_core_records(concat({record(48, 1, 0), std::vector<std::uint8_t>(7, 0xFF)})).size(), 1u);
}

// Groups hold 64 processors: number 63 is bit 63 of group 0, 64 is bit 0 of group 1, and 71 is bit
// 7 of group 1.
TEST(WalkCoreRecords, ReadsTheRecordsTheLinuxLayerBuildsForMoreThan64Processors) {
  std::vector<std::vector<unsigned>> cores;
  for (unsigned cpu = 0; cpu < 72; ++cpu) cores.push_back({cpu});
  auto found = walk_core_records(brivane_platform::build_core_records(cores));
  ASSERT_EQ(found.size(), 72u);
  EXPECT_EQ(found[63], (brivane_platform::GroupAffinity{1ull << 63, 0}));
  EXPECT_EQ(found[64], (brivane_platform::GroupAffinity{1, 1}));
  EXPECT_EQ(found[71], (brivane_platform::GroupAffinity{1u << 7, 1}));
}

// An Intel machine with four cores of two threads each (processors 0-7, siblings n and n+4).
class IntelReader : public ::testing::Test {
 protected:
  void SetUp() override {
    m.machine.set_cores({{0, 4}, {1, 5}, {2, 6}, {3, 7}});
    // An unpinned thread runs on processor 6, which gets none of the 0x1B1 and 0x19C values below.
    // A read made without moving to the right core would therefore not give the expected numbers.
    m.machine.set_unpinned_cpu(6);
    // The readouts count degrees below this target, both in the bits from 16 up: a package readout
    // of 40 means 100 - 40 = 60.
    m.machine.set_msr_everywhere(0x1A2, 100 << 16);  // TjMax 100
    m.machine.set_msr(0, 0x1B1, 40 << 16);           // package 60
    // Bit 31 marks the readout as valid. The readouts 50 to 53 give cores 0 to 3 the temperatures
    // 50, 49, 48 and 47.
    for (unsigned cpu = 0; cpu < 4; ++cpu) m.machine.set_msr(cpu, 0x19C, (1u << 31) | ((50 + cpu) << 16));
  }
  // For tests that need a working reader; those about a failing set-up call open_processor
  // themselves.
  ProcessorReader open() {
    auto reader = open_processor(m.hardware, m.modules, Vendor::Intel);
    EXPECT_TRUE(reader.has_value());
    return std::move(*reader);
  }
  MachineForTests m;
  brivane_log::ScopedLogCapture logs;
};

TEST_F(IntelReader, ReadsThePackageOnTheFirstCoreAndEachCoreOnItself) {
  auto reader = open();
  EXPECT_TRUE(logs->has(Level::Info, "Sensors: reading the temperature of 4 Intel cores"));
  EXPECT_EQ(m.machine.loads().back(),
            brivane_platform::testing::shipped_module_bytes(brivane_platform::PawnIoModule::IntelMsr));
  m.machine.set_msr(2, 0x19C, 20 << 16);  // bit 31 clear: no valid reading
  auto reading = read_temperature(reader);
  ASSERT_TRUE(reading.has_value());
  EXPECT_EQ(*reading, (Temperature{60, {50, 49, std::nullopt, 47}}));
  // The first 0 is the move for the package and the second is core 0's own. Core 2 is visited as
  // well, although its readout turns out not to be valid.
  EXPECT_EQ(m.machine.moves(), (std::vector<unsigned>{0, 0, 1, 2, 3}));
  EXPECT_FALSE(m.machine.thread_moved());  // back where it was
}

TEST_F(IntelReader, AReadoutAboveTheTargetIsZeroAndAFailingCoreIsNull) {
  auto reader = open();
  // 0x7F is 127, which would put the package at 100 - 127 = -27, and 0x70 is 112, which would put
  // core 1 at -12; both are reported as 0.
  m.machine.set_msr(0, 0x1B1, 0x7F << 16);
  m.machine.set_msr(1, 0x19C, (1u << 31) | (0x70 << 16));
  // One core that cannot be reached costs its own entry and a warning, while the package and the
  // other cores keep their values.
  m.machine.fail_move_to(3, os_error_with(22, "Invalid argument (os error 22)"));
  auto reading = read_temperature(reader);
  ASSERT_TRUE(reading.has_value());
  EXPECT_EQ(*reading, (Temperature{0, {50, 0, 48, std::nullopt}}));
  EXPECT_TRUE(logs->has(Level::Warn,
                        "Sensors: a core's temperature was not read: the thread cannot move to a core: Invalid "
                        "argument (os error 22)"));
}

TEST_F(IntelReader, ThePackagesFailuresAreTheReadingsOwn) {
  auto reader = open();
  // The target is read anew for each reading, so a change after the opening takes effect. A target
  // of 0 is reported as an error, not used to compute a temperature.
  m.machine.set_msr_everywhere(0x1A2, 0);
  EXPECT_EQ(read_temperature(reader),
            TemperatureResult(std::unexpected(
                HardwareError{HardwareErrorKind::ReadFailed, "the processor gives no temperature target"})));
  // Restores the target so that the next failure can come from the package register 0x1B1.
  m.machine.set_msr_everywhere(0x1A2, 100 << 16);
  m.machine.fail_msr(0x1B1, os_error_with(static_cast<int>(0xC0000096u), "privileged instruction"));
  EXPECT_EQ(read_temperature(reader), TemperatureResult(std::unexpected(HardwareError{
                                          HardwareErrorKind::OutOfReach, "register 0x1b1: privileged instruction"})));
  EXPECT_FALSE(m.machine.thread_moved());
  // The package is read on core 0, so failing to get there fails the whole reading, unlike the
  // same failure for core 3 in the test above.
  m.machine.fail_move_to(0, os_error_with(22, "Invalid argument (os error 22)"));
  EXPECT_EQ(read_temperature(reader).error(),
            (HardwareError{HardwareErrorKind::ReadFailed,
                           "the thread cannot move to a core: Invalid argument (os error 22)"}));
}

// The move back comes after the registers were read, so the values are good and the reading
// stands.
TEST_F(IntelReader, AFailedMoveBackIsOnlyLogged) {
  auto reader = open();
  m.machine.fail_move_back(os_error_with(1, "Operation not permitted (os error 1)"));
  EXPECT_TRUE(read_temperature(reader).has_value());
  EXPECT_TRUE(logs->has(Level::Warn, "Sensors: the thread cannot move back: Operation not permitted (os error 1)"));
}

// The walk skips a record with an empty mask, which leaves a list of 0 cores without an error;
// opening succeeds and the reading is what fails.
TEST_F(IntelReader, NoCoresListedIsAFailedReading) {
  m.machine.set_core_records(record(48, 0, 0));  // one record, without processors
  auto reader = open();
  EXPECT_TRUE(logs->has(Level::Info, "Sensors: reading the temperature of 0 Intel cores"));
  EXPECT_EQ(read_temperature(reader).error(),
            (HardwareError{HardwareErrorKind::ReadFailed, "the processor lists no cores"}));
}

TEST_F(IntelReader, CoresThatCannotBeListedLeaveNothingOpen) {
  m.machine.fail_core_listing(os_error_with(5, "Input/output error (os error 5)"));
  EXPECT_EQ(refusal(open_processor(m.hardware, m.modules, Vendor::Intel)), Answer{Unreadable{}});
  EXPECT_TRUE(
      logs->has(Level::Warn, "Sensors: the processor's cores cannot be listed: Input/output error (os error 5)"));
  // The module was loaded before the cores were listed, so a handle was open when the listing
  // failed, and it has to close with the abandoned state.
  EXPECT_EQ(m.machine.open_handles(), 0);
}

// Unlike a failure later in the set-up, the answer from load_module reaches the caller as it is
// and is not turned into Unreadable.
TEST_F(IntelReader, AModuleThatDoesNotLoadGivesItsSetupNeed) {
  std::filesystem::remove(m.modules / "IntelMSR.bin");
  EXPECT_EQ(refusal(open_processor(m.hardware, m.modules, Vendor::Intel)),
            Answer{NeedsSetup{SetupNeed::ReinstallHelper}});
}

// Two packages: processors 0-3 in the first, 4-7 in the second, each with its own counter.
TEST_F(IntelReader, TheEnergyIsAlwaysReadOnTheFirstListedCore) {
  m.machine.set_cores({{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}});
  m.machine.set_msr_everywhere(0x606, 0x000A0E03);  // energy unit 14
  // The value is wider than the counter, of which the low 32 bits count: 0x1'2345'6789 gives
  // 0x2345'6789. A read on processor 5, where the unpinned thread runs, would show 0x9999.
  for (unsigned cpu = 0; cpu < 8; ++cpu) m.machine.set_msr(cpu, 0x611, cpu < 4 ? 0x1'2345'6789 : 0x9999);
  m.machine.set_unpinned_cpu(5);
  auto reader = open();
  for (int i = 0; i < 3; ++i) {
    auto energy = read_energy(reader);
    ASSERT_TRUE(energy.has_value());
    EXPECT_EQ(*energy, (Energy{0x2345'6789, 0.00006103515625}));
  }
  EXPECT_EQ(m.machine.moves(), (std::vector<unsigned>{0, 0, 0}));
  EXPECT_FALSE(m.machine.thread_moved());
}

TEST_F(IntelReader, EnergyRegisterErrorsNameTheRegister) {
  m.machine.set_msr_everywhere(0x606, 0x0A0E03);
  auto reader = open();
  // The unit register 0x606 still reads, so the message has to name 0x611. Code 50 is "not
  // supported" and makes the error OutOfReach.
  m.machine.fail_msr(0x611, os_error_with(50, "The request is not supported. (os error 50)"));
  EXPECT_EQ(
      read_energy(reader).error(),
      (HardwareError{HardwareErrorKind::OutOfReach, "register 0x611: The request is not supported. (os error 50)"}));
}

TEST(EnergyUnit, IsTwoToTheMinusBits8To12) {
  for (std::uint64_t bits : {0u, 1u, 14u, 16u, 31u}) {
    MachineForTests m;
    m.machine.set_cores({{0}});
    // Bits 8 to 12 of the filler are clear, so the or leaves `bits` there unchanged, from 0 for 1
    // joule a count to 31 for 2^-31.
    m.machine.set_msr_everywhere(0x606, (bits << 8) | 0xFFFF'E000'00F3);  // other fields set around them
    m.machine.set_msr_everywhere(0x611, 5);
    auto reader = open_processor(m.hardware, m.modules, Vendor::Intel);
    ASSERT_TRUE(reader.has_value());
    auto energy = read_energy(*reader);
    ASSERT_TRUE(energy.has_value());
    // Exact equality is right here, because a double holds these powers of two without rounding.
    EXPECT_EQ(energy->joules_per_count, std::ldexp(1.0, -static_cast<int>(bits)));
  }
}

class AmdReader : public ::testing::Test {
 protected:
  void SetUp() override {
    m.machine.set_vendor("AuthenticAMD", 0x10);
    m.machine.set_signature(signature_of_family(0x19));
    m.machine.set_cores({{0, 16}, {1, 17}});
    // The model in this text yields the offset of 20 degrees. It is worked out once when the
    // reader opens, so a brand set later would not change an open reader.
    m.machine.set_brand("AMD Ryzen 7 1800X Eight-Core Processor          ");
  }
  ProcessorReader open() {
    auto reader = open_processor(m.hardware, m.modules, Vendor::Amd);
    EXPECT_TRUE(reader.has_value());
    return std::move(*reader);
  }
  MachineForTests m;
  brivane_log::ScopedLogCapture logs;
};

TEST_F(AmdReader, ReadsTheReportedTemperatureLessTheBrandsOffsetUnderThePciMutex) {
  // The value lies in the bits from 21 up, in eighths of a degree: 120 / 8 = 15. Less the offset
  // of 20 this is -5, which is reported as it is and not raised to 0.
  m.machine.set_smn(0x59800, 120u << 21);  // 15 degrees
  auto reader = open();
  EXPECT_TRUE(logs->has(Level::Info,
                        "Sensors: reading the temperature of an AMD family 0x19 processor, control offset 20 degrees"));
  EXPECT_EQ(m.machine.loads().back(),
            brivane_platform::testing::shipped_module_bytes(brivane_platform::PawnIoModule::AmdFamily17));
  auto reading = read_temperature(reader);
  ASSERT_TRUE(reading.has_value());
  EXPECT_EQ(*reading, (Temperature{15.0 - 20, {}}));
  EXPECT_EQ(m.machine.acquisitions("Global\\Access_PCI"), 1);
  ASSERT_EQ(m.machine.calls().back().function, "ioctl_read_smn");
  EXPECT_TRUE(m.machine.calls().back().mutexes_held.contains("Global\\Access_PCI"));
  EXPECT_TRUE(m.machine.moves().empty());  // the temperature needs no core
}

// 0x0C800000 >> 21 is 100, and 100 / 8 is 12.5. Bit 19, or bits 16 and 17 together, take 49
// degrees off, which gives -36.5; bit 16 alone changes nothing. A register of all zeros or all
// ones is refused before decoding.
TEST(ReportedTemperature, EighthsOfADegreeWithTheRangeBits) {
  EXPECT_EQ(amd::reported_temperature(0x0C800000), 12.5);
  EXPECT_EQ(amd::reported_temperature(0x0C800000 | 1u << 19), -36.5);
  EXPECT_EQ(amd::reported_temperature(0x0C800000 | 3u << 16), -36.5);
  EXPECT_EQ(amd::reported_temperature(0x0C800000 | 1u << 16), 12.5);
  EXPECT_EQ(amd::reported_temperature(0).error().message, "the reported temperature register reads 0x0");
  EXPECT_EQ(amd::reported_temperature(0xFFFFFFFF).error(),
            (HardwareError{HardwareErrorKind::ReadFailed, "the reported temperature register reads 0xffffffff"}));
}

TEST(ControlOffset, TheFirstModelTheBrandHolds) {
  EXPECT_EQ(amd::control_offset("AMD Ryzen 7 2700X Eight-Core Processor"), 10);
  EXPECT_EQ(amd::control_offset("AMD Ryzen 5 1600X Six-Core Processor"), 20);
  EXPECT_EQ(amd::control_offset("AMD Ryzen Threadripper 1950X 16-Core Processor"), 27);
  EXPECT_EQ(amd::control_offset("AMD Ryzen Threadripper 1900X 8-Core Processor"), 27);
  EXPECT_EQ(amd::control_offset("AMD Ryzen Threadripper 2990WX 32-Core Processor"), 27);
  EXPECT_EQ(amd::control_offset("AMD Ryzen 9 7950X 16-Core Processor"), 0);
  // A brand that matches no entry gives 0 and not an error, so its reported temperature is used
  // unchanged.
  EXPECT_EQ(amd::control_offset("amd ryzen 7 1800x"), 0);  // case matters
}

TEST(BrandString, IsCutAtItsNulDecodedAndTrimmed) {
  MachineForTests m;
  // The byte 0xFF is not valid UTF-8 and becomes U+FFFD, which is EF BF BD in UTF-8. The spaces
  // and the tab at the ends go, those inside stay.
  m.machine.set_brand("  AMD EPYC \xFF 7763\t  ");
  EXPECT_EQ(amd::brand_string(*m.hardware.cpuid), "AMD EPYC \xEF\xBF\xBD 7763");
  // The length 29 is passed because a string built from the literal alone would already end at the
  // NUL, and nothing after it would be put to the test.
  m.machine.set_brand(std::string("AMD Ryzen\0 Threadripper 1950X", 29));
  EXPECT_EQ(amd::brand_string(*m.hardware.cpuid), "AMD Ryzen");
}

TEST_F(AmdReader, RegisterFailuresAndTheBusyMutex) {
  auto reader = open();
  m.machine.fail_smn(os_error_with(50, "The request is not supported. (os error 50)"));
  EXPECT_EQ(read_temperature(reader).error(),
            (HardwareError{HardwareErrorKind::OutOfReach, "SMN 0x59800: The request is not supported. (os error 50)"}));
  // The register failure set above is still in force. The answer is Busy all the same, since the
  // mutex is taken before the register is read.
  m.machine.hold_mutex_elsewhere("Global\\Access_PCI", true);
  EXPECT_EQ(read_temperature(reader).error(),
            (HardwareError{HardwareErrorKind::Busy, "another hardware monitor holds Global\\Access_PCI"}));
}

TEST_F(AmdReader, APciMutexThatDoesNotOpenLeavesNothingOpen) {
  m.machine.fail_mutex_open(os_error_with(13, "Permission denied (os error 13)"));
  EXPECT_EQ(refusal(open_processor(m.hardware, m.modules, Vendor::Amd)), Answer{Unreadable{}});
  EXPECT_TRUE(logs->has(Level::Warn, "Sensors: Global\\Access_PCI cannot be opened: Permission denied (os error 13)"));
  // The mutex is opened after the module is loaded, so this shows that the driver handle is closed
  // on that path too.
  EXPECT_EQ(m.machine.open_handles(), 0);
}

TEST_F(AmdReader, TheEnergyComesFromTheFirstListedCore) {
  // Bits 8 to 12 of 0x000A1003 are 0x10, so a count is 2^-16 = 1/65536 joule.
  m.machine.set_msr_everywhere(0xC0010299, 0x000A1003);  // unit 16
  // The low 32 bits are 1, whereas processor 17, where the unpinned thread runs, holds 2. An
  // energy of 1 thus shows both the cut to 32 bits and the move to the first core.
  m.machine.set_msr(0, 0xC001029B, 0xAB'0000'0001);
  m.machine.set_msr(17, 0xC001029B, 2);
  m.machine.set_unpinned_cpu(17);
  auto reader = open();
  EXPECT_EQ(read_energy(reader), EnergyResult(Energy{1, 1.0 / 65536}));
  EXPECT_EQ(m.machine.moves(), (std::vector<unsigned>{0}));
  EXPECT_EQ(m.machine.mutexes_held().size(), 0u);
  EXPECT_EQ(m.machine.acquisitions("Global\\Access_PCI"), 0);  // no mutex for the energy
}

}  // namespace
}  // namespace brivane_sensors::processor
