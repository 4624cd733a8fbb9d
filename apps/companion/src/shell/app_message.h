// AppMessage: what reaches the Companion's inbox: links, hand-overs of later starts, menu
// choices, the pointer at the tray, URLs the desktop asks the app to open.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace brivane_companion {

namespace app_message {
struct Link {
  std::string link;
};
struct Activate {};
struct E2e {
  std::string command;
};
struct MenuItem {
  std::string id;
};
struct TrayPointerEntered {};
struct OpenUrls {
  std::vector<std::string> urls;
};
}  // namespace app_message

using AppMessage = std::variant<app_message::Link, app_message::Activate, app_message::E2e, app_message::MenuItem,
                                app_message::TrayPointerEntered, app_message::OpenUrls>;

}  // namespace brivane_companion
