// One check of the release feed: is there a newer release than the running one, and if so
// its package downloaded, checked (size, signature, digest) and staged in the install root,
// ready to apply. Nothing that fails a check is kept. Log target
// "brivane_companion::updates".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "apps/companion/src/shell/update_feed.h"
#include "apps/companion/src/shell/update_package.h"
#include "core/src/net/http_client.h"

namespace brivane_companion {

// The feed lies at "{feed_url}/releases.json" and the packages beside it.
inline constexpr std::string_view kReleaseFeedFile = "releases.json";

struct UpdateSettings {
  std::string feed_url;  // https only
  UpdatePublicKey key{};
  std::filesystem::path install_root;
  brivane_core::net::HttpClientOptions http;  // tests: the stand-in's certificate authority
};

// The feed's client, or the text of "updates cannot be looked for: {}": a feed that is not
// https is refused, since only the signature would then stand between a network attacker and
// the next program this user runs.
std::expected<brivane_core::net::HttpClient, std::string> release_feed_client(const UpdateSettings& settings);

struct NoNewerRelease {};
struct CheckFailed {
  std::string text;
};
struct ReleaseDownloaded {
  FeedRelease release;
};
using CheckOutcome = std::variant<NoNewerRelease, CheckFailed, ReleaseDownloaded>;

// Texts: "the release feed cannot be read: {}" and "release {} cannot be downloaded: {}".
boost::asio::awaitable<CheckOutcome> check_and_download_release(const brivane_core::net::HttpClient& feed,
                                                                const UpdateSettings& settings,
                                                                std::string running_version);

}  // namespace brivane_companion
