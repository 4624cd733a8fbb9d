/*
 * Finds the environment the app works with: a services list, built in or named by a variable in
 * development, and a saved name that picks one entry from it. Loading from the app's directories
 * gets the list first and stops at its error before reading the saved name. Failures come back as
 * text, except that an unreadable built-in list fails a check. Saving writes the file a later load
 * reads, without looking up the name in a list.
 */
#include "apps/companion/src/shell/environment.h"

#include <fmt/format.h>

#include <cstdlib>

#include "apps/companion/src/shell/built_in_services.h"
#include "apps/companion/src/shell/unicode_text.h"
#include "core/src/error/core_error.h"
#include "platform/check.h"
#include "platform/file_io.h"
#include "platform/os_error.h"

namespace brivane_companion {

namespace client = brivane_core::client;

namespace {

constexpr std::size_t kEnvironmentFileLimit = 4096;
constexpr std::size_t kServicesFileLimit = 1 << 20;

}  // namespace

// The list is parsed at the first call and kept until the process ends, so the reference stays
// valid. Concurrent first calls wait for the one initialization.
const client::ServicesList& built_in_services() {
  static const client::ServicesList list = [] {
    auto parsed = client::parse_services_json(built_in_services_json());
    BRIVANE_CHECK(parsed.has_value(), "the built-in services list cannot be read");
    return std::move(*parsed);
  }();
  return list;
}

std::expected<client::ServicesList, std::string> services_list(const AppDirs& dirs) {
  const char* named = dirs.is_release ? nullptr : std::getenv("BRIVANE_SERVICES");
  // An empty variable counts as unset here, and the caller gets a copy of the built-in list.
  if (named == nullptr || *named == '\0') return built_in_services();
  auto text = brivane_platform::read_whole_file(named, kServicesFileLimit);
  if (!text) {
    return std::unexpected(
        fmt::format("the services list {} cannot be read: {}", named, brivane_platform::os_error_text(text.error())));
  }
  auto parsed = client::parse_services_json(*text);
  if (!parsed) {
    return std::unexpected(fmt::format("the services list {} cannot be read: {}", named, parsed.error().to_string()));
  }
  return std::move(*parsed);
}

std::expected<Environment, std::string> Environment::load(const std::filesystem::path& data_dir,
                                                          const client::ServicesList& list) {
  // This default holds only when the file does not exist. An empty file gives an empty name, which
  // is then looked up like any other.
  std::string name = "prod";
  auto text = brivane_platform::read_whole_file(data_dir / "environment", kEnvironmentFileLimit);
  if (text) {
    if (!is_utf8(*text)) return std::unexpected("the saved environment cannot be read: the file is not UTF-8 text");
    // Trimming removes the newline that save() writes after the name; with it the lookup would not
    // match.
    name = trim_white_space(*text);
  } else if (!brivane_platform::is_not_found(text.error())) {
    return std::unexpected(
        fmt::format("the saved environment cannot be read: {}", brivane_platform::os_error_text(text.error())));
  }
  const auto found = list.find(name);
  if (found == list.end()) {
    return std::unexpected(
        fmt::format("the saved environment {} is not one data/services.json names", brivane_core::debug_quoted(name)));
  }
  return Environment{name, found->second};
}

std::expected<Environment, std::string> Environment::load(const AppDirs& dirs) {
  auto list = services_list(dirs);
  if (!list) return std::unexpected(list.error());
  return load(dirs.data_dir, *list);
}

std::expected<void, std::string> Environment::save(const std::filesystem::path& data_dir, std::string_view name) {
  if (auto error =
          brivane_platform::write_whole_file(data_dir / "environment", fmt::format("{}\n", name), std::nullopt)) {
    return std::unexpected(brivane_platform::os_error_text(error));
  }
  return {};
}

}  // namespace brivane_companion
