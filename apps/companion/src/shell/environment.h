// Environments: the sets of the product's online services that the app can talk to, built
// in as the services list (data/services.json), and the one chosen, remembered in the data
// folder's file "environment" (without it the app runs in "prod").
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "apps/companion/src/shell/app_dirs.h"
#include "core/src/client/services_list.h"

namespace brivane_companion {

// The built-in list; it is part of the program, so failing to read it ends the process.
const brivane_core::client::ServicesList& built_in_services();

// The list this process uses: in development runs the file that $BRIVANE_SERVICES names
// replaces the built-in one (local runs and tests against the stand-in); release runs ignore
// the variable. Fails with "the services list {} cannot be read: {}".
std::expected<brivane_core::client::ServicesList, std::string> services_list(const AppDirs& dirs);

struct Environment {
  std::string name;
  brivane_core::client::Services services;

  // The saved name (white space trimmed at both ends) looked up in `list`, exactly. Fails with
  // "the saved environment cannot be read: {}" or "the saved environment {} is not one
  // data/services.json names".
  static std::expected<Environment, std::string> load(const std::filesystem::path& data_dir,
                                                      const brivane_core::client::ServicesList& list);
  // With the list of services_list(dirs).
  static std::expected<Environment, std::string> load(const AppDirs& dirs);

  // Writes the name and a line feed to the file; the platform's error text on failure.
  static std::expected<void, std::string> save(const std::filesystem::path& data_dir, std::string_view name);

  bool operator==(const Environment&) const = default;
};

}  // namespace brivane_companion
