// The firmware's strings about the main board, by the names the system keeps them under:
// "BaseBoardManufacturer" and "BaseBoardProduct". On Linux they are the DMI attributes
// board_vendor and board_name.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace brivane_platform {

class BoardStrings {
 public:
  virtual ~BoardStrings() = default;
  // The value's text (UTF-8 as the firmware gave it, unchecked), or why it cannot be read.
  virtual std::expected<std::string, OsError> value(std::string_view name) = 0;
};

std::shared_ptr<BoardStrings> system_board_strings();

}  // namespace brivane_platform
