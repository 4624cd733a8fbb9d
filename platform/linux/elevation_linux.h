// The Linux elevation, with the pkexec program to go through given, for tests that stand a
// script in for it.
#pragma once

#include <memory>
#include <string>

#include "platform/elevation.h"

namespace brivane_platform::linux_backend {

// Runs every program through `pkexec` (an absolute path), whatever the caller's user.
std::shared_ptr<Elevation> pkexec_elevation(std::string pkexec);

}  // namespace brivane_platform::linux_backend
