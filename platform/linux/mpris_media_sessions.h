// The media sessions of Linux: the MPRIS players on the D-Bus session bus.
//
// The current session is the player that plays, else the one that is paused, else the
// first, with the players taken in the order of their bus names. A session is what its
// player said when it was chosen: its status, metadata and position are read then, in one
// call, and the position's moment is the time of that call. The cover is the metadata's
// art URL.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/art_url.h"
#include "platform/media_sessions.h"

namespace brivane_platform::linux_backend {

// The players of the bus at `bus_address` ("unix:path=..."), or of the user's own session
// bus when it is empty.
std::shared_ptr<MediaSessionSource> mpris_media_sessions(std::string bus_address = {}, ArtUrlOptions art = {});

}  // namespace brivane_platform::linux_backend
