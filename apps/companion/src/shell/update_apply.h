// Applying a staged release after this process has ended. The running program starts its
// own apply step detached ("--updater-apply {pid} {version}"), then quits; the step waits for
// that process to end, points "current" at the new release, and starts it as the updater's
// restart: "--updater-restarted --applying {version}".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brivane_companion {

inline constexpr std::string_view kApplyStepArgument = "--updater-apply";
// How long the apply step waits for the program it replaces; a program that has not ended
// by then keeps its release, and the step applies nothing.
inline constexpr std::chrono::seconds kApplyWaitLimit{30};

// The restart arguments after the program's own name.
std::vector<std::string> restart_arguments(std::string_view version);

// Starts the apply step for the staged `version` of `root`. Fails with
// "release {} cannot be applied: {}".
std::expected<void, std::string> apply_release_and_restart(const std::filesystem::path& root, std::string_view version);

// The apply step: `args` are what follows "--updater-apply" (the process id and the
// version). Exit code 0 when the new release was started, 1 otherwise (the old one stays
// current and runnable). Lines go to the standard error stream; no logger runs here.
int run_apply_step(const std::filesystem::path& root, const std::vector<std::string>& args);

}  // namespace brivane_companion
