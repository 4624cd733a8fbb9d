// SensorsClient: puts one question to the sensors helper over its pipe and reads its one
// answer. Every question opens its own connection, checks that the helper's end belongs to
// the expected owner before writing anything, writes the request line, and reads until the
// helper ends the connection, keeping at most kMaxAnswerBytes.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "core/src/runtime/clock.h"
#include "core/src/sensors/answer.h"
#include "platform/sensors_pipe.h"

namespace brivane_core::sensors {

// Every caller bounds a question by this.
inline constexpr std::chrono::seconds kQuestionLimit{3};
// A busy pipe is tried again after this, with no count of its own.
inline constexpr std::chrono::milliseconds kBusyRetry{50};
// The most of an answer that is ever read; a longer answer does not decode.
inline constexpr std::size_t kMaxAnswerBytes = 16384;

class SensorsClientError {
 public:
  enum class Kind : std::uint8_t { NotRunning, TimedOut, Failed, ForeignPipe };

  static SensorsClientError not_running() { return SensorsClientError(Kind::NotRunning, {}); }
  static SensorsClientError timed_out() { return SensorsClientError(Kind::TimedOut, {}); }
  static SensorsClientError failed(std::string detail) { return SensorsClientError(Kind::Failed, std::move(detail)); }
  static SensorsClientError foreign_pipe() { return SensorsClientError(Kind::ForeignPipe, {}); }

  Kind kind() const { return kind_; }
  // The inner text of Failed; empty for the others.
  const std::string& detail() const { return detail_; }
  // "the sensors helper is not running", "the sensors helper did not answer in time",
  // "the sensors helper's pipe failed: {}", "the sensors helper's pipe belongs to another program".
  std::string text() const;

  friend bool operator==(const SensorsClientError&, const SensorsClientError&) = default;

 private:
  SensorsClientError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// The result of one exchange.
using AskResult = std::expected<Answer, SensorsClientError>;

class SensorsClient {
 public:
  SensorsClient(std::shared_ptr<brivane_platform::SensorsPipe> pipe, std::shared_ptr<runtime::Clock> clock);

  // One exchange with no limit of its own; `request` has no line end. The client must
  // outlive the returned operation.
  boost::asio::awaitable<AskResult> ask(std::string request) const;

  // The same within kQuestionLimit of the call: when it passes, the exchange is abandoned
  // wherever it stands (its connection closed) and the result is TimedOut.
  boost::asio::awaitable<AskResult> ask_with_limit(std::string request) const;

 private:
  std::shared_ptr<brivane_platform::SensorsPipe> pipe_;
  std::shared_ptr<runtime::Clock> clock_;
};

// The helper's own client: its root-owned socket and the system clock.
std::shared_ptr<SensorsClient> system_sensors_client();

}  // namespace brivane_core::sensors
