// brivane-sensors: the privileged sensors helper. Everything it does lives in core/sensors.
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/sensors/src/program/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return brivane_sensors::program::run_command(arguments, brivane_sensors::program::system_commands(), stderr);
}
