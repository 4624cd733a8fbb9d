// A user's XDG folders in a temporary folder for one test: $HOME, $XDG_DATA_HOME and
// $XDG_CONFIG_HOME point into it, and nothing of a desktop session leaks in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace brivane_companion::testing {

class XdgTestHome {
 public:
  XdgTestHome()
      : home_("HOME", (folder_ / "home").string()),
        data_("XDG_DATA_HOME", (folder_ / "data").string()),
        config_("XDG_CONFIG_HOME", (folder_ / "config").string()),
        data_dirs_("XDG_DATA_DIRS", (folder_ / "system").string()),
        config_dirs_("XDG_CONFIG_DIRS", (folder_ / "system-config").string()),
        desktop_("XDG_CURRENT_DESKTOP", std::nullopt),
        session_("DESKTOP_SESSION", std::nullopt),
        kde_("KDE_FULL_SESSION", std::nullopt),
        gnome_("GNOME_DESKTOP_SESSION_ID", std::nullopt) {
    std::filesystem::create_directories(folder_ / "home");
  }

  std::filesystem::path path() const { return folder_.path(); }
  std::filesystem::path data() const { return folder_ / "data"; }
  std::filesystem::path config() const { return folder_ / "config"; }

  // The same variables for a child program.
  std::vector<std::pair<std::string, std::string>> environment() const {
    return {{"HOME", (folder_ / "home").string()},
            {"XDG_DATA_HOME", data().string()},
            {"XDG_CONFIG_HOME", config().string()},
            {"XDG_DATA_DIRS", (folder_ / "system").string()},
            {"XDG_CONFIG_DIRS", (folder_ / "system-config").string()}};
  }

 private:
  brivane_platform::testing::TempDir folder_;
  brivane_platform::testing::ScopedEnv home_, data_, config_, data_dirs_, config_dirs_, desktop_, session_, kde_,
      gnome_;
};

}  // namespace brivane_companion::testing
