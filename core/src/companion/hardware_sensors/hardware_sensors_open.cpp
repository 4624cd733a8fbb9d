/*
 * Turns a helper path into a stream of page states. Both early answers are streams of a single
 * item made before the registry is touched, so they use up no page id.
 */
#include "core/log-file/src/log.h"
#include "core/src/companion/hardware_sensors/hardware_sensors.h"
#include "core/src/companion/hardware_sensors/helper_path.h"

namespace brivane_core::companion {

namespace {

constexpr std::string_view kOpenTarget = "brivane_core::companion";

}  // namespace

OpeningStream<HardwareSensors> open_hardware_sensors(PageRegistry<HardwareSensors>& registry, std::string helper,
                                                     HardwareSensorsSystem system) {
  // Tested before the name check, so a system without a helper gets a status and not an error.
  if (helper.empty()) {
    brivane_log::debug(kOpenTarget, "Hardware sensors: nothing to turn on this system (helper given: {})", false);
    return OpeningStream<HardwareSensors>::single(
        HardwareSensorsStatus{0, HardwareSensorsState::Unsupported, HardwareSensorsTurn::None});
  }
  if (!names_sensors_helper(helper)) {
    return OpeningStream<HardwareSensors>::single(
        fail(CoreError::invalid_request("the path given is not the sensors helper's")));
  }
  auto [page, stream] = registry.open(std::move(helper), std::move(system));
  // A new page is in Checking, which allows no turn, so without the recheck's first look it could
  // not be switched.
  page->watch();
  return OpeningStream<HardwareSensors>(std::move(stream));
}

}  // namespace brivane_core::companion
