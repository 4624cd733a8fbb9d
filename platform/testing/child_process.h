// Running programs from tests: this test program again as a second process (with a test
// filter and extra environment), or tools such as dbus-run-session.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brivane_platform::testing {

// The running test program's own file.
std::filesystem::path this_program();

// The first executable file called `name` in a folder of $PATH.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

// Runs `argv` (argv[0] a path, or a name looked up in $PATH) with this process's
// environment plus `extra_env` ("NAME=value"), waits for it and returns its exit code;
// -1 when it could not start or did not exit normally. Its output goes where ours goes.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});

// True for the superuser, who passes every permission check a test might rely on.
bool running_as_root();

}  // namespace brivane_platform::testing
