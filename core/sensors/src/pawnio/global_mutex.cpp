/*
 * Opens a named mutex and keeps it together with its name, which with_global_mutex needs for its
 * messages.
 */
#include "core/sensors/src/pawnio/global_mutex.h"

namespace brivane_sensors::pawnio {

std::expected<GlobalMutex, std::string> create_global_mutex(brivane_platform::GlobalMutexes& mutexes,
                                                            std::string_view name) {
  auto opened = mutexes.open(name);
  if (!opened) return std::unexpected(fmt::format("{} cannot be opened: {}", name, opened.error().text));
  // The name is stored as a view, so its text must outlive the GlobalMutex.
  return GlobalMutex{name, std::move(*opened)};
}

}  // namespace brivane_sensors::pawnio
