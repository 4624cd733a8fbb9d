/*
 * Looks for a newer release in the feed and brings its package into the install root. The client
 * is made first, from an https address only; the check then reads the feed, picks the newest
 * release after the running one, downloads its package, checks it and stages it. Each step runs
 * only when the one before succeeded, and a failure ends the check with a text for the outcome.
 * Applying the staged release is left to the caller.
 */
#include "apps/companion/src/shell/update_check.h"

#include <fmt/format.h>

#include "apps/companion/src/shell/update_install.h"
#include "apps/companion/src/shell/user_texts.h"
#include "core/log-file/src/log.h"
#include "core/src/net/endpoint.h"
#include "core/src/net/percent_encode.h"

namespace brivane_companion {

namespace {

constexpr std::string_view kTarget = "brivane_companion::updates";
constexpr std::string_view kUserAgent = "BRIVANE Companion updater";

using brivane_core::net::Endpoint;
using brivane_core::net::HttpMethod;

// The body of a GET below the feed's address, its status checked; the core's short form of
// the error otherwise.
boost::asio::awaitable<std::expected<std::string, std::string>> fetch(const brivane_core::net::HttpClient& feed,
                                                                      std::string path, std::string accept) {
  // The endpoint lives in the coroutine's frame, so it is still there for both waits below.
  Endpoint endpoint(HttpMethod::Get, std::move(path));
  endpoint.accept = std::move(accept);
  auto sending = feed.send_with_resend(endpoint);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(error_log_text(answer.error()));
  auto reading = brivane_core::net::checked_body(endpoint, std::move(*answer));
  auto body = co_await std::move(reading);
  if (!body) co_return std::unexpected(error_log_text(body.error()));
  co_return std::move(*body);
}

}  // namespace

std::expected<brivane_core::net::HttpClient, std::string> release_feed_client(const UpdateSettings& settings) {
  if (!settings.feed_url.starts_with("https://")) {
    return std::unexpected(
        fmt::format("updates cannot be looked for: the release feed's address {} is not https", settings.feed_url));
  }
  auto client = brivane_core::net::HttpClient::create(settings.feed_url, std::string(kUserAgent), settings.http);
  if (!client) return std::unexpected(fmt::format("updates cannot be looked for: {}", error_log_text(client.error())));
  return std::move(*client);
}

// The feed and the settings are held by reference and must live until the coroutine has finished;
// the version is its own copy.
boost::asio::awaitable<CheckOutcome> check_and_download_release(const brivane_core::net::HttpClient& feed,
                                                                const UpdateSettings& settings,
                                                                std::string running_version) {
  auto fetching = fetch(feed, std::string(kReleaseFeedFile), "application/json");
  auto text = co_await std::move(fetching);
  if (!text) co_return CheckFailed{fmt::format("the release feed cannot be read: {}", text.error())};
  auto releases = parse_release_feed(*text);
  if (!releases) co_return CheckFailed{fmt::format("the release feed cannot be read: {}", releases.error())};
  // With 0.1.2 running, a feed of 0.1.1 and 0.1.3 gives 0.1.3, and a feed of 0.1.2 alone gives
  // nothing.
  auto newest = newest_release_after(*releases, running_version);
  if (!newest) co_return NoNewerRelease{};

  brivane_log::info(kTarget, "Companion: downloading release {}", newest->version);
  // Reads `newest` by reference, so it must not be called after the release is moved out at the
  // end.
  const auto failed = [&](std::string_view why) {
    return CheckFailed{fmt::format("release {} cannot be downloaded: {}", newest->version, why)};
  };
  // The package's name is encoded as a single path segment, so characters special to a URL stay
  // part of the name.
  auto downloading =
      fetch(feed, brivane_core::net::percent_encode_segment(newest->package), "application/octet-stream");
  auto package = co_await std::move(downloading);
  if (!package) co_return failed(package.error());
  // Must come before staging: the package is still only in memory here, so a refused one leaves
  // nothing in the install root.
  if (auto checked = check_package(*newest, *package, settings.key); !checked) {
    co_return failed(update_error_text(checked.error()));
  }
  if (auto staged = stage_release(settings.install_root, newest->version, *package); !staged) {
    co_return failed(staged.error());
  }
  co_return ReleaseDownloaded{std::move(*newest)};
}

}  // namespace brivane_companion
