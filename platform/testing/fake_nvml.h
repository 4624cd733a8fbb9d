// A stand-in for the NVIDIA Management Library, built by the tests as libnvidia-ml.so.1 in
// folders of its own (one per variant: complete, without nvmlDeviceGetPowerUsage, without
// nvmlDeviceGetFanSpeedRPM), loaded through an injected folder list as the real library
// would be. A test scripts what the library answers and reads back the calls it got.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared_library.h"

extern "C" {

struct FakeNvmlDevice {
  unsigned int domain, bus, device;
  int handle_result;
  int pci_result;
  int temperature_result;
  unsigned int celsius;
  int power_result;
  unsigned int milliwatts;
  int fans_result;
  unsigned int fans;
  int fan_speed_result;
  unsigned int rpm;  // fan j turns at rpm + j
  unsigned int utilization_gpu;
  unsigned long long memory_total, memory_used;
};

struct FakeNvmlScript {
  int init_result;
  int count_result;
  unsigned int count;
  FakeNvmlDevice devices[8];
};

}  // extern "C"

namespace brivane_platform::testing {

// The folder of a variant: "complete", "without_power", "without_fan_speed".
std::filesystem::path fake_nvml_folder(const std::string& variant);

// A handle on a variant's library for scripting it; while it lives the library stays loaded.
class FakeNvml {
 public:
  explicit FakeNvml(const std::string& variant = "complete");

  std::vector<std::filesystem::path> folders() const { return {folder_}; }
  std::filesystem::path file() const;
  void script(const FakeNvmlScript& script);
  // The calls since the last script, as "init", "count", "handle 0", "shutdown", ...
  std::vector<std::string> calls();

 private:
  std::filesystem::path folder_;
  std::unique_ptr<SharedLibrary> library_;
};

// A script of `count` devices that answer everything.
FakeNvmlScript fake_nvml_script(unsigned int count);

}  // namespace brivane_platform::testing
