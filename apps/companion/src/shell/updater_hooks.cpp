/*
 * Matches the first argument against the three hook names and removes it on a match, so later
 * parsing sees only what follows. A hook name further back stays in place.
 */
#include "apps/companion/src/shell/updater_hooks.h"

namespace brivane_companion {

UpdaterHook take_updater_hook(std::vector<std::string>& args) {
  if (args.empty()) return UpdaterHook::None;
  UpdaterHook hook = UpdaterHook::None;
  if (args.front() == kFirstRunHookArgument) hook = UpdaterHook::FirstRun;
  if (args.front() == kRestartedHookArgument) hook = UpdaterHook::Restarted;
  if (args.front() == kUninstallHookArgument) hook = UpdaterHook::Uninstall;
  if (hook != UpdaterHook::None) args.erase(args.begin());
  return hook;
}

}  // namespace brivane_companion
