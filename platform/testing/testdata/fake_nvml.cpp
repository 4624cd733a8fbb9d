// The fake libnvidia-ml.so.1 of the tests (see platform/testing/fake_nvml.h). Variants leave
// out an export: FAKE_NVML_WITHOUT_POWER, FAKE_NVML_WITHOUT_FAN_SPEED.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/nvml_api.h"
#include "platform/testing/fake_nvml.h"

namespace api = brivane_platform::nvml;

namespace {

// Guards the script and the call log. note() and device_of() do not lock, so their callers must
// already hold it.
std::mutex mutex;
// Until a test configures it the device count is zero, so no index yields a handle.
FakeNvmlScript current{};
// One line for each noted call: init, count and the first handle give "init\ncount\nhandle 0\n".
// Name, PCI, utilization, memory, temperature, power and fan count queries are not noted.
std::string calls;

void note(const std::string& call) {
  calls += call;
  calls += '\n';
}

// Handles are the index plus one, which keeps null invalid: handle 3 means devices[2]. The limit
// of 8 applies even when the script's count is larger.
const FakeNvmlDevice* device_of(api::Device device) {
  const auto index = reinterpret_cast<std::uintptr_t>(device);
  if (index == 0 || index > current.count || index > 8) return nullptr;
  return &current.devices[index - 1];
}

constexpr api::Return kInvalidArgument = 2;

}  // namespace

extern "C" {

// Copies the struct under the lock, so script must not be null. Clearing the log makes each
// configuration start with no calls. C linkage and default visibility let a loader find these
// functions by their plain names.
__attribute__((visibility("default"))) void fake_nvml_configure(const FakeNvmlScript* script) {
  std::lock_guard lock(mutex);
  current = *script;
  calls.clear();
}

// The pointer leads into the log itself, so the text must be copied before the next noted call or
// configuration changes it.
__attribute__((visibility("default"))) const char* fake_nvml_calls() {
  std::lock_guard lock(mutex);
  return calls.c_str();
}

__attribute__((visibility("default"))) api::Return nvmlInit_v2() {
  std::lock_guard lock(mutex);
  // Noted before the result is chosen, so a scripted failure still appears in the log.
  note("init");
  return current.init_result;
}

__attribute__((visibility("default"))) api::Return nvmlShutdown() {
  std::lock_guard lock(mutex);
  // Only the log changes; handles given out earlier keep working until the script is replaced.
  note("shutdown");
  return api::kSuccess;
}

__attribute__((visibility("default"))) api::Return nvmlDeviceGetCount_v2(unsigned int* count) {
  std::lock_guard lock(mutex);
  note("count");
  // On a scripted failure the caller's count is left untouched.
  if (current.count_result != api::kSuccess) return current.count_result;
  *count = current.count;
  return api::kSuccess;
}

__attribute__((visibility("default"))) api::Return nvmlDeviceGetHandleByIndex_v2(unsigned int index,
                                                                                 api::Device* device) {
  std::lock_guard lock(mutex);
  note("handle " + std::to_string(index));
  // Refused lookups are already in the log. With a scripted count of 10, indexes 8 and 9 are
  // refused although the count call reports 10.
  if (index >= current.count || index >= 8) return kInvalidArgument;
  if (current.devices[index].handle_result != api::kSuccess) return current.devices[index].handle_result;
  // A made-up handle, never dereferenced, only handed back.
  *device = reinterpret_cast<api::Device>(static_cast<std::uintptr_t>(index + 1));  // NOLINT(performance-no-int-to-ptr)
  return api::kSuccess;
}

__attribute__((visibility("default"))) api::Return nvmlDeviceGetName(api::Device device, char* name,
                                                                     unsigned int length) {
  std::lock_guard lock(mutex);
  if (device_of(device) == nullptr) return kInvalidArgument;
  // snprintf cuts the name to fit with its terminating zero: a length of 5 gives "Fake".
  std::snprintf(name, length, "Fake GPU");
  return api::kSuccess;
}

__attribute__((visibility("default"))) api::Return nvmlDeviceGetPciInfo_v3(api::Device device, api::PciInfo* pci) {
  std::lock_guard lock(mutex);
  const FakeNvmlDevice* d = device_of(device);
  if (d == nullptr) return kInvalidArgument;
  if (d->pci_result != api::kSuccess) return d->pci_result;
  pci->domain = d->domain;
  pci->bus = d->bus;
  pci->device = d->device;
  // Domain 0, bus 1, device 0 gives "00000000:01:00.0"; the function digit is fixed at 0.
  std::snprintf(pci->bus_id, sizeof pci->bus_id, "%08x:%02x:%02x.0", d->domain, d->bus, d->device);
  return api::kSuccess;
}

__attribute__((visibility("default"))) api::Return nvmlDeviceGetUtilizationRates(api::Device device,
                                                                                 api::Utilization* utilization) {
  std::lock_guard lock(mutex);
  const FakeNvmlDevice* d = device_of(device);
  if (d == nullptr) return kInvalidArgument;
  utilization->gpu = d->utilization_gpu;
  utilization->memory = 0;
  return api::kSuccess;
}

__attribute__((visibility("default"))) api::Return nvmlDeviceGetMemoryInfo(api::Device device,
                                                                           api::MemoryInfo* memory) {
  std::lock_guard lock(mutex);
  const FakeNvmlDevice* d = device_of(device);
  if (d == nullptr) return kInvalidArgument;
  memory->total = d->memory_total;
  memory->used = d->memory_used;
  // Derived rather than scripted: total 8000 and used 3000 give 5000 free. The script must keep
  // used at or below total.
  memory->free = d->memory_total - d->memory_used;
  return api::kSuccess;
}

__attribute__((visibility("default"))) api::Return nvmlDeviceGetTemperature(api::Device device, int sensor,
                                                                            unsigned int* celsius) {
  std::lock_guard lock(mutex);
  const FakeNvmlDevice* d = device_of(device);
  // Only the GPU sensor is known; another one is refused before the scripted result is looked at.
  if (d == nullptr || sensor != api::kTemperatureGpu) return kInvalidArgument;
  if (d->temperature_result != api::kSuccess) return d->temperature_result;
  *celsius = d->celsius;
  return api::kSuccess;
}

#ifndef FAKE_NVML_WITHOUT_POWER
// Leaving out the export makes the symbol lookup itself fail, whereas power_result makes a call
// that was found fail.
__attribute__((visibility("default"))) api::Return nvmlDeviceGetPowerUsage(api::Device device,
                                                                           unsigned int* milliwatts) {
  std::lock_guard lock(mutex);
  const FakeNvmlDevice* d = device_of(device);
  if (d == nullptr) return kInvalidArgument;
  if (d->power_result != api::kSuccess) return d->power_result;
  *milliwatts = d->milliwatts;
  return api::kSuccess;
}
#endif

__attribute__((visibility("default"))) api::Return nvmlDeviceGetNumFans(api::Device device, unsigned int* count) {
  std::lock_guard lock(mutex);
  const FakeNvmlDevice* d = device_of(device);
  if (d == nullptr) return kInvalidArgument;
  // A device can refuse the fan count while its other readings still work, as each has its own
  // result.
  if (d->fans_result != api::kSuccess) return d->fans_result;
  *count = d->fans;
  return api::kSuccess;
}

#ifndef FAKE_NVML_WITHOUT_FAN_SPEED
__attribute__((visibility("default"))) api::Return nvmlDeviceGetFanSpeedRPM(api::Device device,
                                                                            api::FanSpeedInfo* speed) {
  std::lock_guard lock(mutex);
  const FakeNvmlDevice* d = device_of(device);
  // The caller must fill in version before the call. A mismatch is refused before the note, so the
  // log holds only well-formed requests.
  if (d == nullptr || speed->version != api::kFanSpeedInfoVersion) return kInvalidArgument;
  note("fan " + std::to_string(speed->fan));
  if (d->fan_speed_result != api::kSuccess) return d->fan_speed_result;
  // The fan number is added so that a test can tell the fans apart: with rpm 1200, fan 0 reads
  // 1200 and fan 1 reads 1201.
  speed->speed = d->rpm + speed->fan;
  return api::kSuccess;
}
#endif

}  // extern "C"
