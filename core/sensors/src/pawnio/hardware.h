// The hardware the readers reach: this computer's, unless a test (or a test build of the
// helper) put a simulated machine in its place before the first question.
#pragma once

#include "platform/hardware_access.h"

namespace brivane_sensors {

using Hardware = brivane_platform::HardwareAccess;

// The process's hardware; this computer's until replaced.
const Hardware& current_hardware();

// Replaces the process's hardware. Only before any reader runs: readers keep what they took.
void use_hardware(Hardware hardware);

}  // namespace brivane_sensors
