/*
 * Creates a uniquely named folder for a test and deletes it with its contents on destruction,
 * ignoring errors there.
 */
#include "platform/testing/temp_dir.h"

#include <stdlib.h>

#include <string>
#include <system_error>

#include "platform/check.h"

namespace brivane_platform::testing {

TempDir::TempDir() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / "brivane-test-XXXXXX").native();
  // mkdtemp replaces the X's inside pattern itself, so pattern then holds the real path.
  BRIVANE_CHECK(::mkdtemp(pattern.data()) != nullptr, "cannot create a temporary folder for a test");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace brivane_platform::testing
