/*
 * Gathers the real system's implementation of each facility into one ReadingPlatform, which set-up
 * code can then pass around as a single value.
 */
#include "core/src/companion/readings/reading_platform.h"

#include "platform/shared_library.h"

namespace brivane_core::companion::readings {

ReadingPlatform system_reading_platform() {
  // The initialisers are positional, so their order must follow the field order of
  // ReadingPlatform; a field added there needs its entry at the same place here.
  return ReadingPlatform{
      brivane_platform::system_pdh(),
      brivane_platform::system_memory_status(),
      brivane_platform::system_interface_table(),
      brivane_platform::system_power_status(),
      brivane_platform::system_drives(),
      brivane_platform::system_tick_count(),
      brivane_platform::system_consent_store(),
      brivane_platform::system_last_input(),
      brivane_platform::system_session_state(),
      brivane_platform::system_graphics_adapters(),
      brivane_platform::system_media_sessions(),
      brivane_platform::system_foreground_window(),
      brivane_platform::system_library_folders(),
  };
}

}  // namespace brivane_core::companion::readings
