// The transport of a connected device, as the device connection manager sees it: a channel
// of requests. The one request sent here is the unsubscribe request.
#pragma once

#include <expected>
#include <string>

#include "core/src/runtime/channel.h"
#include "core/src/runtime/oneshot.h"

namespace brivane_core::mqtt {

// Success, or the transport's error text.
using UnsubscribeReply = std::expected<void, std::string>;

struct UnsubscribeRequest {
  std::string topic;
  runtime::OneShotSender<UnsubscribeReply> reply;
};

class Transport {
 public:
  explicit Transport(runtime::ChannelSender<UnsubscribeRequest> requests) : requests_(std::move(requests)) {}

  // False when the transport has stopped taking requests (the request is dropped).
  bool send(UnsubscribeRequest request) const { return requests_.send(std::move(request)); }

 private:
  runtime::ChannelSender<UnsubscribeRequest> requests_;
};

}  // namespace brivane_core::mqtt
