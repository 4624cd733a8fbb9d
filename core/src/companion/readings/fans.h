// The fans reading: the board's fans as the sensors helper reads them, then the graphics
// processors' fans.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <vector>

#include "core/src/companion/readings/helper_reply.h"
#include "core/src/companion/readings/records.h"
#include "core/src/sensors/sensors_client.h"

namespace brivane_core::companion::readings {

// Where the graphics processors' fans are read: NVIDIA's management library, which the
// session loads once for its fans (see the graphics readings).
class GpuFanSource {
 public:
  virtual ~GpuFanSource() = default;
  // The speed of every fan of every graphics processor, in device order and fan order
  // within a device; none for a fan that gives no speed. Never fails.
  virtual std::vector<std::optional<double>> fan_speeds() = 0;
};

// Asks "fans" within the question limit. A reply without a value is given unchanged and
// the graphics fans are not read. Otherwise the board's fans in the helper's order ("cpu",
// "case"), then one "gpu" fan per speed of `gpu_fans` (none: the session has no source);
// an empty list is Unsupported. The speeds are not rounded here. `client` and `gpu_fans`
// must outlive the operation.
boost::asio::awaitable<HelperReply<std::vector<Fans>>> sample_fans(const sensors::SensorsClient& client,
                                                                   GpuFanSource* gpu_fans);

}  // namespace brivane_core::companion::readings
