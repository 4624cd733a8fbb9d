/*
 * Turns the thumbnail of one media session into artwork text, in two layers. The lower one asks
 * for the properties, opens the thumbnail, checks its size and reads its bytes; it blocks at each
 * wait and stops at the first failure with the text of that step. The upper one converts the bytes
 * and turns a returned error into a log line and an empty result, so its caller sees only artwork
 * or none.
 */
#include "core/src/companion/readings/media_cover.h"

#include <fmt/format.h>

#include <chrono>

#include "core/log-file/src/log.h"
#include "core/src/companion/readings/cover_art.h"
#include "core/src/companion/readings/media.h"

namespace brivane_core::companion::readings {
namespace {

std::unexpected<std::string> failed(fmt::format_string<const std::string&> text, const std::string& error) {
  return std::unexpected(fmt::format(text, error));
}

}  // namespace

ReadingResult<std::optional<std::vector<std::uint8_t>>> read_cover(brivane_platform::MediaSession& session) {
  auto asking = session.try_get_media_properties_async();
  if (!asking) return failed("what plays cannot be asked for: {}", asking.error());
  auto properties = (*asking)->wait();
  if (!properties) return failed("what plays is not given: {}", properties.error());
  // A field that holds nothing and one that holds a null pointer both mean no cover, which is a
  // success without bytes and not an error.
  if (!properties->thumbnail || *properties->thumbnail == nullptr) return std::nullopt;

  auto opening = (*properties->thumbnail)->open_read_async();
  if (!opening) return failed("the cover cannot be opened: {}", opening.error());
  auto stream = (*opening)->wait();
  if (!stream) return failed("the cover does not open: {}", stream.error());

  auto size = (*stream)->size();
  if (!size) return failed("the cover's size is not given: {}", size.error());
  // A size equal to the limit still passes. The check has to come before the read, because it
  // bounds the memory used and keeps the cast to 32 bits exact.
  if (*size > kCoverReadLimit) return std::unexpected(fmt::format("the cover is too large to read ({} bytes)", *size));

  auto reading = (*stream)->read_async(static_cast<std::uint32_t>(*size));
  if (!reading) return failed("the cover cannot be read: {}", reading.error());
  auto bytes = (*reading)->wait();
  if (!bytes) return failed("the cover is not read: {}", bytes.error());
  return std::move(*bytes);
}

std::optional<std::string> read_cover_task(brivane_platform::MediaSession& session, const runtime::Clock& clock) {
  const auto start = clock.now();
  std::optional<std::string> artwork;
  auto cover = read_cover(session);
  // A failed read and media without a thumbnail both leave the artwork empty, but only the failure
  // is logged.
  if (!cover) {
    brivane_log::info(kMediaTarget, "Companion: the cover of what plays is not given: {}", cover.error());
  } else if (*cover) {
    auto made = cover_artwork(**cover);
    if (made) {
      artwork = std::move(*made);
    } else {
      brivane_log::info(kMediaTarget, "Companion: the cover of what plays is left out: {}", made.error());
    }
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
  brivane_log::debug(kMediaTarget, "Companion: the cover of what plays took {} ms", took);
  return artwork;
}

}  // namespace brivane_core::companion::readings
