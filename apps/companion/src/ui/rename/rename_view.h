// What the rename window is shown of its page: the page's state as published, with the
// sentence that the window's entity has made of its error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brivane_companion::rename {

inline constexpr std::uint32_t kNameLimit = 64;

enum class RenameState { Unspecified, Loading, Editing, Saving, Saved, Unavailable };

struct RenamePageView {
  RenameState state = RenameState::Unspecified;
  std::string draft;                 // as typed
  std::string name;                  // the computer's current name
  std::optional<std::string> error;  // the error's sentence
  std::uint64_t page_id = 0;         // the page that published it
  std::uint32_t max_length = kNameLimit;
  bool can_save = false;
  bool operator==(const RenamePageView&) const = default;
};

}  // namespace brivane_companion::rename
