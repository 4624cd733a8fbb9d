/*
 * Serves one companion link in a single coroutine. After the hello, each turn races an incoming
 * message against the next reading, availability and ping times, and runs the handler of the
 * winner. A handler returns a Step: none continues the loop, a LinkEnd finishes it. A demand is
 * kept as received, filtered by what is available and handed to the schedule, which then says
 * which readings are due; a change of availability filters the kept demand again. Handlers run one
 * after another, so the state they share needs no lock.
 */
#include "core/src/companion/link.h"

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/system/system_error.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/log-file/src/log.h"
#include "core/src/json/writer.h"

namespace brivane_core::companion {

namespace asio = boost::asio;
using readings::Availability;
using readings::SampleResult;

namespace {

std::vector<ReadingKind> all_kinds() {
  const auto& all = ReadingKind::all();
  return std::vector<ReadingKind>(all.begin(), all.end());
}

// A sleep of the loop's race that ended without its deadline: the whole loop is being
// cancelled.
[[noreturn]] void throw_cancelled() { throw boost::system::system_error(asio::error::operation_aborted); }

// A clock set before 1970 gives 0, so the message time is not negative.
std::int64_t wall_ms(const runtime::Clock& clock) { return std::max<std::int64_t>(clock.unix_ms(), 0); }

// ["cpu.load", "memory"]
std::string quoted_ids(const json::Object& readings) {
  std::string text = "[";
  for (const auto& member : readings) {
    // A length above 1 means an id already follows the opening bracket, so a comma is due.
    if (text.size() > 1) text += ", ";
    text += fmt::format("\"{}\"", std::string_view(member.key()));
  }
  return text + "]";
}

// What one link keeps while it lives.
class LinkLoop {
 public:
  // Both references are borrowed; Link::run keeps the inputs in its own frame until the loop has
  // ended.
  LinkLoop(net::WebSocket& connection, LinkInputs& inputs) : connection_(connection), in_(inputs) {}

  asio::awaitable<LinkEnd> run();

 private:
  using Step = std::optional<LinkEnd>;  // none: the link goes on

  asio::awaitable<Step> on_event(net::WebSocketEvent event);
  asio::awaitable<Step> on_demand(Demand demand);
  asio::awaitable<Step> on_deadline();
  asio::awaitable<Step> on_availability_tick();
  asio::awaitable<Step> on_ping_tick();
  asio::awaitable<Step> send(std::string text) {
    return Link::send(connection_, in_.computer_id, std::move(text), demanded_);
  }
  void publish_followed(const std::vector<FollowedReading>& followed) {
    in_.page.publish_state(Linked{in_.computer_id, followed_readings(followed)});
  }

  net::WebSocket& connection_;
  LinkInputs& in_;
  ReadingSchedule schedule_;
  // Kept unfiltered, so that a kind that was unavailable when the demand came can be followed once
  // it becomes available.
  std::vector<DemandEntry> last_demand_;
  // Holds the send-on-change kinds' last values for the current demand; a new demand empties it.
  std::map<ReadingKind, LastSentValue> last_sent_;
  // Set while a ping waits for its pong, empty otherwise.
  std::optional<Instant> pong_deadline_;
  // Stays true from the first demand on, and is copied into the LinkEnd when the link breaks or
  // closes.
  bool demanded_ = false;
  Instant next_ping_;
  Instant next_availability_;
};

asio::awaitable<LinkEnd> LinkLoop::run() {
  using namespace asio::experimental::awaitable_operators;
  const std::string& id = in_.computer_id;
  // Refreshed before the map is built, so the hello does not announce stale availability.
  co_await in_.sources.refresh_availability();
  const json::Value availability = availability_map(in_.sources, all_kinds());
  if (auto end = co_await send(hello_message(in_.app_version, availability))) co_return std::move(*end);
  brivane_log::info(kLinkTarget, "Companion {}: linked; it can give {}", id, json::write_compact(availability));

  // Both timers count from after the hello was sent: the first availability check comes 10 s later
  // and the first ping 30 s later.
  const Instant start = in_.clock.now();
  next_ping_ = start + kPingEvery;
  next_availability_ = start + kAvailabilityEvery;
  for (;;) {
    // With nothing scheduled the deadline is the largest instant, which leaves the race to the
    // message and the two timers.
    const Instant deadline = schedule_.next_deadline().value_or(Instant::max());
    // The message is taken only once the race is decided: a wait that lost takes nothing.
    auto waiting = connection_.ready();
    auto outcome = co_await (std::move(waiting) || in_.clock.sleep_until_or_cancelled(deadline) ||
                             in_.clock.sleep_until_or_cancelled(next_availability_) ||
                             in_.clock.sleep_until_or_cancelled(next_ping_));
    Step step;
    switch (outcome.index()) {
      case 0: {
        // May give nothing although the wait has ended; step then stays empty and the loop starts
        // a new race.
        auto event = connection_.try_receive();
        if (event) step = co_await on_event(std::move(*event));
        break;
      }
      case 1:
        // False means the sleep was cancelled before its time. Going on would treat the
        // cancellation as a due deadline, so it is thrown out of the loop instead.
        if (!std::get<1>(outcome)) throw_cancelled();
        step = co_await on_deadline();
        break;
      case 2:
        if (!std::get<2>(outcome)) throw_cancelled();
        step = co_await on_availability_tick();
        break;
      default:
        if (!std::get<3>(outcome)) throw_cancelled();
        step = co_await on_ping_tick();
        break;
    }
    if (step) co_return std::move(*step);
  }
}

asio::awaitable<LinkLoop::Step> LinkLoop::on_event(net::WebSocketEvent event) {
  const std::string& id = in_.computer_id;
  switch (event.kind) {
    case net::WebSocketEvent::Kind::Text: {
      // Compared before parsing, because a pong is not JSON and would be logged as a message not
      // understood.
      if (event.data == kPong) {
        pong_deadline_.reset();
        co_return std::nullopt;
      }
      auto down = Down::parse(event.data);
      // A message that cannot be read is dropped and the link goes on with the demand it already
      // has.
      if (!down) {
        brivane_log::warn(kLinkTarget, "Companion {}: a message from the service was not understood: {}", id,
                          down.error().to_string());
        co_return std::nullopt;
      }
      // Demand is the variant's one alternative, so this get cannot pick the wrong type; a second
      // message kind would need a real choice here.
      auto step = co_await on_demand(std::get<Demand>(std::move(down->message)));
      co_return step;
    }
    case net::WebSocketEvent::Kind::Binary: co_return std::nullopt;
    case net::WebSocketEvent::Kind::Closed: co_return close_code_end(id, event.close_code, demanded_);
    case net::WebSocketEvent::Kind::Failed: break;
  }
  // Failed alone gets here, as the other kinds have returned; its data is logged as the reason.
  brivane_log::info(kLinkTarget, "Companion {}: the link broke: {}", id, event.data);
  co_return LinkEnd{LinkEnd::Kind::Broke, CoreError::transport(TransportReason::Other), demanded_};
}

// Takes a new demand in place of the old one. Clearing last_sent_ makes unchanged send-on-change
// readings go out again under the new demand. demanded_ is set before the send, so a link that
// breaks on the "applied" message already reports it. The page is told last, once that message has
// been sent.
asio::awaitable<LinkLoop::Step> LinkLoop::on_demand(Demand demand) {
  demanded_ = true;
  last_demand_ = std::move(demand.readings);
  last_sent_.clear();
  auto followed = filter_demand(in_.computer_id, last_demand_, in_.sources);
  brivane_log::info(kLinkTarget, "Companion {}: demand {}: {}", in_.computer_id, demand.revision,
                    demand_text(followed));
  schedule_.follow(followed, in_.clock.now());
  if (auto end = co_await send(applied_message(demand.revision))) co_return end;
  publish_followed(followed);
  co_return std::nullopt;
}

// Samples the due kinds one after another and sends their values in one message. A kind that fails
// or has nothing yet is logged and left out, without holding back the others.
asio::awaitable<LinkLoop::Step> LinkLoop::on_deadline() {
  const std::string& id = in_.computer_id;
  // One instant serves the whole batch: it selects the due kinds and is also the time stored with
  // each value in last_sent_.
  const Instant now = in_.clock.now();
  const auto due = schedule_.take_due(now);
  json::Value readings(json::Object{});
  auto& object = readings.as_object();
  for (ReadingKind kind : due) {
    auto sampling = in_.sources.sample(kind);
    SampleResult result = co_await std::move(sampling);
    switch (result.kind()) {
      case SampleResult::Kind::Error:
        brivane_log::warn(kLinkTarget, "Companion {}: {} was not read: {}", id, kind.id(), result.error_text());
        continue;
      case SampleResult::Kind::NothingYet:
        brivane_log::debug(kLinkTarget, "Companion {}: {} has nothing to give yet", id, kind.id());
        continue;
      case SampleResult::Kind::Value: break;
    }
    if (is_send_on_change(kind)) {
      auto last = last_sent_.find(kind);
      std::optional<LastSentValue> previous;
      if (last != last_sent_.end()) previous = last->second;
      if (same_reading_value(previous, result.value(), now)) continue;
      // Stored before the send. If the send fails the link ends, and this record goes with it.
      last_sent_.insert_or_assign(kind, LastSentValue{result.value(), now});
    }
    object[kind.id()] = result.value();
  }
  // Every due reading may have been left out or unchanged; then no message is sent.
  if (object.empty()) co_return std::nullopt;
  brivane_log::debug(kLinkTarget, "Companion {}: sending {}", id, quoted_ids(object));
  std::string text = readings_message(wall_ms(in_.clock), readings);
  // Measured now because the text is moved into the send.
  const std::size_t bytes = text.size();
  if (auto end = co_await send(std::move(text))) co_return end;
  // The clock is read again, since sampling and sending may have taken time since `now`.
  schedule_.readings_sent(in_.clock.now());
  brivane_log::trace(kLinkTarget, "Companion {}: sent {} bytes of readings", id, bytes);
  co_return std::nullopt;
}

asio::awaitable<LinkLoop::Step> LinkLoop::on_availability_tick() {
  const std::string& id = in_.computer_id;
  // Counted from now and not from the planned time, so a late check is not followed by a burst of
  // missed ones.
  next_availability_ = in_.clock.now() + kAvailabilityEvery;
  const bool changed = co_await in_.sources.refresh_availability();
  if (!changed) co_return std::nullopt;
  const json::Value availability = availability_map(in_.sources, all_kinds());
  if (auto end = co_await send(availability_message(availability))) co_return end;
  brivane_log::info(kLinkTarget, "Companion {}: it can now give {}", id, json::write_compact(availability));
  // Before the first demand the kept list is empty, so this follows nothing and publishes an empty
  // list. last_sent_ is left alone: unlike a new demand, a change of availability does not cause
  // unchanged values to be sent again.
  auto followed = filter_demand(id, last_demand_, in_.sources);
  brivane_log::info(kLinkTarget, "Companion {}: following the demand as {}", id, demand_text(followed));
  schedule_.follow(followed, in_.clock.now());
  publish_followed(followed);
  co_return std::nullopt;
}

// Sends a ping, and ends the link when an earlier one is overdue. The deadline is looked at on
// ping ticks: a ping sent at 30 s sets it to 40 s, and if no pong comes the link is ended at the
// 60 s tick.
asio::awaitable<LinkLoop::Step> LinkLoop::on_ping_tick() {
  const std::string& id = in_.computer_id;
  // Ticks missed while the loop was busy come back to back.
  next_ping_ += kPingEvery;
  const Instant now = in_.clock.now();
  if (pong_deadline_ && *pong_deadline_ <= now) {
    brivane_log::info(kLinkTarget, "Companion {}: the service did not answer a ping", id);
    co_return LinkEnd{LinkEnd::Kind::Broke, CoreError::transport(TransportReason::Timeout), demanded_};
  }
  if (auto end = co_await send(std::string(kPing))) co_return end;
  // An earlier deadline is kept. If the loop was busy until 95 s, the ticks of 30, 60 and 90 s run
  // together: the first sets 105 s, and the other two send pings without moving it.
  if (!pong_deadline_) pong_deadline_ = now + kPongWithin;
  co_return std::nullopt;
}

}  // namespace

json::Value availability_map(const readings::ReadingSources& sources, const std::vector<ReadingKind>& kinds) {
  json::Value map(json::Object{});
  auto& object = map.as_object();
  // Unavailable kinds are listed too, with their own word, and are not left out.
  for (ReadingKind kind : kinds) object[kind.id()] = readings::availability_word(sources.availability(kind));
  return map;
}

// Reads availability as it is at the call, so the result must be made again when availability
// changes. An id that is listed twice is followed twice, as entries are not merged.
std::vector<FollowedReading> filter_demand(std::string_view computer_id, const std::vector<DemandEntry>& entries,
                                           const readings::ReadingSources& sources) {
  std::vector<FollowedReading> followed;
  for (const auto& entry : entries) {
    auto kind = ReadingKind::parse(entry.id);
    if (!kind) {
      brivane_log::warn(kLinkTarget, "Companion {}: the service asks for {}, which this version does not know",
                        computer_id, entry.id);
      continue;
    }
    if (sources.availability(*kind) != Availability::Available) {
      brivane_log::info(kLinkTarget, "Companion {}: the service asks for {}, which this computer cannot give",
                        computer_id, kind->id());
      continue;
    }
    followed.push_back({*kind, std::chrono::milliseconds(entry.every_ms)});
  }
  return followed;
}

std::string demand_text(const std::vector<FollowedReading>& followed) {
  if (followed.empty()) return "nothing";
  std::string text;
  for (const auto& reading : followed) {
    if (!text.empty()) text += ", ";
    text += fmt::format("{} every {} ms", reading.kind.id(), reading.every.count());
  }
  return text;
}

std::vector<ShownReading> followed_readings(const std::vector<FollowedReading>& followed) {
  std::vector<ShownReading> shown;
  shown.reserve(followed.size());
  constexpr auto kMax = static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max());
  for (const auto& reading : followed) {
    // The count is wider than the 32-bit field, so it is limited before the cast: 5000000000 ms
    // would show as 4294967295 and not wrap round.
    const auto ms = std::clamp<std::int64_t>(reading.every.count(), 0, kMax);
    shown.push_back({std::string(reading.kind.id()), static_cast<std::uint32_t>(ms)});
  }
  return shown;
}

bool same_reading_value(const std::optional<LastSentValue>& last, const json::Value& value, Instant now) {
  if (!last || !(last->value == value)) return false;
  // The cast drops fractions: after 59.9 s the age is 59 and an equal value is held back, at 60 s
  // it is sent again.
  return std::chrono::duration_cast<std::chrono::seconds>(now - last->at) < kResendUnchangedAfter;
}

bool is_send_on_change(ReadingKind kind) {
  switch (kind.value()) {
    case ReadingKind::Battery:
    case ReadingKind::Uptime:
    case ReadingKind::MediaNowPlaying:
    case ReadingKind::PresenceMic:
    case ReadingKind::PresenceCamera:
    case ReadingKind::PresenceIdle:
    case ReadingKind::AiClaudeUsage:
    case ReadingKind::AiCodexUsage: return true;
    // A kind not listed above is sent each time it is due, even when its value has not changed.
    default: return false;
  }
}

LinkEnd close_code_end(std::string_view computer_id, std::optional<std::uint16_t> code, bool demanded) {
  const std::string shown = code ? fmt::format("Some({})", *code) : std::string("None");
  brivane_log::info(kLinkTarget, "Companion {}: the service closed the link ({})", computer_id, shown);
  // A missing code equals none of the three constants and so ends as Broke, like an unknown code.
  // The three known codes leave `error` at its default.
  if (code == kCloseCompanionOutdated) return LinkEnd{LinkEnd::Kind::CompanionOutdated, {}, demanded};
  if (code == kCloseComputerRemoved) return LinkEnd{LinkEnd::Kind::ComputerRemoved, {}, demanded};
  if (code == kCloseCompanionReplaced) return LinkEnd{LinkEnd::Kind::CompanionReplaced, {}, demanded};
  return LinkEnd{LinkEnd::Kind::Broke, CoreError::transport(TransportReason::Other), demanded};
}

// The inputs are taken by value so that they live in this coroutine's frame, where the loop refers
// to them. The connection is borrowed and must outlive the operation.
asio::awaitable<LinkEnd> Link::run(net::WebSocket& connection, LinkInputs inputs) {
  LinkLoop loop(connection, inputs);
  auto running = loop.run();
  LinkEnd end = co_await std::move(running);
  co_return end;
}

// An empty result means the text was sent. computer_id is a view that is read after the wait, so
// its text must stay alive until then.
asio::awaitable<std::optional<LinkEnd>> Link::send(net::WebSocket& connection, std::string_view computer_id,
                                                   std::string text, bool demanded) {
  auto sending = connection.send_text(std::move(text));
  auto sent = co_await std::move(sending);
  if (sent) co_return std::nullopt;
  brivane_log::info(kLinkTarget, "Companion {}: the link broke while sending: {}", computer_id, sent.error());
  co_return LinkEnd{LinkEnd::Kind::Broke, CoreError::transport(TransportReason::Other), demanded};
}

}  // namespace brivane_core::companion
