// Covers named by art URLs, as media players on Linux give them: "file:" (a regular local
// file), "data:" (the bytes in the URL itself, Base64 or percent-encoded) and "https:"
// (fetched within 5 s, at most 8 MiB, never following a redirect to another scheme).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/https_get.h"
#include "platform/media_sessions.h"

namespace brivane_platform::linux_backend {

// Bytes beyond this are not fetched; a longer answer has no size to give.
inline constexpr std::size_t kArtFetchLimit = 8388608;

struct ArtUrlOptions {
  HttpsGetOptions https;
};

// Opens the cover: its bytes and size, or the reason it does not open.
MediaResult<std::unique_ptr<ThumbnailStream>> open_art_url(std::string_view url, const ArtUrlOptions& options = {});

// A thumbnail whose opening reads the art URL; starting it fails for schemes that are not
// read here.
std::shared_ptr<Thumbnail> art_url_thumbnail(std::string url, ArtUrlOptions options = {});

}  // namespace brivane_platform::linux_backend
