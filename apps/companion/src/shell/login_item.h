// Opening at login: an entry in the user's autostart folder that starts the program with
// "--at-login". A release run turns it on by itself once and notes that in the data folder's
// "login-item"; afterwards only the user (the tray menu) and the removal hook change it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brivane_companion {

inline constexpr std::string_view kLoginItemLogTarget = "brivane_companion::login_item";

// What the autostart component reports when it cannot do what it was asked.
struct LoginItemFailure {
  enum class Kind { ProgramMissing, ProgramRelative, Other };
  Kind kind = Kind::Other;
  std::string text;  // the system's text, for Other
};

// "the app's executable is not there", "the app's executable has a relative path", or the
// component's own text.
std::string login_item_error_text(const LoginItemFailure& failure);

class LoginItem {
 public:
  // The entry for the app's name and this process's program file. Fails with "the app's
  // executable cannot be found: {}", "the app's executable has a path that is not UTF-8" or
  // "the login item cannot be made: {}".
  static std::expected<LoginItem, std::string> create(std::string_view app_name);
  // The same for a given program file.
  static std::expected<LoginItem, std::string> create_for(std::string_view app_name,
                                                          const std::filesystem::path& program);

  // On writes the entry, off removes it; the failure's login_item_error_text.
  std::expected<void, std::string> set(bool on) const;

  // Whether the entry is there and enabled; a failure to read is logged and counts as off.
  bool is_on() const;

  const std::filesystem::path& entry_path() const { return entry_path_; }
  const std::string& app_name() const { return app_name_; }

 private:
  LoginItem(std::string app_name, std::filesystem::path program, std::filesystem::path entry_path)
      : app_name_(std::move(app_name)), program_(std::move(program)), entry_path_(std::move(entry_path)) {}

  std::string app_name_;
  std::filesystem::path program_;
  std::filesystem::path entry_path_;
};

// In release runs, once: when the data folder has no note "login-item", turns the item on and
// writes the note (an empty file). A failure to turn it on writes no note, so the next start
// tries again.
void turn_on_login_item_once(const LoginItem& item, const std::filesystem::path& data_dir);

}  // namespace brivane_companion
