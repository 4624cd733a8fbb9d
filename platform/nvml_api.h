// The NVIDIA Management Library's calling interface, as far as this system uses it: the
// export names, the function types, and the records they fill. The library itself is
// loaded at run time (platform/shared_library.h) and may be absent.
#pragma once

#include <cstdint>

namespace brivane_platform::nvml {

// The library's file on this system.
inline constexpr const char* kLibraryFile = "libnvidia-ml.so.1";

// nvmlReturn_t: 0 is success.
using Return = int;
inline constexpr Return kSuccess = 0;

// nvmlDevice_t: an opaque handle.
struct DeviceRecord;
using Device = DeviceRecord*;

// nvmlPciInfo_t of the v3 calls: 68 bytes.
struct PciInfo {
  char bus_id_legacy[16];
  unsigned int domain;
  unsigned int bus;
  unsigned int device;
  unsigned int pci_device_id;
  unsigned int pci_sub_system_id;
  char bus_id[32];
};
static_assert(sizeof(PciInfo) == 68);

struct Utilization {
  unsigned int gpu;  // percent of the last sample period
  unsigned int memory;
};

struct MemoryInfo {
  unsigned long long total;  // bytes
  unsigned long long free;
  unsigned long long used;
};

// nvmlFanSpeedInfo_t, versioned by its size.
struct FanSpeedInfo {
  unsigned int version;
  unsigned int fan;
  unsigned int speed;  // revolutions per minute
};
inline constexpr unsigned int kFanSpeedInfoVersion = 0x100000C;

// The sensor of nvmlDeviceGetTemperature: the graphics processor's die.
inline constexpr int kTemperatureGpu = 0;

using InitFn = Return (*)();
using ShutdownFn = Return (*)();
using DeviceGetCountFn = Return (*)(unsigned int* count);
using DeviceGetHandleByIndexFn = Return (*)(unsigned int index, Device* device);
using DeviceGetNameFn = Return (*)(Device device, char* name, unsigned int length);
using DeviceGetPciInfoFn = Return (*)(Device device, PciInfo* pci);
using DeviceGetUtilizationRatesFn = Return (*)(Device device, Utilization* utilization);
using DeviceGetMemoryInfoFn = Return (*)(Device device, MemoryInfo* memory);
using DeviceGetTemperatureFn = Return (*)(Device device, int sensor, unsigned int* celsius);
using DeviceGetPowerUsageFn = Return (*)(Device device, unsigned int* milliwatts);
using DeviceGetNumFansFn = Return (*)(Device device, unsigned int* count);
using DeviceGetFanSpeedRpmFn = Return (*)(Device device, FanSpeedInfo* speed);

}  // namespace brivane_platform::nvml
