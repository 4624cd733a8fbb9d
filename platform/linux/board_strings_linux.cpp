#include "platform/board_strings.h"

#include <cerrno>

#include "platform/linux/board_strings_linux.h"
#include "platform/linux/kernel_files.h"

namespace brivane_platform::linux_backend {
namespace {

class DmiBoardStrings final : public BoardStrings {
 public:
  explicit DmiBoardStrings(LinuxRoots roots) : roots_(std::move(roots)) {}

  std::expected<std::string, OsError> value(std::string_view name) override {
    const char* attribute = name == "BaseBoardManufacturer" ? "board_vendor"
                            : name == "BaseBoardProduct"    ? "board_name"
                                                            : nullptr;
    if (attribute == nullptr) return std::unexpected(os_error(ENOENT));
    auto text = read_kernel_file(roots_.sys / "class/dmi/id" / attribute, kAttributeLimit);
    if (!text) return std::unexpected(os_error(text.error()));
    // The kernel ends the attribute with a line feed of its own.
    if (!text->empty() && text->back() == '\n') text->pop_back();
    return std::move(*text);
  }

 private:
  LinuxRoots roots_;
};

}  // namespace

std::shared_ptr<BoardStrings> dmi_board_strings(LinuxRoots roots) {
  return std::make_shared<DmiBoardStrings>(std::move(roots));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {

std::shared_ptr<BoardStrings> system_board_strings() { return linux_backend::dmi_board_strings({}); }

}  // namespace brivane_platform
