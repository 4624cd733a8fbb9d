// For the HTTP client's tests: a runtime, the loopback stand-in and the captured log, with
// helpers that send and read on the runtime.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "core/log-file/src/capturing_logger.h"
#include "core/src/net/http_client.h"
#include "core/src/net/testing_support.h"

namespace brivane_core::net::testing {

class HttpClientFixture : public ::testing::Test {
 protected:
  // Sends on the runtime and waits for the outcome; the answer's body is read when asked.
  Result<HttpAnswer> send(const HttpClient& client, const Endpoint& endpoint,
                          std::optional<std::string> token = std::nullopt, bool resend = false) {
    // Each co_await stands alone in its statement: g++ 12 mishandles temporaries around
    // suspensions inside larger expressions (runtime/await_rule.h).
    return runtime.block_on([&]() -> boost::asio::awaitable<Result<HttpAnswer>> {
      if (resend) {
        auto answer = co_await client.send_with_resend(endpoint, token);
        co_return answer;
      }
      auto answer = co_await client.send(endpoint, token);
      co_return answer;
    }());
  }

  Result<std::string> body_of(HttpAnswer& answer) {
    return runtime.block_on([&]() -> boost::asio::awaitable<Result<std::string>> {
      auto body = co_await answer.read_body();
      co_return body;
    }());
  }

  // Whether the HTTP layer logged a line that matches `pattern`, where "#" stands for one
  // or more digits and "*" for any text.
  bool logged(brivane_log::Level level, std::string_view pattern) const {
    for (const auto& record : logs->records()) {
      if (record.level == level && record.target == "brivane_core::net::http" && matches(record.message, pattern)) {
        return true;
      }
    }
    return false;
  }

  static bool matches(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return text.empty();
    if (pattern[0] == '*') {
      for (std::size_t skip = 0; skip <= text.size(); ++skip) {
        if (matches(text.substr(skip), pattern.substr(1))) return true;
      }
      return false;
    }
    if (pattern[0] == '#') {
      std::size_t digits = 0;
      while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
      for (std::size_t n = digits; n >= 1; --n) {
        if (matches(text.substr(n), pattern.substr(1))) return true;
      }
      return false;
    }
    return !text.empty() && text[0] == pattern[0] && matches(text.substr(1), pattern.substr(1));
  }

  brivane_log::ScopedLogCapture logs;
  runtime::Runtime runtime{{.worker_threads = 2}};
  brivane_standin::StandIn standin;
};

}  // namespace brivane_core::net::testing
