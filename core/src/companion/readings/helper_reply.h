// HelperReply: what one sensors-helper question gives the readings. The reply functions
// turn the result of one exchange into it, so that the readings never see a raw pipe error:
// a helper that is not there needs setting up, one that cannot read this computer is
// unsupported, and anything else that went wrong is a failure the next question may not
// have.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/src/companion/readings/records.h"
#include "core/src/sensors/answer.h"
#include "core/src/sensors/sensors_client.h"

namespace brivane_core::companion::readings {

template <typename T>
class HelperReply {
 public:
  enum class Kind : std::uint8_t {
    Value,
    NothingYet,   // only for frame rates: no frames of that process right now
    NeedsSetup,   // the sensors need installing or repairing first
    Unsupported,  // this computer cannot give it
    Failed,       // this attempt failed; the next may succeed
  };

  // An empty failure; only so that asynchronous results can hold a reply.
  HelperReply() : kind_(Kind::Failed) {}

  static HelperReply value(T value) { return HelperReply(Kind::Value, std::move(value), {}); }
  static HelperReply nothing_yet() { return HelperReply(Kind::NothingYet, std::nullopt, {}); }
  static HelperReply needs_setup(std::string text) {
    return HelperReply(Kind::NeedsSetup, std::nullopt, std::move(text));
  }
  static HelperReply unsupported(std::string text) {
    return HelperReply(Kind::Unsupported, std::nullopt, std::move(text));
  }
  static HelperReply failed(std::string text) { return HelperReply(Kind::Failed, std::nullopt, std::move(text)); }

  Kind kind() const { return kind_; }
  bool has_value() const { return kind_ == Kind::Value; }
  const T& operator*() const& { return *value_; }
  T& operator*() & { return *value_; }
  const T* operator->() const { return &*value_; }
  // The text of NeedsSetup, Unsupported and Failed.
  const std::string& text() const { return text_; }

  // The same reply for another value type; only for a reply without a value.
  template <typename U>
  HelperReply<U> without_value() const {
    switch (kind_) {
      case Kind::NothingYet: return HelperReply<U>::nothing_yet();
      case Kind::NeedsSetup: return HelperReply<U>::needs_setup(text_);
      case Kind::Unsupported: return HelperReply<U>::unsupported(text_);
      default: return HelperReply<U>::failed(text_);
    }
  }

  friend bool operator==(const HelperReply&, const HelperReply&) = default;

 private:
  HelperReply(Kind kind, std::optional<T> value, std::string text)
      : kind_(kind), value_(std::move(value)), text_(std::move(text)) {}

  Kind kind_;
  std::optional<T> value_;
  std::string text_;
};

// "frames" answered counting: frame rates can be counted here.
struct FramesCountable {
  friend bool operator==(const FramesCountable&, const FramesCountable&) = default;
};

// The text of each setup need: "the sensors helper finds no PawnIO driver", ...
std::string setup_need_text(sensors::SetupNeed need);

// One per question; each takes the result of one exchange with its limit.
HelperReply<sensors::Temperature> temperature_reply(const sensors::AskResult& result);  // "cpu.temp"
HelperReply<sensors::Energy> energy_reply(const sensors::AskResult& result);            // "cpu.energy"
// "fans": no_fan_chip gives an empty list.
HelperReply<std::vector<sensors::BoardFan>> fans_reply(const sensors::AskResult& result);
HelperReply<FramesCountable> counting_reply(const sensors::AskResult& result);  // "frames"
// "game.fps {pid}": the frame rates as the helper gives them, under the foreground
// program's `app`; no_frames gives NothingYet.
HelperReply<GameFps> frames_reply(const sensors::AskResult& result, std::string app);

}  // namespace brivane_core::companion::readings
