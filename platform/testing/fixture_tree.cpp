/*
 * Copies a fixture into a temporary folder, then edits and hands out paths inside that copy,
 * leaving the source untouched. Relative paths must not start with "/", since joining an absolute
 * path would discard the temporary folder.
 */
#include "platform/testing/fixture_tree.h"

#include <fstream>

#include "platform/check.h"

namespace brivane_platform::testing {

FixtureTree::FixtureTree(const std::filesystem::path& source) {
  // Links are copied as links, so relative ones resolve inside the copy.
  std::filesystem::copy(source, dir_.path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
}

linux_backend::LinuxRoots FixtureTree::roots() const {
  return {dir_.path() / "proc", dir_.path() / "sys", dir_.path() / "dev"};
}

void FixtureTree::write(std::string_view relative, std::string_view text) const {
  auto file = path(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  BRIVANE_CHECK(out.good(), "a fixture file could not be written");
}

// Takes a file or a whole folder; a missing path is no error.
void FixtureTree::remove(std::string_view relative) const { std::filesystem::remove_all(path(relative)); }

}  // namespace brivane_platform::testing
