/*
 * Checks a path's last part against the helper's file name; only the path's letters are folded,
 * because the constant is already lower case.
 */
#include "core/src/companion/hardware_sensors/helper_path.h"

namespace brivane_core::companion {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool names_sensors_helper(std::string_view path) {
  if (!path.starts_with('/')) return false;
  // A path ending in "/" gives an empty name, which the size check turns away.
  const auto file_name = path.substr(path.rfind('/') + 1);
  if (file_name.size() != kHelperFileName.size()) return false;
  for (std::size_t i = 0; i < file_name.size(); ++i) {
    if (ascii_lower(file_name[i]) != kHelperFileName[i]) return false;
  }
  return true;
}

}  // namespace brivane_core::companion
