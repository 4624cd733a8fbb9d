// The updater's hooks, which reach the program as its first argument: the first start after
// installing, the first start after an update was applied, and the removal run. A hook
// argument is taken off the command line before the rest is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brivane_companion {

inline constexpr std::string_view kFirstRunHookArgument = "--updater-first-run";
inline constexpr std::string_view kRestartedHookArgument = "--updater-restarted";
inline constexpr std::string_view kUninstallHookArgument = "--updater-uninstall";

enum class UpdaterHook { None, FirstRun, Restarted, Uninstall };

// The hook that `args` (the arguments after the program's name) start with, and removes its
// argument from them.
UpdaterHook take_updater_hook(std::vector<std::string>& args);

}  // namespace brivane_companion
