// brivane-fake-browser: a "browser" for tests and local runs, named by $BROWSER. It opens a
// sign-in address of the stand-in with the HTTP layer and does what the page's script does
// without running it: it calls the app's loopback callback from the page's origin, or, when
// the address names no loopback port or the callback cannot be reached, "opens" the app's
// link by printing it.
//
//   BRIVANE_FAKE_BROWSER_CA=ca.pem brivane-fake-browser URL
//
// Output, one line: "callback {status}" after the callback was answered, or
// "link {brivane-companion://auth?...}". Exit code 0; 1 with a line on the standard error
// stream when the page cannot be read.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/net/detail/url.h"
#include "core/src/net/http_client.h"
#include "core/src/runtime/runtime.h"

namespace {

namespace asio = boost::asio;
using brivane_core::net::HttpClient;

int failed(std::string_view why) {
  fmt::print(stderr, "brivane-fake-browser: {}\n", why);
  return 1;
}

// The content of <meta name="{name}" content="...">, as the stand-in's page writes it.
std::optional<std::string> meta(std::string_view page, std::string_view name) {
  const std::string opening = fmt::format("<meta name=\"{}\" content=\"", name);
  const auto at = page.find(opening);
  if (at == std::string_view::npos) return std::nullopt;
  const auto from = at + opening.size();
  const auto end = page.find('"', from);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(page.substr(from, end - from));
}

// GET of the callback over plain HTTP, with the page's Origin, as the page's fetch() sends
// it; the answer's status, or none when the listener cannot be reached.
std::optional<std::string> call_back(std::string_view callback, std::string_view origin) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!callback.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = callback.substr(kPrefix.size());
  const auto slash = rest.find('/');
  const std::string port(rest.substr(0, slash));
  const std::string target(slash == std::string_view::npos ? "/" : rest.substr(slash));

  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code error;
  asio::ip::tcp::resolver resolver(io);
  auto endpoints = resolver.resolve("127.0.0.1", port, error);
  if (error) return std::nullopt;
  asio::connect(socket, endpoints, error);
  if (error) return std::nullopt;
  const std::string request =
      fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nOrigin: {}\r\nAccept: */*\r\n\r\n", target, port, origin);
  asio::write(socket, asio::buffer(request), error);
  if (error) return std::nullopt;
  std::string answer;
  asio::read(socket, asio::dynamic_buffer(answer, 65536), error);  // until the listener closes
  const auto line_end = answer.find("\r\n");
  if (line_end == std::string::npos) return std::nullopt;
  const std::string_view status_line = std::string_view(answer).substr(0, line_end);
  const auto space = status_line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return std::string(status_line.substr(space + 1, 3));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return failed("usage: brivane-fake-browser URL");
  const std::string url = argv[1];

  std::string ca;
  if (const char* ca_file = std::getenv("BRIVANE_FAKE_BROWSER_CA"); ca_file && *ca_file) {
    std::ifstream in(ca_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) return failed(fmt::format("cannot read {}", ca_file));
    ca = text.str();
  }

  auto parsed = brivane_core::net::detail::parse_url(url);
  if (!parsed) return failed(fmt::format("not a URL: {}", parsed.error()));
  const std::string origin =
      fmt::format("{}://{}", parsed->scheme, brivane_core::net::detail::host_header(parsed->origin));

  // The page: the path and query of the address, sent to its origin.
  std::string_view target = parsed->target;
  if (target.starts_with('/')) target.remove_prefix(1);
  const auto question = target.find('?');
  brivane_core::net::Endpoint endpoint(brivane_core::net::HttpMethod::Get, std::string(target.substr(0, question)));
  endpoint.accept = "text/html";
  if (question != std::string_view::npos) {
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
      const auto end = query.find('&');
      endpoint.query.emplace_back(query.substr(0, end));
      if (end == std::string_view::npos) break;
      query.remove_prefix(end + 1);
    }
  }

  brivane_core::runtime::Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
  auto client = HttpClient::create(origin, "brivane-fake-browser", {nullptr, ca});
  if (!client) return failed("the HTTP client cannot start");
  auto page = runtime.block_on([&]() -> asio::awaitable<brivane_core::Result<std::string>> {
    auto sending = client->send(endpoint);
    auto answer = co_await std::move(sending);
    if (!answer) co_return brivane_core::fail(std::move(answer).error());
    if (answer->status() != 200) {
      co_return brivane_core::fail(brivane_core::CoreError::http(answer->status()));
    }
    auto reading = answer->read_body();
    auto body = co_await std::move(reading);
    co_return body;
  }());
  if (!page) return failed(fmt::format("the page cannot be read: {}", page.error()));

  if (auto callback = meta(*page, "brivane-callback")) {
    if (auto status = call_back(*callback, origin)) {
      fmt::print("callback {}\n", *status);
      return 0;
    }
  }
  auto link = meta(*page, "brivane-app-link");
  if (!link) return failed("the page names no way back to the app");
  fmt::print("link {}\n", *link);
  return 0;
}
