// The companion link's loop: from the hello to the link's end it announces what this
// computer can give, follows the service's demands, samples each demanded reading when it
// falls due and sends the due readings together, re-checks availability every 10 s and
// keeps the link alive with a text ping every 30 s. Log target
// "brivane_core::companion::link"; every line begins "Companion {computer id}: ".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/companion/companion_run.h"
#include "core/src/companion/link_messages.h"
#include "core/src/companion/reading_schedule.h"
#include "core/src/companion/readings/reading_sources.h"
#include "core/src/error/core_error.h"
#include "core/src/json/value.h"
#include "core/src/net/websocket.h"
#include "core/src/runtime/clock.h"

namespace brivane_core::companion {

inline constexpr std::string_view kLinkTarget = "brivane_core::companion::link";

inline constexpr std::chrono::seconds kPingEvery{30};
inline constexpr std::chrono::seconds kPongWithin{10};
inline constexpr std::chrono::seconds kAvailabilityEvery{10};
// A send-on-change reading equal to the last one sent is sent again only after this.
inline constexpr std::chrono::seconds kResendUnchangedAfter{60};

// How a link ended.
struct LinkEnd {
  enum class Kind { Broke, ComputerRemoved, CompanionReplaced, CompanionOutdated };
  Kind kind = Kind::Broke;
  CoreError error;        // Broke: a Transport error
  bool demanded = false;  // Broke: a demand had arrived on this link
  bool operator==(const LinkEnd&) const = default;
};

// What one link borrows for its lifetime.
struct LinkInputs {
  std::string computer_id;
  std::string app_version;
  readings::ReadingSources& sources;
  CompanionRun& page;
  runtime::Clock& clock;
};

// The availability object of the hello and availability messages: each kind's word, in the
// order given.
json::Value availability_map(const readings::ReadingSources& sources, const std::vector<ReadingKind>& kinds);

// The demand's entries that this computer follows, in their order: unknown ids are warned
// about and left out, kinds that cannot be given are logged and left out.
std::vector<FollowedReading> filter_demand(std::string_view computer_id, const std::vector<DemandEntry>& entries,
                                           const readings::ReadingSources& sources);

// "cpu.load every 1000 ms, memory every 1000 ms"; "nothing" for none.
std::string demand_text(const std::vector<FollowedReading>& followed);

// The followed readings as the Linked state shows them.
std::vector<ShownReading> followed_readings(const std::vector<FollowedReading>& followed);

// Whether the send-on-change kinds' value need not be sent: the last value sent is equal and
// was sent less than 60 whole seconds before `now`.
struct LastSentValue {
  json::Value value;
  Instant at;
};
bool same_reading_value(const std::optional<LastSentValue>& last, const json::Value& value, Instant now);

// Battery, uptime, what plays, the three presence kinds and the two AI usage kinds.
bool is_send_on_change(ReadingKind kind);

// Logs the close and maps the service's close code (none: no code, or the stream's end).
LinkEnd close_code_end(std::string_view computer_id, std::optional<std::uint16_t> code, bool demanded);

class Link {
 public:
  // Serves one open link until it ends. Never ends on its own while the link is healthy;
  // the session stops it by being dropped.
  static boost::asio::awaitable<LinkEnd> run(net::WebSocket& connection, LinkInputs inputs);

  // One text message; a failure is logged and given as Broke(Transport Other).
  static boost::asio::awaitable<std::optional<LinkEnd>> send(net::WebSocket& connection, std::string_view computer_id,
                                                             std::string text, bool demanded);
};

}  // namespace brivane_core::companion
