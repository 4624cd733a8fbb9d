/*
 * Reads the whole standard input, has the core record it, and writes the text that comes back to
 * the standard output. run_claude_status_line drives the steps; reading and recording return their
 * failure as text, so the messages and the exit code are chosen in one place. The logger is
 * installed during the recording step, once the application's folders are known, so a failed read
 * is reported on the standard error alone.
 */
#include "apps/companion/src/shell/status_line_run.h"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "apps/companion/src/shell/app_dirs.h"
#include "apps/companion/src/shell/app_logger.h"
#include "apps/companion/src/shell/core_config.h"
#include "apps/companion/src/shell/environment.h"
#include "core/log-file/src/log.h"
#include "core/src/companion/claude_code/status_line_recorder.h"
#include "core/src/encoding/utf8.h"
#include "core/src/runtime/runtime.h"
#include "platform/os_error.h"
#include "platform/standard_streams.h"

namespace brivane_companion {

namespace {

constexpr std::string_view kTarget = "brivane_companion::app";

// Steps from character to character by the decoded length, so a three-byte character moves the
// position by three. Empty text passes.
bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto character = brivane_core::encoding::decode_utf8(text, at);
    if (!character.valid) return false;
    at += character.length;
  }
  return true;
}

std::expected<std::string, std::string> read_input() {
  auto input = brivane_platform::read_standard_input(kStatusLineInputLimit);
  // Input beyond kStatusLineInputLimit also ends up here, as an operating system error, and is not
  // cut to fit.
  if (!input) return std::unexpected(brivane_platform::os_error_text(input.error()));
  if (!is_utf8(*input)) return std::unexpected(std::string("the input is not UTF-8 text"));
  return std::move(*input);
}

void write_output(std::string_view text) {
  if (const auto error = brivane_platform::write_standard_output(text)) {
    // Claude Code may have stopped reading; that changes nothing for the run's outcome.
    brivane_log::debug(kTarget, "Companion: the status line's output was not taken: {}",
                       brivane_platform::os_error_text(error));
  }
}

// Everything between the input and the output; the output text, or the failure's text.
std::expected<std::string, std::string> record(const std::string& input, bool pass_on) {
  // The folders come first because the logger and the environment are both given them. Installing
  // the logger before loading the environment lets a bad saved environment reach the log file.
  auto dirs = app_dirs();
  if (!dirs) return std::unexpected(dirs.error());
  install_logger(*dirs);
  auto environment = Environment::load(*dirs);
  if (!environment) return std::unexpected(environment.error());
  // Only the check matters here: the configuration itself is dropped, but an error in it stops the
  // run before anything is recorded.
  if (auto config = core_config(*dirs, environment->services); !config) return std::unexpected(config.error());

  // The recording is plain file work: it needs neither the state database nor the
  // services' clients, so none is opened and nothing reaches the network.
  std::optional<brivane_core::runtime::Runtime> runtime;
  // A failure to start the runtime arrives as an exception and is turned into the same error text
  // as the other failures.
  try {
    runtime.emplace(brivane_core::runtime::Runtime::Options{.worker_threads = 1, .blocking_threads = 1});
  } catch (const std::exception& error) {
    return std::unexpected(fmt::format("the core's runtime cannot start: {}", error.what()));
  }
  // get() blocks this thread until the coroutine has finished on the runtime's worker. The
  // coroutine takes the text by reference, so that wait is also what keeps `input` alive for it.
  auto output = boost::asio::co_spawn(
                    runtime->executor(),
                    [](const std::string& text, bool on) -> boost::asio::awaitable<std::string> {
                      co_return brivane_core::companion::claude_code::record_status_line_input(text, on);
                    }(input, pass_on),
                    boost::asio::use_future)
                    .get();
  runtime->shutdown();
  return output;
}

}  // namespace

int run_claude_status_line(bool pass_on) {
  auto input = read_input();
  if (!input) {
    brivane_platform::write_standard_error(
        fmt::format("BRIVANE Companion: Claude Code's status line input cannot be read: {}\n", input.error()));
    return 1;
  }
  auto output = record(*input, pass_on);
  if (output) {
    write_output(*output);
    // Flushed after write_output so that the debug line about an output not taken is included.
    if (auto* logger = brivane_log::logger().get()) logger->flush();
    return 0;
  }
  // The status line behind the pipe keeps working on the input as it came.
  if (pass_on) write_output(*input);
  brivane_platform::write_standard_error(
      fmt::format("BRIVANE Companion: Claude Code's status was not recorded: {}\n", output.error()));
  brivane_log::error(kTarget, "Companion: Claude Code's status was not recorded: {}", output.error());
  // Recording can fail before the logger is installed, for example when the folders cannot be
  // found, hence the null test.
  if (auto* logger = brivane_log::logger().get()) logger->flush();
  return 1;
}

}  // namespace brivane_companion
