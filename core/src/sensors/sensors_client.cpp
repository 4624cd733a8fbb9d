#include "core/src/sensors/sensors_client.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <span>

#include "core/src/runtime/time_limit.h"
#include "core/src/sensors/answer_json.h"

namespace brivane_core::sensors {

namespace asio = boost::asio;
using brivane_platform::PipeOpenFailure;

std::string SensorsClientError::text() const {
  switch (kind_) {
    case Kind::NotRunning: return "the sensors helper is not running";
    case Kind::TimedOut: return "the sensors helper did not answer in time";
    case Kind::Failed: return fmt::format("the sensors helper's pipe failed: {}", detail_);
    case Kind::ForeignPipe: return "the sensors helper's pipe belongs to another program";
  }
  return "unknown";
}

SensorsClient::SensorsClient(std::shared_ptr<brivane_platform::SensorsPipe> pipe, std::shared_ptr<runtime::Clock> clock)
    : pipe_(std::move(pipe)), clock_(std::move(clock)) {}

namespace {

using OpenResult = std::expected<std::unique_ptr<brivane_platform::PipeConnection>, PipeOpenFailure>;

// What an attempt to connect that gave no connection ends the question with; none for a
// busy pipe, which is tried again.
std::optional<SensorsClientError> open_failure(const PipeOpenFailure& failure) {
  switch (failure.kind) {
    case PipeOpenFailure::Kind::Busy: return std::nullopt;
    case PipeOpenFailure::Kind::NotFound: return SensorsClientError::not_running();
    case PipeOpenFailure::Kind::Failed: return SensorsClientError::failed(failure.text);
  }
  return SensorsClientError::failed(failure.text);
}

// The exchange from the first attempt to connect on.
asio::awaitable<AskResult> exchange(brivane_platform::SensorsPipe& pipe, runtime::Clock& clock, std::string request,
                                    OpenResult opened) {
  using Error = std::unexpected<SensorsClientError>;
  std::unique_ptr<brivane_platform::PipeConnection> connection;
  for (;;) {
    if (opened) {
      connection = std::move(*opened);
      break;
    }
    if (auto failure = open_failure(opened.error())) co_return Error(std::move(*failure));
    co_await clock.sleep_for(kBusyRetry);
    opened = co_await pipe.open();
  }

  // Nothing is written to a pipe that fails this check.
  auto owner = connection->owner_is_expected();
  if (!owner) co_return Error(SensorsClientError::failed(owner.error()));
  if (!*owner) co_return Error(SensorsClientError::foreign_pipe());

  // Named before the co_await (runtime/await_rule.h): the line is a string made here.
  auto writing = connection->write_all(request + "\n");
  auto written = co_await std::move(writing);
  if (!written) co_return Error(SensorsClientError::failed(written.error()));

  // Only what the helper sends is ever looked at: the buffer needs no clearing.
  auto answer = std::make_unique_for_overwrite<char[]>(kMaxAnswerBytes);
  std::size_t filled = 0;
  while (filled < kMaxAnswerBytes) {
    auto got = co_await connection->read_some(std::span<char>(answer.get() + filled, kMaxAnswerBytes - filled));
    if (!got) co_return Error(SensorsClientError::failed(got.error()));
    if (*got == 0) break;
    filled += *got;
  }
  // Whatever follows the last byte kept stays unread; closing drops it.
  connection.reset();

  auto decoded = parse_sensors_answer(std::string_view(answer.get(), filled));
  if (!decoded) {
    co_return Error(SensorsClientError::failed(fmt::format("the answer does not read: {}", decoded.error())));
  }
  co_return std::move(*decoded);
}

}  // namespace

asio::awaitable<AskResult> SensorsClient::ask(std::string request) const {
  co_return co_await exchange(*pipe_, *clock_, std::move(request), co_await pipe_->open());
}

asio::awaitable<AskResult> SensorsClient::ask_with_limit(std::string request) const {
  const runtime::Clock::Instant deadline = clock_->now() + kQuestionLimit;
  // An attempt to connect never waits, so the first one needs no limit: a helper that is not
  // running (the usual answer where it is not installed) is known without setting one up.
  OpenResult opened = co_await pipe_->open();
  if (!opened) {
    if (auto failure = open_failure(opened.error())) co_return std::unexpected(std::move(*failure));
  }
  auto outcome = co_await runtime::with_time_limit(*clock_, deadline - clock_->now(),
                                                   exchange(*pipe_, *clock_, std::move(request), std::move(opened)));
  if (!outcome) co_return std::unexpected(SensorsClientError::timed_out());
  co_return std::move(*outcome);
}

std::shared_ptr<SensorsClient> system_sensors_client() {
  return std::make_shared<SensorsClient>(brivane_platform::system_sensors_pipe(), runtime::system_clock());
}

}  // namespace brivane_core::sensors
