/*
 * Replaces the running program with a staged release in two processes. The running program starts
 * itself again, detached, with its own process id and the version, and is then expected to quit.
 * That second process waits for the id to end, switches "current" to the release and starts the
 * program found there. The order matters: nothing is switched while the old program still runs.
 */
#include "apps/companion/src/shell/update_apply.h"

#include <fmt/format.h>

#include <charconv>

#include "apps/companion/src/shell/update_feed.h"
#include "apps/companion/src/shell/update_install.h"
#include "apps/companion/src/shell/updater_hooks.h"
#include "platform/detached_start.h"
#include "platform/os_error.h"
#include "platform/own_executable.h"
#include "platform/process_end.h"
#include "platform/process_id.h"
#include "platform/standard_streams.h"

namespace brivane_companion {

namespace {

// Output and error both go to /dev/null, through two handles, because the started process outlives
// its starter. An empty error code means it was started.
std::error_code start_quietly(const std::vector<std::string>& argv, const std::filesystem::path& folder) {
  auto output = brivane_platform::create_output_file("/dev/null");
  if (!output) return output.error();
  auto error = brivane_platform::duplicate_handle(*output);
  if (!error) return error.error();
  return brivane_platform::start_detached(argv, folder, *output, *error, brivane_platform::Detachment::NewSession);
}

int step_failed(std::string_view text) {
  brivane_platform::write_standard_error(fmt::format("BRIVANE Companion: the update was not applied: {}\n", text));
  return 1;
}

}  // namespace

std::vector<std::string> restart_arguments(std::string_view version) {
  return {std::string(kRestartedHookArgument), "--applying", std::string(version)};
}

std::expected<void, std::string> apply_release_and_restart(const std::filesystem::path& root,
                                                           std::string_view version) {
  const auto failed = [&](std::string_view why) {
    return std::unexpected(fmt::format("release {} cannot be applied: {}", version, why));
  };
  std::error_code error;
  // The overload with an error code does not throw, so a path that cannot be read counts as a
  // missing package.
  if (!std::filesystem::is_regular_file(installed_program(root, version), error)) {
    return failed("a package is missing from the app's directory");
  }
  auto program = brivane_platform::own_executable();
  if (!program) return failed(program.error().text);
  const std::vector<std::string> argv = {program->string(), std::string(kApplyStepArgument),
                                         std::to_string(brivane_platform::current_process_id()), std::string(version)};
  // An error code is true when it holds an error, so this branch is the failure.
  if (auto started = start_quietly(argv, root)) return failed(brivane_platform::os_error_text(started));
  return {};
}

int run_apply_step(const std::filesystem::path& root, const std::vector<std::string>& args) {
  if (args.size() != 2) return step_failed("the apply step takes a process id and a version");
  std::uint32_t pid = 0;
  const auto& pid_text = args[0];
  const auto parsed = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  // from_chars stops at the first character that is no digit: "12a" gives 12 with the pointer at
  // "a". The pointer must therefore reach the end. An id too large for 32 bits sets `ec`.
  if (parsed.ec != std::errc() || parsed.ptr != pid_text.data() + pid_text.size() || pid == 0) {
    return step_failed("the process id is not a number");
  }
  const auto& version = args[1];
  // The version becomes part of a path below the root, so its form is checked before anything uses
  // it.
  if (!is_release_version(version)) return step_failed("the version is not a release version");

  auto ended = brivane_platform::wait_for_process_end(pid, kApplyWaitLimit);
  if (!ended) return step_failed(brivane_platform::os_error_text(ended.error()));
  // The wait has two failures: an error from the system above, and here a time limit that ran out.
  if (!*ended) return step_failed(fmt::format("the running program did not end within {}s", kApplyWaitLimit.count()));
  if (auto applied = apply_staged_release(root, version); !applied) return step_failed(applied.error());

  // The path goes through "current", which leads to the new release only after the switch above.
  std::vector<std::string> argv = {(root / "current" / std::string(kInstalledProgramName)).string()};
  for (auto& arg : restart_arguments(version)) argv.push_back(std::move(arg));
  if (auto started = start_quietly(argv, root)) return step_failed(brivane_platform::os_error_text(started));
  return 0;
}

}  // namespace brivane_companion
