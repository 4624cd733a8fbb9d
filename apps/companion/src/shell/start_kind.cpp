/*
 * Turns the updater's hook and the command line into a start reason, that reason's suffix for the
 * start line, and the value a later start hands to the running instance. The hook decides first,
 * and "--at-login" counts only where the hook settles nothing. The functions keep no state, so
 * they can be called in any order.
 */
#include "apps/companion/src/shell/start_kind.h"

#include <algorithm>

namespace brivane_companion {

namespace {
bool has(const std::vector<std::string>& args, std::string_view word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}
}  // namespace

StartReason start_reason(UpdaterHook hook, const std::vector<std::string>& args, std::string_view running_version) {
  switch (hook) {
    case UpdaterHook::FirstRun: return {StartKind::JustInstalled, std::nullopt};
    case UpdaterHook::Restarted: {
      const auto applying = std::find(args.begin(), args.end(), "--applying");
      // With 0.1.2 running, "--applying 0.1.3" gives UpdateNotApplied carrying 0.1.3, while
      // "--applying 0.1.2", a trailing "--applying" or none at all counts as updated. Both end
      // checks must stay ahead of the comparison, which dereferences the next element.
      if (applying == args.end() || applying + 1 == args.end() || *(applying + 1) == running_version) {
        return {StartKind::JustUpdated, std::nullopt};
      }
      return {StartKind::UpdateNotApplied, *(applying + 1)};
    }
    case UpdaterHook::None:
    case UpdaterHook::Uninstall: break;
  }
  return {has(args, "--at-login") ? StartKind::AtLogin : StartKind::Plain, std::nullopt};
}

std::string_view start_kind_suffix(StartKind kind) {
  switch (kind) {
    case StartKind::JustInstalled: return ", just installed";
    case StartKind::Plain: return "";
    case StartKind::AtLogin: return ", at login";
    case StartKind::JustUpdated: return ", just updated";
    case StartKind::UpdateNotApplied: return ", the release downloaded not applied";
  }
  return "";
}

std::optional<std::string> link_argument(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg.starts_with("brivane-companion:")) return arg;
  }
  return std::nullopt;
}

HandOver hand_over_value(const std::vector<std::string>& args) {
  if (auto link = link_argument(args)) return HandOver::link(*link);
  const auto e2e = std::find(args.begin(), args.end(), "--e2e");
  if (e2e != args.end() && e2e + 1 != args.end()) return HandOver::e2e(*(e2e + 1));
  return HandOver::activate();
}

}  // namespace brivane_companion
