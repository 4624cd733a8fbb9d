// The release feed and its packages, served by the stand-in for the updater's tests: a
// signing key of its own (its public half goes where the program's built-in key would be),
// and releases published under the second origin ("elsewhere") as "releases.json" and one
// file per package. Each publication answers one request for the feed and one per package.
//
//   brivane_standin::ReleaseFeed feed(standin);
//   feed.publish({{"0.1.3", "#!/bin/sh\n..."}});
//   ... check feed.url() with feed.public_key() ...
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/standin/standin.h"

namespace brivane_standin {

struct PublishedRelease {
  std::string version;
  std::string package;  // the bytes served
  // Faults: the entry's size, digest or signature do not fit what is served.
  bool wrong_size = false;
  bool wrong_digest = false;
  bool bad_signature = false;
};

class ReleaseFeed {
 public:
  explicit ReleaseFeed(StandIn& standin);
  ~ReleaseFeed();
  ReleaseFeed(const ReleaseFeed&) = delete;
  ReleaseFeed& operator=(const ReleaseFeed&) = delete;

  // The feed's base address (https).
  std::string url() const;
  const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }

  // Scripts the feed with these releases and their packages ("brivane_companion-{version}").
  void publish(const std::vector<PublishedRelease>& releases);

  // The feed's text for these releases, signed as published.
  std::string feed_text(const std::vector<PublishedRelease>& releases) const;

 private:
  StandIn& standin_;
  struct Key;
  std::unique_ptr<Key> key_;
  std::array<std::uint8_t, 32> public_key_{};
};

}  // namespace brivane_standin
