// Test support for code that talks to the loopback stand-in: clients that trust its test
// authority, and starting a task without blocking the test's thread on it.
#pragma once

#include <boost/asio/co_spawn.hpp>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <thread>

#include "core/src/net/http_client.h"
#include "core/src/runtime/runtime.h"
#include "tools/standin/standin.h"

namespace brivane_core::net::testing {

inline constexpr const char* kUserAgent = "BRIVANE/0.1.0 (Companion; linux; x86_64)";

inline HttpClient client_for(const brivane_standin::StandIn& standin, std::shared_ptr<runtime::Clock> clock = nullptr,
                             brivane_standin::Service service = brivane_standin::Service::Mothership,
                             bool follow_redirects = true) {
  HttpClientOptions options{std::move(clock), standin.ca_pem()};
  auto client = follow_redirects
                    ? HttpClient::create(standin.url(service), kUserAgent, std::move(options))
                    : HttpClient::create_without_redirects(standin.url(service), kUserAgent, std::move(options));
  if (!client) std::terminate();
  return std::move(*client);
}

// Runs `task` on the runtime; the future gets its result when it ends.
template <typename T>
std::future<T> start(runtime::Runtime& runtime, boost::asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  boost::asio::co_spawn(runtime.executor(), std::move(task), [promise](std::exception_ptr error, T value) {
    if (error) {
      promise->set_exception(error);
    } else {
      promise->set_value(std::move(value));
    }
  });
  return future;
}

// Looks at `condition` every millisecond of real time until it holds; false after `limit`.
// For states that settle on other threads (a sleeper that leaves a manual clock once its
// task has been aborted), never for waiting out a timer of the system.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace brivane_core::net::testing
