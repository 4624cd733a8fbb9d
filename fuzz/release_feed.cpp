// The release feed as the updater reads it from the feed's address.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apps/companion/src/shell/update_feed.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view feed(reinterpret_cast<const char*>(data), size);
  auto releases = brivane_companion::parse_release_feed(feed);
  if (releases) {
    for (const auto& release : *releases) {
      // What the parser takes can only name a plain file beside the feed and a version.
      FUZZ_CHECK(release.package.find('/') == std::string_view::npos);
      FUZZ_CHECK(release.package != "..");
      FUZZ_CHECK(brivane_companion::is_release_version(release.version));
      FUZZ_CHECK(brivane_companion::compare_versions(release.version, release.version) == 0);
    }
    auto newest = brivane_companion::newest_release_after(*releases, "0.1.2");
    if (newest) FUZZ_CHECK(brivane_companion::compare_versions(newest->version, "0.1.2") > 0);
  }
  return 0;
}
