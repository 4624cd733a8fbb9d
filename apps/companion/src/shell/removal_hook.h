// The removal hook: the program's last run when the user removes it. It undoes what the
// program set up outside its own folder and leaves the accounts: opening at login off, the
// link scheme removed, the sensors helper's own removal started, this computer out of the
// account and signed out in every environment the program ever ran in, and Claude Code's
// status line put back. Every step is independent: a failure is logged and the next runs.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "apps/companion/src/shell/app_dirs.h"
#include "core/src/client/client.h"
#include "core/src/companion/claude_code/claude_code_usage.h"
#include "core/src/error/result.h"

namespace brivane_companion {

// How long this computer's leaving may take, and then the sign-out's server call.
inline constexpr std::chrono::seconds kComputerLeaveLimit{15};
inline constexpr std::chrono::seconds kSessionEndLimit{8};

// What tests put in place of the system's own: the clients' options (the stand-in's
// certificate authority, a driven clock, the secure store's protection).
struct RemovalOptions {
  brivane_core::client::ClientOptions client_options;
};

// The hook, with the process's own folders.
void on_removal();
void on_removal_with(const RemovalOptions& options);

// "brivane-sensors-remove-{pid}" in the temporary folder.
std::filesystem::path helper_removal_copy_path(const std::filesystem::path& temporary_folder);

// Starts the sensors helper's removal from a copy in a private temporary folder, its output
// in the logs folder's "sensors-removal.log". The failure's text.
std::expected<void, std::string> start_helper_removal(const AppDirs& dirs);

// Leaves the account signed in to `client` in the environment `name`: this computer leaves
// it (at most 15 s), the account is signed out, and the sign-out's server call may take 8 s
// more. The first failure of restoring or signing out.
boost::asio::awaitable<brivane_core::Result<void>> leave_account_in(
    std::string name, std::shared_ptr<brivane_core::client::Client> client);

// Turns Claude Code's usage off (its own status line comes back) and reads the state after.
brivane_core::Result<brivane_core::companion::claude_code::ClaudeCodeUsageState> put_back_claude_code_status_line();

}  // namespace brivane_companion
