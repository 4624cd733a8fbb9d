// Linked into a test build of brivane-sensors only: puts a simulated machine in place of
// this computer's hardware before main() runs, so the real program answers the readers'
// questions with known values. The values are the ones the program's tests expect.
#include "platform/testing/simulated_machine.h"
#include "core/sensors/src/pawnio/hardware.h"

namespace {

using brivane_platform::testing::MonitorModel;
using brivane_platform::testing::SimulatedMachine;
using brivane_platform::testing::SuperIoChip;

SimulatedMachine* build_machine() {
  auto* machine = new SimulatedMachine();  // lives as long as the program

  // An Intel processor with four cores of two threads (siblings n and n + 4), its energy
  // counters per package (processors 0-3 and 4-7), and a pool thread that runs on 5.
  machine->set_vendor("GenuineIntel", 0x16);
  machine->set_signature(0x000906EA);
  machine->set_cpuid(6, {0x41, 0, 0, 0});
  machine->set_cores({{0, 4}, {1, 5}, {2, 6}, {3, 7}});
  machine->set_unpinned_cpu(5);
  machine->set_msr_everywhere(0x1A2, 100 << 16);
  machine->set_msr(0, 0x1B1, 38 << 16);
  machine->set_msr(0, 0x19C, (1u << 31) | (45 << 16));
  machine->set_msr(1, 0x19C, (1u << 31) | (44 << 16));
  machine->set_msr(2, 0x19C, 43 << 16);  // no valid reading
  machine->set_msr(3, 0x19C, (1u << 31) | (42 << 16));
  machine->set_msr_everywhere(0x606, 0x000A0E03);
  for (unsigned cpu = 0; cpu < 8; ++cpu) machine->set_msr(cpu, 0x611, cpu < 4 ? 0x1'2345'6789 : 0x42);

  // A Nuvoton chip with six fans at 0x2E, an ITE chip with three at 0x4E that answers
  // without its keys.
  SuperIoChip nuvoton;
  nuvoton.keys = SuperIoChip::Keys::Nuvoton;
  nuvoton.id = 0xD4;
  nuvoton.revision = 0x23;
  nuvoton.bases[0x0B] = {0x295};
  machine->add_chip(0x2E, nuvoton);
  MonitorModel banked;
  banked.kind = MonitorModel::Kind::NuvotonBanked;
  banked.registers = {{0x804F, 0x5C}, {0x004F, 0xA3}, {0x4B0, 0xFF}, {0x4B1, 0xFF}, {0x4B2, 0x02},
                      {0x4B3, 0x00},  {0x4B4, 0x00},  {0x4B5, 0x14}, {0x4B6, 0x28}, {0x4B7, 0x00},
                      {0x4B8, 0x14},  {0x4B9, 0x00},  {0x4BA, 0x0A}, {0x4BB, 0x00}};
  machine->add_monitor(0x290, banked);

  SuperIoChip ite;
  ite.keys = SuperIoChip::Keys::Ite;
  ite.id = 0x86;
  ite.revision = 0x95;
  ite.answers_without_entry = true;
  ite.bases[0x04] = {0xA30};
  machine->add_chip(0x4E, ite);
  MonitorModel ite_monitor;
  ite_monitor.kind = MonitorModel::Kind::Ite;
  ite_monitor.registers = {{0x58, 0x90}, {0x0D, 0x40}, {0x18, 0x00}, {0x0E, 0xFF},
                           {0x19, 0xFF}, {0x0F, 0x3F}, {0x1A, 0x00}};
  machine->add_monitor(0xA30, ite_monitor);
  return machine;
}

// Kept in a plain pointer, so the machine stays reachable after the statics are destroyed;
// its calls run one at a time, whichever of the server's threads makes them.
SimulatedMachine* const machine = [] {
  auto* built = build_machine();
  brivane_sensors::use_hardware(built->access());
  return built;
}();

}  // namespace
