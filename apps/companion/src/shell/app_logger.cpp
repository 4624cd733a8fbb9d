/*
 * Sends the process's log lines through a filter into one bounded file. The level is set only when
 * this logger goes in, so that one installed earlier keeps its own.
 */
#include "apps/companion/src/shell/app_logger.h"

#include <cstdio>
#include <memory>

#include "core/log-file/src/log.h"
#include "core/log-file/src/log_file.h"

namespace brivane_companion {

void install_logger(const AppDirs& dirs) {
  if (brivane_log::logger()) {
    std::fputs("BRIVANE Companion: a logger was installed before the app's own\n", stderr);
    return;
  }
  auto file = std::make_shared<brivane_log::LogFile>(dirs.log_file, kCompanionLogLimit);
  brivane_log::set_logger(std::make_shared<brivane_log::CompanionFilter>(std::move(file)));
  brivane_log::set_max_level(dirs.is_release ? brivane_log::Level::Info : brivane_log::Level::Debug);
}

}  // namespace brivane_companion
