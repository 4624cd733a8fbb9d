// Why this process started, from the updater's hook and the command line, and the
// hand-over value a later start gives the running instance.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/companion/src/shell/hand_over.h"
#include "apps/companion/src/shell/updater_hooks.h"

namespace brivane_companion {

enum class StartKind { JustInstalled, Plain, AtLogin, JustUpdated, UpdateNotApplied };

struct StartReason {
  StartKind kind = StartKind::Plain;
  std::optional<std::string> release_not_applied;  // UpdateNotApplied: the version "--applying" named
  bool operator==(const StartReason&) const = default;
};

// `args` are the arguments after the program's name with the hook's argument taken off.
StartReason start_reason(UpdaterHook hook, const std::vector<std::string>& args, std::string_view running_version);

// What the start line appends: ", just installed", "", ", at login", ", just updated" or
// ", the release downloaded not applied".
std::string_view start_kind_suffix(StartKind kind);

// The first argument that begins "brivane-companion:".
std::optional<std::string> link_argument(const std::vector<std::string>& args);

// Link with the link; else E2e with the value after the first "--e2e"; else Activate.
HandOver hand_over_value(const std::vector<std::string>& args);

}  // namespace brivane_companion
