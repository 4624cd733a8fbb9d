/*
 * Loads shared libraries by bare file name from a given list of folders and looks up symbols in
 * them. The loaded library object owns the loader's handle, so addresses taken from it are good
 * only while it lives. Errors carry the loader's own text.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include <system_error>

namespace brivane_platform {
namespace {

// The multiarch folder name of this build's architecture.
#if defined(__x86_64__)
constexpr const char* kMultiarch = "x86_64-linux-gnu";
#elif defined(__aarch64__)
constexpr const char* kMultiarch = "aarch64-linux-gnu";
#elif defined(__i386__)
constexpr const char* kMultiarch = "i386-linux-gnu";
#else
constexpr const char* kMultiarch = "";
#endif

std::string loader_text() {
  // dlerror() clears its message when read, so it is asked once per failure.
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : std::string("the loader gives no reason");
}

class LoadedLibrary final : public SharedLibrary {
 public:
  explicit LoadedLibrary(void* handle) : handle_(handle) {}
  ~LoadedLibrary() override { ::dlclose(handle_); }
  // A copy would close the same handle a second time.
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  std::expected<void*, std::string> symbol(const char* name) override {
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    // The dlerror() call before the lookup drops any older message, so the text belongs to this
    // symbol. A symbol whose address is null is also reported as an error.
    if (address == nullptr) return std::unexpected(loader_text());
    return address;
  }

 private:
  void* handle_;
};

}  // namespace

std::vector<std::filesystem::path> system_library_folders() {
  std::vector<std::filesystem::path> folders;
  // On x86_64 the list starts with /usr/lib/x86_64-linux-gnu; without a known architecture only
  // the four general folders remain.
  if (*kMultiarch != '\0') {
    folders.push_back(std::filesystem::path("/usr/lib") / kMultiarch);
    folders.push_back(std::filesystem::path("/lib") / kMultiarch);
  }
  for (const char* folder : {"/usr/lib64", "/lib64", "/usr/lib", "/lib"}) folders.emplace_back(folder);
  return folders;
}

std::expected<std::unique_ptr<SharedLibrary>, std::string> load_library_from(
    std::string_view file, std::span<const std::filesystem::path> folders) {
  // Refusing '/' keeps the name from leading out of the folder it is joined to.
  if (file.empty() || file.find('/') != std::string_view::npos) {
    return std::unexpected(fmt::format("{} is not a library's file name", file));
  }
  for (const auto& folder : folders) {
    // A relative folder would make the result depend on the current directory.
    if (!folder.is_absolute()) continue;
    const std::filesystem::path path = folder / file;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) continue;
    // An absolute path: the loader takes this file and searches nowhere else for it.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The first folder holding the file decides: if it fails to load there, later folders are not
    // tried.
    if (handle == nullptr) return std::unexpected(loader_text());
    return std::make_unique<LoadedLibrary>(handle);
  }
  return std::unexpected(fmt::format("{}: no system library folder holds it", file));
}

bool library_is_loaded(const std::filesystem::path& path) {
  // RTLD_NOLOAD loads nothing but still adds a reference when the library is present, so the
  // handle must be closed again.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

}  // namespace brivane_platform
