/*
 * Runs open_board, detect_chip and read_fans against a simulated machine and compares port writes,
 * log lines, fan values, open handles and mutex holds. A test puts chips on the configuration
 * ports 0x2E and 0x4E and monitors at their base addresses, then opens the board or calls
 * detection directly, and looks at what the machine recorded. The write sequences matter as much
 * as the results, since entry keys and exits differ by vendor and port. Tests that disturb a
 * monitor after opening do so to make read_fans meet the change instead of the check.
 */
#include "core/sensors/src/board/board.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/log-file/src/capturing_logger.h"
#include "core/sensors/src/board/detect.h"
#include "core/sensors/src/board/fans.h"
#include "core/sensors/src/testing/machine_for_tests.h"

namespace brivane_sensors::board {
namespace {

using brivane_core::sensors::Answer;
using brivane_core::sensors::NeedsSetup;
using brivane_core::sensors::SetupNeed;
using brivane_core::sensors::Unreadable;
using brivane_log::Level;
using brivane_platform::testing::MonitorModel;
using brivane_platform::testing::SuperIoChip;
using testing::MachineForTests;
using testing::os_error_with;
using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

// Mutex holds are counted under this name, and the expected log lines spell it out as well, so the
// two have to agree.
constexpr std::string_view kIsa = "Global\\Access_ISABUS.HTP.Method";

// `bases` maps a logical device to the values its base registers give, read after read; a single
// value is given again on the next read. Nuvoton's monitor sits on logical device 0x0B, ITE's on
// 0x04.
SuperIoChip nuvoton(std::uint8_t id, std::uint8_t revision, std::uint16_t base = 0x290) {
  SuperIoChip chip;
  chip.keys = SuperIoChip::Keys::Nuvoton;
  chip.id = id;
  chip.revision = revision;
  chip.bases[0x0B] = {base};
  return chip;
}

// ITE's id is one 16-bit number split over the two id registers, high byte first: 0x8628 becomes
// 0x86 and 0x28. The Nuvoton try reads the same two bytes as an id and a revision.
SuperIoChip ite(std::uint16_t id, std::uint16_t base = 0xA30) {
  SuperIoChip chip;
  chip.keys = SuperIoChip::Keys::Ite;
  chip.id = static_cast<std::uint8_t>(id >> 8);
  chip.revision = static_cast<std::uint8_t>(id);
  chip.bases[0x04] = {base};
  return chip;
}

// The vendor is read as two bytes, the high one at 0x804F and the low one at 0x004F, which makes
// 0x5CA3 here. Another value, such as 0x1234, fails the check.
MonitorModel nuvoton_monitor() {
  MonitorModel monitor;
  monitor.kind = MonitorModel::Kind::NuvotonBanked;
  monitor.registers[0x804F] = 0x5C;
  monitor.registers[0x004F] = 0xA3;
  return monitor;
}

// Register 0x58 holds the vendor byte the check wants, 0x90. Register 0x0C holds enable bits for
// the headers after the first three: 0x34 sets bits 2, 4 and 5, while 0x00 still leaves three fans
// to read.
MonitorModel ite_monitor(std::uint8_t enables = 0x34) {
  MonitorModel monitor;
  monitor.kind = MonitorModel::Kind::Ite;
  monitor.registers[0x58] = 0x90;
  monitor.registers[0x0C] = enables;
  return monitor;
}

// 0x80 in register 0x0180 marks monitoring as started; with 0x00 the opening warns but keeps the
// chip.
MonitorModel ec_monitor() {
  MonitorModel monitor;
  monitor.kind = MonitorModel::Kind::EmbeddedController;
  monitor.registers[0x0180] = 0x80;
  return monitor;
}

// What was written to one configuration port's index and data ports.
Writes config_writes(const MachineForTests& m, std::uint16_t port) {
  Writes out;
  for (const auto& write : m.machine.bus_writes()) {
    // The data port lies one above the index port, so 0x2E takes 0x2F along. Writes to the
    // monitors' own ports are left out.
    if (write.first == port || write.first == port + 1) out.push_back(write);
  }
  return out;
}

// The chip at one port through a freshly loaded handle, as the opening detects it.
Access<std::optional<Detected>> detect(MachineForTests& m, std::uint8_t port) {
  // The handle lives only for this call. The slot number follows the opening's table, 0 for 0x2E
  // and 1 for 0x4E, but unlike open_board this takes no bus mutex.
  auto handle = pawnio::load_module(*m.hardware.device, m.modules / "LpcIO.bin");
  EXPECT_TRUE(handle.has_value());
  LpcPort lpc(**handle, port);
  return detect_chip(lpc, port == 0x2E ? 0 : 1, *m.hardware.clock, *m.hardware.board_strings);
}

Access<std::optional<Detected>> found(Chip chip, std::uint16_t base) { return Detected{chip, base}; }
const Access<std::optional<Detected>> kNothing = std::nullopt;

class BoardTest : public ::testing::Test {
 protected:
  OpenBoardResult open() { return open_board(m.hardware, m.modules); }

  // A failed EXPECT does not stop the function, and ASSERT cannot be used in one that returns a
  // value, so the abort keeps std::get from being reached without a Board.
  Board opened() {
    auto result = open();
    EXPECT_TRUE(std::holds_alternative<Board>(result));
    if (!std::holds_alternative<Board>(result)) std::abort();
    return std::move(std::get<Board>(result));
  }

  // Gives a default Answer when the opening did not refuse; the EXPECT has marked the test as
  // failed by then.
  Answer refusal() {
    auto result = open();
    EXPECT_TRUE(std::holds_alternative<Answer>(result));
    return std::holds_alternative<Answer>(result) ? std::get<Answer>(result) : Answer{};
  }

  // The qualification is needed: inside the class the member's name hides the free function of the
  // same name.
  Writes config_writes(std::uint16_t port) const { return board::config_writes(m, port); }
  Access<std::optional<Detected>> detect(std::uint8_t port) { return board::detect(m, port); }

  // GoogleTest builds a new fixture for each test, so no chip, handle or log line carries over
  // from one test to the next.
  MachineForTests m;
  brivane_log::ScopedLogCapture logs;
};

// What a detection writes to a port that no chip answers on, after the Nuvoton try.
Writes nothing_answers(std::uint16_t p) {
  std::uint16_t d = p + 1;
  (void)d;
  // The last of ITE's four entry keys depends on the port: 0x55 at 0x2E, 0xAA at 0x4E.
  auto last_key = static_cast<std::uint8_t>(p == 0x4E ? 0xAA : 0x55);
  // In order: two Nuvoton keys, the id and revision, Nuvoton's exit 0xAA, ITE's id read without
  // keys, the four ITE keys, and the id once more.
  Writes writes = {{p, 0x87}, {p, 0x87}, {p, 0x20}, {p, 0x21},     {p, 0xAA}, {p, 0x20}, {p, 0x21},
                   {p, 0x87}, {p, 0x01}, {p, 0x55}, {p, last_key}, {p, 0x20}, {p, 0x21}};
  // ITE's exit, 0x02 into register 0x02, is not written at 0x4E, which makes 13 writes there and
  // 15 at 0x2E.
  if (p != 0x4E) writes.insert(writes.end(), {{p, 0x02}, {d, 0x02}});
  return writes;
}

TEST_F(BoardTest, ANuvotonChipAtTheFirstPortAndNothingAtTheSecond) {
  m.machine.add_chip(0x2E, nuvoton(0xD4, 0x23));
  m.machine.add_monitor(0x290, nuvoton_monitor());
  auto board = opened();

  EXPECT_EQ(config_writes(0x2E), (Writes{{0x2E, 0x87},
                                         {0x2E, 0x87},  // entry
                                         {0x2E, 0x20},
                                         {0x2E, 0x21},  // id, revision
                                         {0x2E, 0x07},
                                         {0x2F, 0x0B},  // logical device 0x0B
                                         {0x2E, 0x60},
                                         {0x2E, 0x61},
                                         {0x2E, 0x60},
                                         {0x2E, 0x61},     // base twice
                                         {0x2E, 0x28},     // the lock, which is open
                                         {0x2E, 0xAA}}));  // exit
  EXPECT_EQ(config_writes(0x4E), nothing_answers(0x4E));
  EXPECT_TRUE(logs->has(Level::Info, "Sensors: a Nuvoton { fans: 6 } monitor chip at 0x2e, its registers at 0x290"));
  EXPECT_TRUE(logs->has(Level::Debug, "Sensors: no monitor chip the helper reads answers at 0x4e"));
  EXPECT_FALSE(m.machine.chip(0x2E).in_config);  // left as it was found

  // Every port access ran under the ISA bus mutex, one hold per detection and per check.
  for (const auto& call : m.machine.calls()) {
    EXPECT_TRUE(call.mutexes_held.contains(std::string(kIsa))) << call.function;
  }
  // Detection at 0x2E, the check of its monitor, and detection at 0x4E; the empty port has no
  // monitor to check.
  EXPECT_EQ(m.machine.acquisitions(std::string(kIsa)), 3);
  EXPECT_EQ(m.machine.open_handles(), 1);  // the monitor's; the second slot's was closed
  EXPECT_EQ(m.machine.mutexes_open(), 1);
}

// The revision decides as much as the id. For 0xC5 both ends of 0x60 to 0x6F pass and 0x70 does
// not; 0xC9 takes 0x11 and 0x13 but not 0x12; and 0xD4 gives six fans, seven fans, an embedded
// controller or nothing, depending on the revision.
TEST_F(BoardTest, TheNuvotonTable) {
  struct Case {
    std::uint8_t id;
    std::uint8_t revision;
    std::optional<Chip> chip;
  };
  const Case cases[] = {
      {0xC5, 0x60, Nuvoton{5}},   {0xC5, 0x6F, Nuvoton{5}},  {0xC5, 0x70, std::nullopt}, {0xC7, 0x32, NuvotonEc{}},
      {0xC8, 0x03, Nuvoton{6}},   {0xC9, 0x11, Nuvoton{6}},  {0xC9, 0x13, Nuvoton{6}},   {0xC9, 0x12, std::nullopt},
      {0xD1, 0x21, Nuvoton{6}},   {0xD3, 0x52, Nuvoton{6}},  {0xD4, 0x23, Nuvoton{6}},   {0xD4, 0x2A, Nuvoton{7}},
      {0xD4, 0x2B, Nuvoton{7}},   {0xD4, 0x51, Nuvoton{7}},  {0xD4, 0x40, NuvotonEc{}},  {0xD4, 0x41, NuvotonEc{}},
      {0xD4, 0x24, std::nullopt}, {0xD5, 0x92, NuvotonEc{}}, {0xD8, 0x02, Nuvoton{7}},   {0xD8, 0x03, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(nuvoton_chip(c.id, c.revision), c.chip) << int(c.id) << "/" << int(c.revision);
  EXPECT_EQ(chip_debug_form(NuvotonEc{true}), "NuvotonEc { reversed_system_fans: true }");
  // The debug form prints the chip id in decimal, unlike the log lines: 0x8688 is 34440.
  EXPECT_EQ(chip_debug_form(Ite{0x8688, 6}), "Ite { chip: 34440, fans: 6 }");
}

TEST_F(BoardTest, AnUnknownNuvotonIsNamedAndLeftForTheIteTry) {
  // 0xD4 is a known id, but revision 0x24 is not in the table, so detection goes on as it would at
  // an empty port.
  m.machine.add_chip(0x2E, nuvoton(0xD4, 0x24));
  EXPECT_EQ(detect(0x2E), (Access<std::optional<Detected>>(std::nullopt)));
  EXPECT_TRUE(logs->has(Level::Info,
                        "Sensors: the chip at 0x2e is Nuvoton's 0xd4 revision 0x24, which the helper does not read"));
  // The Nuvoton chip ignores ITE's keys and the exit of ITE is written all the same.
  EXPECT_EQ(config_writes(0x2E), nothing_answers(0x2E));
}

// Bit 4 of register 0x28 is the lock on the monitor's ports. The 0xC5 chip and the embedded
// controller (0xD4 revision 0x41) are detected without a look at that register, so a set bit stays
// as it was found.
TEST(BoardUnlock, OnlyLockedNuvotonChipsOtherThan0xC5AreUnlocked) {
  struct Case {
    std::uint8_t id;
    std::uint8_t revision;
    bool lock_read;
  };
  for (auto c : {Case{0xD4, 0x23, true}, Case{0xC5, 0x65, false}, Case{0xD4, 0x41, false}}) {
    MachineForTests m;
    brivane_log::ScopedLogCapture logs;
    auto chip = nuvoton(c.id, c.revision);
    chip.registers[0x28] = 0x1F;
    m.machine.add_chip(0x2E, chip);
    ASSERT_TRUE(detect(m, 0x2E).value().has_value());
    auto writes = config_writes(m, 0x2E);
    // Reading a register shows up as its number written to the index port, so a read of the lock
    // is found as the pair 0x2E, 0x28.
    bool read =
        std::find(writes.begin(), writes.end(), std::pair<std::uint16_t, std::uint8_t>{0x2E, 0x28}) != writes.end();
    EXPECT_EQ(read, c.lock_read) << int(c.id);
    // Unlocking clears bit 4 and keeps the rest: 0x1F without 0x10 is 0x0F.
    EXPECT_EQ(m.machine.chip(0x2E).registers[0x28], c.lock_read ? 0x0F : 0x1F) << int(c.id);
    EXPECT_EQ(logs->has(Level::Info, "Sensors: unlocking the monitor's ports of the Nuvoton chip at 0x2e"),
              c.lock_read);
    // The exit comes last whether or not the lock was touched.
    EXPECT_EQ(writes.back(), (std::pair<std::uint16_t, std::uint8_t>{0x2E, 0xAA}));
  }
}

TEST_F(BoardTest, AnIteChipEntersWithItsKeysAndLeavesThroughRegister2) {
  m.machine.add_chip(0x2E, ite(0x8686));
  EXPECT_EQ(detect(0x2E), found(Ite{0x8686, 6}, 0xA30));
  // Register 0x07 picks the logical device, so it has to be written before the base is read at
  // 0x60 and 0x61. The exit closes the configuration registers and therefore comes last.
  Writes expected = {{0x2E, 0x87}, {0x2E, 0x87}, {0x2E, 0x20}, {0x2E, 0x21}, {0x2E, 0xAA},  // the Nuvoton try
                     {0x2E, 0x20}, {0x2E, 0x21},                                            // id without keys
                     {0x2E, 0x87}, {0x2E, 0x01}, {0x2E, 0x55}, {0x2E, 0x55},                // ITE entry
                     {0x2E, 0x20}, {0x2E, 0x21},                                            // id
                     {0x2E, 0x07}, {0x2F, 0x04},                                            // logical device 4
                     {0x2E, 0x60}, {0x2E, 0x61}, {0x2E, 0x60}, {0x2E, 0x61},                // base twice
                     {0x2E, 0x02}, {0x2F, 0x02}};                                           // exit
  EXPECT_EQ(config_writes(0x2E), expected);
  EXPECT_FALSE(m.machine.chip(0x2E).in_config);
}

TEST_F(BoardTest, OnPort4EAnIteChipThatAnswersAtOnceGetsNeitherKeysNorExit) {
  auto chip = ite(0x8628);
  // The chip is already open to configuration, so the id read without keys succeeds. Detection
  // goes straight on to the logical device and the base, and leaves the chip in the state it
  // found.
  chip.answers_without_entry = true;
  m.machine.add_chip(0x4E, chip);
  EXPECT_EQ(detect(0x4E), found(Ite{0x8628, 6}, 0xA30));
  // The Nuvoton try reads ITE's id as an id and revision of Nuvoton's.
  EXPECT_TRUE(logs->has(Level::Info,
                        "Sensors: the chip at 0x4e is Nuvoton's 0x86 revision 0x28, which the helper does not read"));
  EXPECT_EQ(config_writes(0x4E), (Writes{{0x4E, 0x87},
                                         {0x4E, 0x87},
                                         {0x4E, 0x20},
                                         {0x4E, 0x21},
                                         {0x4E, 0xAA},
                                         {0x4E, 0x20},
                                         {0x4E, 0x21},
                                         {0x4E, 0x07},
                                         {0x4F, 0x04},
                                         {0x4E, 0x60},
                                         {0x4E, 0x61},
                                         {0x4E, 0x60},
                                         {0x4E, 0x61}}));
}

// The search looks for the four keys as one unbroken run. Since ITE's exit is not written at 0x4E,
// the chip is still in configuration mode afterwards.
TEST_F(BoardTest, OnPort4EAnIteChipEntersWithAAAndIsLeftWithoutTheExit) {
  m.machine.add_chip(0x4E, ite(0x8620));
  EXPECT_EQ(detect(0x4E), found(Ite{0x8620, 5}, 0xA30));
  auto writes = config_writes(0x4E);
  Writes entry = {{0x4E, 0x87}, {0x4E, 0x01}, {0x4E, 0x55}, {0x4E, 0xAA}};
  EXPECT_NE(std::search(writes.begin(), writes.end(), entry.begin(), entry.end()), writes.end());
  EXPECT_EQ(writes.back(), (std::pair<std::uint16_t, std::uint8_t>{0x4E, 0x61}));  // the base's read, no exit
  EXPECT_TRUE(m.machine.chip(0x4E).in_config);
}

TEST_F(BoardTest, AnIteChipTheHelperDoesNotReadIsNamedAndLeft) {
  m.machine.add_chip(0x2E, ite(0x8790));
  EXPECT_EQ(detect(0x2E), kNothing);
  EXPECT_TRUE(logs->has(Level::Info, "Sensors: the chip at 0x2e is ITE's 0x8790, which the helper does not read"));
  // Giving up on the chip does not skip the cleanup: it was opened with keys, so the exit is still
  // the last write.
  EXPECT_EQ(config_writes(0x2E).back(), (std::pair<std::uint16_t, std::uint8_t>{0x2F, 0x02}));
}

// A base counts when two reads agree and the address is plausible. 0x0295 has 5 in its low three
// bits and is cut to 0x0290, while 0x0293 is refused; 0x00F0 is too low and 0x1290 too high.
TEST(MonitorBase, TakesOnlyTwoEqualReadsOfAMonitorsBase) {
  struct Case {
    std::vector<std::uint16_t> reads;
    std::optional<std::uint16_t> base;
    std::string line;
  };
  const Case cases[] = {
      {{0x0295}, 0x0290, ""},
      {{0x0290}, 0x0290, ""},
      {{0x0290, 0x0298}, std::nullopt, "Sensors: the monitor's base reads 0x290 then 0x298, which is no monitor's"},
      {{0x00F0}, std::nullopt, "Sensors: the monitor's base reads 0xf0 then 0xf0, which is no monitor's"},
      {{0x1290}, std::nullopt, "Sensors: the monitor's base reads 0x1290 then 0x1290, which is no monitor's"},
      {{0x0293}, std::nullopt, "Sensors: the monitor's base reads 0x293 then 0x293, which is no monitor's"},
  };
  for (const auto& c : cases) {
    MachineForTests m;
    brivane_log::ScopedLogCapture logs;
    auto chip = nuvoton(0xD4, 0x23);
    chip.bases[0x0B] = c.reads;
    // monitor_base is called here without the entry keys that detection sends, so the chip has to
    // start in configuration mode.
    chip.in_config = true;
    m.machine.add_chip(0x2E, chip);
    auto handle = pawnio::load_module(*m.hardware.device, m.modules / "LpcIO.bin");
    ASSERT_TRUE(handle.has_value());
    LpcPort lpc(**handle, 0x2E);
    ASSERT_TRUE(lpc.select_slot(0).has_value());
    auto start = m.machine.clock().elapsed();
    EXPECT_EQ(monitor_base(lpc, 0x0B, *m.hardware.clock), (Access<std::optional<std::uint16_t>>(c.base)));
    // Time is simulated, so the comparison can be exact: one wait of 1 ms between the two reads,
    // also when they disagree or the address is refused.
    EXPECT_EQ(m.machine.clock().elapsed() - start, std::chrono::milliseconds(1));
    if (!c.line.empty()) {
      EXPECT_TRUE(logs->has(Level::Info, c.line)) << c.line;
    }
  }
}

// Maker and product both count. The B850 and Z890 boards of Micro-Star are reversed here; its Z790
// board is not, nor is a B850 of another maker or the lower-case "pro b850". A missing maker is
// logged as empty text, which gives the two spaces in "is  MAG", and a missing string leaves the
// fans unreversed.
TEST(BoardStringsTest, SomeMicroStarBoardsHaveTheirSystemFansReversed) {
  struct Case {
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    bool reversed;
    std::string line;
  };
  const Case cases[] = {
      {"Micro-Star International Co., Ltd.", "MAG B850 TOMAHAWK WIFI (MS-7E62)", true,
       "Sensors: the board is Micro-Star International Co., Ltd. MAG B850 TOMAHAWK WIFI (MS-7E62)"},
      {"Micro-Star International Co., Ltd.", "MPG Z890 CARBON", true, ""},
      {"Micro-Star International Co., Ltd.", "PRO Z790-A WIFI", false, ""},
      {"Micro-Star International Co., Ltd.", "pro b850", false, ""},
      {"ASUSTeK COMPUTER INC.", "TUF GAMING B850-PLUS", false, ""},
      {std::nullopt, "MAG B850 TOMAHAWK", false, "Sensors: the board is  MAG B850 TOMAHAWK"},
      {"Micro-Star International Co., Ltd.", std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    MachineForTests m;
    brivane_log::ScopedLogCapture logs;
    // Detection reads the strings, so they are set before the chip is probed; an absent one is not
    // set at all.
    if (c.manufacturer) m.machine.set_board_string("BaseBoardManufacturer", *c.manufacturer);
    if (c.product) m.machine.set_board_string("BaseBoardProduct", *c.product);
    // This id and revision give an embedded controller, the chip type that carries the reversed
    // flag.
    m.machine.add_chip(0x2E, nuvoton(0xD5, 0x92));
    EXPECT_EQ(detect(m, 0x2E), found(NuvotonEc{c.reversed}, 0x290)) << c.product.value_or("");
    if (!c.line.empty()) {
      EXPECT_TRUE(logs->has(Level::Info, c.line)) << c.line;
    }
  }
}

TEST_F(BoardTest, AFailedCallAfterTheIdStillWritesTheExitAndGivesTheEarlierError) {
  m.machine.add_chip(0x2E, nuvoton(0xD4, 0x23));
  // The id is read through ioctl_superio_inb, so it is known by the time this call fails and the
  // chip is in configuration mode. That is why the exit still has to be written although detection
  // gives up.
  m.machine.fail_function("ioctl_find_bars", os_error_with(31, "A device attached to the system is not functioning."));
  EXPECT_EQ(refusal(), Answer{Unreadable{}});
  EXPECT_EQ(config_writes(0x2E).back(), (std::pair<std::uint16_t, std::uint8_t>{0x2E, 0xAA}));
  EXPECT_TRUE(logs->has(Level::Warn,
                        "Sensors: the chip at 0x2e was not found: ioctl_find_bars at 0x2e: A device attached to the "
                        "system is not functioning."));
  // The early return closes the slot's handle and the mutex, so a refused opening holds nothing.
  EXPECT_EQ(m.machine.open_handles(), 0);
  EXPECT_EQ(m.machine.mutexes_open(), 0);
}

TEST_F(BoardTest, AFailureBeforeTheIdWritesNoExit) {
  m.machine.add_chip(0x2E, nuvoton(0xD4, 0x23));
  // Reads fail from the first one on, so no id is ever known: neither the exit nor the ITE try
  // follows the two entry keys.
  m.machine.fail_function("ioctl_superio_inb", os_error_with(50, "not supported"));
  EXPECT_EQ(refusal(), Answer{Unreadable{}});
  EXPECT_EQ(config_writes(0x2E), (Writes{{0x2E, 0x87}, {0x2E, 0x87}}));
  EXPECT_TRUE(
      logs->has(Level::Warn, "Sensors: the chip at 0x2e was not found: ioctl_superio_inb at 0x2e: not supported"));
}

// The mutex is taken before the first port access, so a bus held by another program leaves the
// chip untouched, without even the entry keys.
TEST_F(BoardTest, ABusHeldElsewhereLeavesTheBoardUnreadable) {
  m.machine.add_chip(0x2E, nuvoton(0xD4, 0x23));
  m.machine.hold_mutex_elsewhere(std::string(kIsa), true);
  EXPECT_EQ(refusal(), Answer{Unreadable{}});
  EXPECT_TRUE(logs->has(Level::Warn,
                        "Sensors: the chip at 0x2e was not found: another hardware monitor holds "
                        "Global\\Access_ISABUS.HTP.Method"));
  EXPECT_TRUE(m.machine.bus_writes().empty());
}

TEST_F(BoardTest, TheModuleOrTheMutexMissingGivesTheirAnswers) {
  std::filesystem::remove(m.modules / "LpcIO.bin");
  EXPECT_EQ(refusal(), Answer{NeedsSetup{SetupNeed::ReinstallHelper}});
  // The module is still gone, yet the answer changes: the mutex is opened before the module is
  // loaded, so its failure decides first.
  m.machine.fail_mutex_open(os_error_with(13, "Permission denied (os error 13)"));
  EXPECT_EQ(refusal(), Answer{Unreadable{}});
  EXPECT_TRUE(logs->has(Level::Warn,
                        "Sensors: Global\\Access_ISABUS.HTP.Method cannot be opened: Permission denied (os error 13)"));
}

TEST_F(BoardTest, NoChipOnEitherPort) {
  EXPECT_TRUE(std::holds_alternative<NoChip>(open()));
  EXPECT_EQ(config_writes(0x2E), nothing_answers(0x2E));
  // An empty slot's handle closes at the end of its pass through the loop, and the mutex closes
  // when open_board returns.
  EXPECT_EQ(m.machine.open_handles(), 0);
  EXPECT_EQ(m.machine.mutexes_open(), 0);
}

TEST_F(BoardTest, AMonitorOfAnotherVendorIsLeftOut) {
  m.machine.add_chip(0x2E, nuvoton(0xD4, 0x23));
  auto wrong = nuvoton_monitor();
  wrong.registers[0x804F] = 0x12;
  wrong.registers[0x004F] = 0x34;
  m.machine.add_monitor(0x290, wrong);
  m.machine.add_chip(0x4E, ite(0x8686));
  auto wrong_ite = ite_monitor();
  wrong_ite.registers[0x58] = 0x55;
  m.machine.add_monitor(0xA30, wrong_ite);
  // A wrong vendor drops its own slot and the loop goes on, so both chips are probed and named.
  // With both dropped, the result is the same as for a machine without chips.
  EXPECT_TRUE(std::holds_alternative<NoChip>(open()));
  EXPECT_TRUE(logs->has(Level::Warn, "Sensors: the chip at 0x2e is not read: its monitor answers the vendor 0x1234"));
  EXPECT_TRUE(logs->has(Level::Warn, "Sensors: the chip at 0x4e is not read: its monitor answers the vendor 0x55"));
  EXPECT_EQ(m.machine.open_handles(), 0);
}

TEST_F(BoardTest, ACheckThatIsInterruptedLeavesTheBoardUnreadable) {
  m.machine.add_chip(0x2E, ite(0x8686));
  auto monitor = ite_monitor();
  // The index reads back as 0x40 instead of the 0x58 the check chose, so the data byte may belong
  // to another register. This counts as an interruption, not as a foreign chip: the whole opening
  // is refused, where a wrong vendor would drop just the slot.
  monitor.index_overwritten = 0x40;
  m.machine.add_monitor(0xA30, monitor);
  EXPECT_EQ(refusal(), Answer{Unreadable{}});
  EXPECT_TRUE(logs->has(Level::Info,
                        "Sensors: the chip at 0x2e was not checked: the ITE chip's register 0x58 was chosen by another "
                        "program meanwhile"));
}

TEST_F(BoardTest, AnEmbeddedControllerThatHasNotStartedIsReadAllTheSame) {
  m.machine.add_chip(0x2E, nuvoton(0xD4, 0x41));
  auto monitor = ec_monitor();
  monitor.registers[0x0180] = 0x00;
  m.machine.add_monitor(0x290, monitor);
  auto board = opened();
  EXPECT_TRUE(logs->has(Level::Warn, "Sensors: the embedded controller at 0x2e has not started monitoring"));
  EXPECT_TRUE(logs->has(Level::Info,
                        "Sensors: a NuvotonEc { reversed_system_fans: false } monitor chip at 0x2e, its registers at "
                        "0x290"));
  // Sixteen fans from the pairs at 0x140 and up, and one from 0x852.
  EXPECT_EQ(read_fans(board).value().size(), 17u);
}

// --- Fans.

void set_pair(MonitorModel& monitor, std::uint16_t first, std::uint16_t second, std::uint8_t a, std::uint8_t b) {
  // The byte order is the caller's business: Nuvoton's fan pairs have the high byte at the first
  // address, ITE's have the low byte there.
  monitor.registers[first] = a;
  monitor.registers[second] = b;
}

TEST_F(BoardTest, NuvotonFansAreReadFromTheFirstRowsOfItsTable) {
  m.machine.add_chip(0x2E, nuvoton(0xC5, 0x65));  // 5 fans
  auto monitor = nuvoton_monitor();
  // A count is the first byte shifted left by five plus the low five bits of the second: 0x02,
  // 0x00 is 2 * 32 = 64 and 0x28, 0x00 is 40 * 32 = 1280. The speed is 1350000 / count, so 64
  // gives 21093.75 and 1280 gives 1054.6875.
  set_pair(monitor, 0x4B0, 0x4B1, 0xFF, 0xFF);  // 0x1FFF: stopped
  set_pair(monitor, 0x4B2, 0x4B3, 0x02, 0x00);  // 64
  set_pair(monitor, 0x4B4, 0x4B5, 0x00, 0x14);  // 20: no speed
  set_pair(monitor, 0x4B6, 0x4B7, 0x00, 0xF5);  // only the low five bits count: 21
  set_pair(monitor, 0x4B8, 0x4B9, 0x28, 0x00);  // 1280
  // These bytes make the count 33, which has a speed, so reading one row too many would show as a
  // sixth fan.
  set_pair(monitor, 0x4BA, 0x4BB, 0x01, 0x01);  // a sixth header, not read
  m.machine.add_monitor(0x290, monitor);
  auto board = opened();
  auto fans = read_fans(board);
  ASSERT_TRUE(fans.has_value());
  // The second row is the CPU fan. A header without a speed keeps its place as nullopt, so the
  // positions after it do not shift.
  EXPECT_EQ(*fans, (std::vector<BoardFan>{{FanHeader::Case, 0.0},
                                          {FanHeader::Cpu, 21093.75},
                                          {FanHeader::Case, std::nullopt},
                                          {FanHeader::Case, 1350000.0 / 21},
                                          {FanHeader::Case, 1054.6875}}));
}

// Both sides of the limits: the smallest count with a speed is 21 for Nuvoton and 0x40 for ITE.
// All ones, 13 bits for Nuvoton and 16 for ITE, means a stopped fan and not a very slow one. ITE's
// count is doubled first: 1350000 / (2 * 64) = 10546.875.
TEST(FanSpeeds, CountsToRevolutionsPerMinute) {
  EXPECT_EQ(nuvoton_rpm(0x1FFF), 0.0);
  EXPECT_EQ(nuvoton_rpm(20), std::nullopt);
  EXPECT_EQ(nuvoton_rpm(0), std::nullopt);
  EXPECT_EQ(nuvoton_rpm(21), 1350000.0 / 21);
  EXPECT_EQ(nuvoton_rpm(64), 21093.75);
  EXPECT_EQ(ite_rpm(0xFFFF), 0.0);
  EXPECT_EQ(ite_rpm(0x3F), std::nullopt);
  EXPECT_EQ(ite_rpm(0x40), 10546.875);
  EXPECT_EQ(ite_rpm(0xFFFE), 1350000.0 / (2.0 * 0xFFFE));
}

TEST_F(BoardTest, IteFansOfTheEnabledHeadersLowRegisterFirst) {
  m.machine.add_chip(0x2E, ite(0x8625));
  // 0x14 sets bits 2 and 4 and leaves bit 5 clear, which switches off the pair at 0x82.
  auto monitor = ite_monitor(0x14);           // headers 3 and 5 on, 4 off
  set_pair(monitor, 0x0D, 0x18, 0x40, 0x00);  // 64
  set_pair(monitor, 0x0E, 0x19, 0x3F, 0x00);  // 63: no speed
  set_pair(monitor, 0x0F, 0x1A, 0xFF, 0xFF);  // stopped
  // Low byte first: 0x00, 0x02 is 0x0200 = 512, and 1350000 / 1024 is about 1318 revolutions per
  // minute.
  set_pair(monitor, 0x80, 0x81, 0x00, 0x02);  // 512
  set_pair(monitor, 0x82, 0x83, 0x40, 0x00);  // disabled
  set_pair(monitor, 0x4C, 0x4D, 0x11, 0x11);  // not this chip's
  set_pair(monitor, 0x93, 0x94, 0x00, 0x01);  // 256
  m.machine.add_monitor(0xA30, monitor);
  auto board = opened();
  // Opening the board uses the ports too; clearing the record makes calls()[0] the first access of
  // read_fans.
  m.machine.clear_calls();
  auto fans = read_fans(board);
  ASSERT_TRUE(fans.has_value());
  // The disabled header is missing altogether, while the one whose count of 63 is too small stays
  // in the list without a speed.
  EXPECT_EQ(*fans, (std::vector<BoardFan>{{FanHeader::Cpu, 10546.875},
                                          {FanHeader::Case, std::nullopt},
                                          {FanHeader::Case, 0.0},
                                          {FanHeader::Case, 1350000.0 / 1024},
                                          {FanHeader::Case, 1350000.0 / 512}}));
  // Each register: the index written, the data read, the index read back.
  ASSERT_GE(m.machine.calls().size(), 3u);
  // The index port is the base plus 5 and the data port the base plus 6, so 0xA35 and 0xA36 for
  // the base 0xA30.
  EXPECT_EQ(m.machine.calls()[0].function, "ioctl_pio_outb");
  EXPECT_EQ(m.machine.calls()[0].arguments, (std::vector<std::uint64_t>{0xA35, 0x0D}));
  EXPECT_EQ(m.machine.calls()[1].arguments, (std::vector<std::uint64_t>{0xA36}));
  EXPECT_EQ(m.machine.calls()[2].arguments, (std::vector<std::uint64_t>{0xA35}));
}

TEST_F(BoardTest, Chip8688IsReadWithoutTheIndexReadBack) {
  m.machine.add_chip(0x2E, ite(0x8688));
  // With no enable bit set, the chip's three optional headers drop out and the first three fans
  // remain.
  m.machine.add_monitor(0xA30, ite_monitor(0x00));
  auto board = opened();
  m.machine.clear_calls();
  ASSERT_EQ(read_fans(board).value().size(), 3u);
  for (const auto& call : m.machine.calls()) {
    // 0xA35 is the index port: writing it is how a register is chosen, and only reading it would
    // be the read-back.
    EXPECT_FALSE(call.function == "ioctl_pio_inb" && call.arguments[0] == 0xA35);
  }
}

TEST_F(BoardTest, AnIteIndexChosenByAnotherProgramIsBusy) {
  m.machine.add_chip(0x2E, ite(0x8686));
  m.machine.add_monitor(0xA30, ite_monitor());
  auto board = opened();
  // Set after the opening, so it is the fan read that meets it: 0x0D is chosen for the first fan,
  // but 0x58 reads back.
  m.machine.monitor(0xA30).index_overwritten = 0x58;
  EXPECT_EQ(read_fans(board).error(),
            (pawnio::HardwareError{pawnio::HardwareErrorKind::Busy,
                                   "the ITE chip's register 0x0d was chosen by another program meanwhile"}));
}

TEST_F(BoardTest, TheEmbeddedControllerGivesSeventeenFans) {
  // The strings have to be in place before the opening, because the reversed flag is settled
  // during detection and kept with the chip.
  m.machine.set_board_string("BaseBoardManufacturer", "Micro-Star International Co., Ltd.");
  m.machine.set_board_string("BaseBoardProduct", "MAG X870 TOMAHAWK WIFI");
  m.machine.add_chip(0x2E, nuvoton(0xD5, 0x92));
  auto monitor = ec_monitor();
  // These pairs are speeds, not counts: high byte first and no division. Row i therefore gives i
  // revolutions per minute, except row 0, which gets 0x05, 0x00 = 1280 below.
  for (std::uint16_t i = 0; i < 16; ++i)
    set_pair(monitor, 0x140 + 2 * i, 0x141 + 2 * i, 0x00, static_cast<std::uint8_t>(i));
  monitor.registers[0x140] = 0x05;  // 1280 + 0
  // The seventeenth fan lies apart from the rest and holds a count instead of a speed; these two
  // bytes mean a stopped fan.
  set_pair(monitor, 0x852, 0x853, 0xFF, 0xF8);
  m.machine.add_monitor(0x290, monitor);
  auto board = opened();
  auto fans = read_fans(board);
  ASSERT_TRUE(fans.has_value());
  std::vector<BoardFan> expected = {{FanHeader::Cpu, 1280.0}};
  // Rows 1 to 9 keep their order and rows 10 to 15 come backwards, because the board strings above
  // mark the system fans as reversed.
  for (double rpm : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 14, 13, 12, 11, 10}) expected.push_back({FanHeader::Case, rpm});
  expected.push_back({FanHeader::Case, 0.0});  // FF, F8
  EXPECT_EQ(*fans, expected);

  // Every register read ends with the page port released.
  auto writes = m.machine.bus_writes();
  // 0x294 is the page port, the base 0x290 plus 4, and 0xFF is the value that frees it for other
  // programs.
  EXPECT_EQ(writes.back(), (std::pair<std::uint16_t, std::uint8_t>{0x294, 0xFF}));
  // The board keeps no fan values between questions, so changed registers show in the next read:
  // the count 64 gives 1350000 / 64 = 21093.75.
  m.machine.monitor(0x290).registers[0x852] = 0x02;
  m.machine.monitor(0x290).registers[0x853] = 0xE0;  // 64
  EXPECT_EQ(read_fans(board).value().back(), (BoardFan{FanHeader::Case, 21093.75}));
}

TEST_F(BoardTest, APagePortThatNeverFreesCostsOneWaitPerQuestion) {
  m.machine.add_chip(0x2E, nuvoton(0xD4, 0x40));
  m.machine.add_monitor(0x290, ec_monitor());
  auto board = opened();
  // -1 keeps the port taken for good. It is set after the opening so that the check does not run
  // into it.
  m.machine.monitor(0x290).page_port_taken_reads = -1;
  // The first wait uses up the patience of one read_fans call, and the registers after it take the
  // port at once. The next question starts with new patience and waits again, so both rounds have
  // the same bounds and one log line each.
  for (int question = 0; question < 2; ++question) {
    logs->clear();
    auto start = m.machine.clock().elapsed();
    auto fans = read_fans(board);
    ASSERT_TRUE(fans.has_value());
    EXPECT_EQ(fans->size(), 17u);
    auto waited = m.machine.clock().elapsed() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    // Waiting anew for each fan would take 17 * 500 = 8500 ms, so this bound is what proves the
    // single wait.
    EXPECT_LT(waited, std::chrono::milliseconds(502));
    auto lines = logs->lines_of("brivane_sensors::board");
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "DEBUG Sensors: the embedded controller's page port stayed taken; taking it"),
              1);
  }
}

TEST_F(BoardTest, APagePortTakenForAWhileIsWaitedFor) {
  m.machine.add_chip(0x2E, nuvoton(0xD4, 0x40));
  m.machine.add_monitor(0x290, ec_monitor());
  auto board = opened();
  m.machine.monitor(0x290).page_port_taken_reads = 30;
  auto start = m.machine.clock().elapsed();
  ASSERT_TRUE(read_fans(board).has_value());
  // A look at the taken port costs 1 ms, so 30 taken reads add up to 30 ms. That is well under the
  // 500 ms limit, and the port is not taken by force.
  EXPECT_EQ(m.machine.clock().elapsed() - start, std::chrono::milliseconds(30));
  EXPECT_FALSE(logs->mentions("stayed taken"));
}

TEST_F(BoardTest, TwoMonitorsInPortOrderAndAFailureDropsEverything) {
  m.machine.add_chip(0x2E, nuvoton(0xC5, 0x65));
  m.machine.add_monitor(0x290, nuvoton_monitor());
  auto chip = ite(0x8695);
  chip.answers_without_entry = true;
  m.machine.add_chip(0x4E, chip);
  m.machine.add_monitor(0xA30, ite_monitor());
  auto board = opened();
  // The opening has already held the mutex for its detections and checks, so the count is compared
  // as a difference.
  auto holds = m.machine.acquisitions(std::string(kIsa));
  auto fans = read_fans(board);
  ASSERT_TRUE(fans.has_value());
  ASSERT_EQ(fans->size(), 8u);  // five Nuvoton fans, then three ITE ones
  EXPECT_EQ((*fans)[1].header, FanHeader::Cpu);
  // Each monitor brings its own CPU fan: the second row of the Nuvoton chip, and the first of the
  // ITE chip, which comes after five Nuvoton fans.
  EXPECT_EQ((*fans)[5].header, FanHeader::Cpu);
  EXPECT_EQ(m.machine.acquisitions(std::string(kIsa)), holds + 2);  // one hold per monitor

  // Ten port reads succeed first, two registers for each of the five Nuvoton fans, so the failure
  // hits the second monitor. The error names its configuration port 0x4E, and the five fans
  // already read are not returned.
  m.machine.fail_function("ioctl_pio_inb", os_error_with(5, "Input/output error (os error 5)"), 5 * 2 + 0);
  EXPECT_EQ(read_fans(board).error(),
            (pawnio::HardwareError{pawnio::HardwareErrorKind::ReadFailed,
                                   "ioctl_pio_inb at 0x4e: Input/output error (os error 5)"}));
}
}  // namespace
}  // namespace brivane_sensors::board
