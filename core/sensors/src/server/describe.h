// The short text of an answer for the debug log ("Sensors: answering {}").
#pragma once

#include <string>

#include "core/src/sensors/answer.h"

namespace brivane_sensors::server {

std::string describe(const brivane_core::sensors::Answer& answer);

}  // namespace brivane_sensors::server
