// The system facilities that the readings' collectors read, in one place, so that the
// session set-up takes them from the system and tests hand in scripted doubles.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/consent_store.h"
#include "platform/drives.h"
#include "platform/foreground_window.h"
#include "platform/graphics_adapters.h"
#include "platform/interface_table.h"
#include "platform/last_input.h"
#include "platform/media_sessions.h"
#include "platform/memory_status.h"
#include "platform/pdh.h"
#include "platform/power_status.h"
#include "platform/session_state.h"
#include "platform/tick_count.h"

namespace brivane_core::companion::readings {

struct ReadingPlatform {
  std::shared_ptr<brivane_platform::PdhLibrary> pdh;
  std::shared_ptr<brivane_platform::MemoryStatusSource> memory;
  std::shared_ptr<brivane_platform::InterfaceTable> interfaces;
  std::shared_ptr<brivane_platform::PowerStatusSource> power;
  std::shared_ptr<brivane_platform::Drives> drives;
  std::shared_ptr<brivane_platform::TickCount> ticks;
  std::shared_ptr<brivane_platform::ConsentStore> consent_store;
  std::shared_ptr<brivane_platform::LastInput> last_input;
  std::shared_ptr<brivane_platform::SessionState> session;
  std::shared_ptr<brivane_platform::GraphicsAdapters> graphics_adapters;
  std::shared_ptr<brivane_platform::MediaSessionSource> media_sessions;
  std::shared_ptr<brivane_platform::ForegroundWindow> foreground_window;
  // Where NVML may be loaded from: the system's library folders only.
  std::vector<std::filesystem::path> nvml_folders;
};

// This system's facilities.
ReadingPlatform system_reading_platform();

}  // namespace brivane_core::companion::readings
