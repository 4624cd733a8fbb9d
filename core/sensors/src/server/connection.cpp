/*
 * Carries one client from connection to answer in a coroutine. handle_connection asks
 * peer_admitted first, races read_request against the time limit, hands the request to the
 * blocking pool as an AnswerWork and writes the answer back as one line of JSON. A peer that is
 * not admitted, a failed read or a timeout ends the connection without a reply, while an overlong
 * request still gets a Refused answer.
 */
#include "core/sensors/src/server/connection.h"

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "core/log-file/src/log.h"
#include "core/sensors/src/server/describe.h"
#include "core/sensors/src/server/request_line.h"
#include "core/sensors/src/server/serve_pipe.h"
#include "core/src/runtime/time_limit.h"
#include "core/src/sensors/answer_json.h"

namespace brivane_sensors::server {

namespace asio = boost::asio;
namespace sensors = brivane_core::sensors;
using brivane_platform::PipeServerConnection;

namespace {

// What reading the request gave: the line, a refusal without reading further, or a failure
// already logged.
struct Refuse {};
struct Failed {};
// A struct, not the variant itself: the time limit's race would flatten a variant.
struct RequestOutcome {
  std::variant<std::string, Refuse, Failed> value;
};

asio::awaitable<RequestOutcome> read_request(PipeServerConnection& connection) {
  RequestLineReader reader;
  std::array<char, 8192> buffer{};
  for (;;) {
    auto got = co_await connection.read_some(buffer);
    if (!got) {
      brivane_log::info(kLogTarget, "Sensors: a request did not read: {}", got.error().text);
      co_return RequestOutcome{Failed{}};
    }
    // Zero bytes mean the client ended its side, so what is held becomes the request. finish()
    // never gives LineIncomplete, so the loop ends there at the latest.
    LineProgress progress = *got == 0 ? reader.finish() : reader.add(std::string_view(buffer.data(), *got));
    if (auto* line = std::get_if<LineComplete>(&progress)) co_return RequestOutcome{std::move(line->line)};
    if (std::holds_alternative<LineTooLong>(progress)) {
      brivane_log::info(kLogTarget, "Sensors: a request longer than {} bytes was refused", kMaxRequestBytes);
      co_return RequestOutcome{Refuse{}};
    }
    if (std::holds_alternative<LineNotText>(progress)) {
      brivane_log::info(kLogTarget, "Sensors: a request did not read: {}", "stream did not contain valid UTF-8");
      co_return RequestOutcome{Failed{}};
    }
  }
}

// The work handed to the blocking pool.
struct AnswerWork {
  // Shared ownership keeps the state alive while the pool holds the work, and the request is an
  // owned string for the same reason.
  std::shared_ptr<ServerState> state;
  std::string request;
  sensors::Answer operator()() const { return answer_request(*state, request); }
};

// A peer whose user cannot be found out is turned away just like one without a local session; the
// log tells the two apart.
bool peer_admitted(PipeServerConnection& connection) {
  auto peer = connection.peer();
  if (!peer) {
    brivane_log::info(kLogTarget, "Sensors: a connection was refused: its peer is unknown: {}", peer.error().text);
    return false;
  }
  if (brivane_platform::is_interactive_user(peer->uid)) return true;
  brivane_log::info(kLogTarget, "Sensors: a connection of user {} was refused: it has no local session", peer->uid);
  return false;
}

}  // namespace

asio::awaitable<void> handle_connection(std::unique_ptr<PipeServerConnection> connection,
                                        std::shared_ptr<ServerState> state, brivane_core::runtime::Runtime& runtime,
                                        std::shared_ptr<brivane_core::runtime::Clock> clock) {
  if (!peer_admitted(*connection)) co_return;

  // The limit covers the reading alone, not computing or writing the answer. read_request borrows
  // the connection, which this coroutine owns beyond the wait.
  auto outcome = co_await brivane_core::runtime::with_time_limit(*clock, kRequestLimit, read_request(*connection));
  if (!outcome) {
    brivane_log::info(kLogTarget, "Sensors: a connection sent no request in time");
    co_return;
  }
  if (std::holds_alternative<Failed>(outcome->value)) co_return;

  // A Refuse outcome keeps this value and goes straight to the writing below, without using the
  // pool.
  sensors::Answer answer = sensors::Refused{};
  if (auto* line = std::get_if<std::string>(&outcome->value)) {
    // trim_request gives a view into the outcome's line, so the text is copied before it goes to
    // another thread.
    std::string request(trim_request(*line));
    // A named work item: g++ 12 mishandles a temporary inside a co_await expression.
    AnswerWork work{state, std::move(request)};
    auto computed = co_await runtime.try_run_blocking(std::move(work));
    if (!computed) {
      brivane_log::error(kLogTarget, "Sensors: reading failed: {}", "the blocking pool is shutting down");
      co_return;
    }
    answer = std::move(*computed);
  }

  brivane_log::debug(kLogTarget, "Sensors: answering {}", describe(answer));
  std::string bytes = sensors::answer_to_json(answer);
  // The line feed ends the answer for a client that reads by line.
  bytes.push_back('\n');
  auto written = co_await connection->write_all(std::move(bytes));
  if (!written) brivane_log::info(kLogTarget, "Sensors: the answer was not delivered: {}", written.error().text);
  // This is reached after a failed write too. The connection object itself is released when the
  // coroutine ends.
  connection->close_write();
}

}  // namespace brivane_sensors::server
