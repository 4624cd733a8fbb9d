/*
 * Turns opening at login on and off by writing or deleting one desktop entry in the user's
 * autostart folder. The file itself is the state: a LoginItem holds just the name and the two
 * paths fixed at creation, and is_on reads the file afresh, so changes made by the desktop are
 * seen. turn_on_login_item_once sits on top and uses a separate note file to tell a first start
 * from later ones, which keeps a user's later choice from being overridden.
 */
#include "apps/companion/src/shell/login_item.h"

#include <fmt/format.h>

#include <cctype>
#include <system_error>

#include "apps/companion/src/shell/unicode_text.h"
#include "core/log-file/src/log.h"
#include "platform/desktop_entries.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/own_executable.h"

namespace brivane_companion {

namespace platform = brivane_platform;

namespace {

// "BRIVANE Companion Dev" -> "brivane-companion-dev.desktop".
std::string desktop_id_of(std::string_view app_name) {
  std::string id;
  for (const char c : app_name) {
    // The character functions are undefined for negative values, so the byte is made unsigned
    // first.
    const auto byte = static_cast<unsigned char>(c);
    // Each byte becomes exactly one character, so names that differ only in case or punctuation
    // share a file: "A b" and "a-B" both give "a-b.desktop".
    id += std::isalnum(byte) ? static_cast<char>(std::tolower(byte)) : '-';
  }
  return id + ".desktop";
}

}  // namespace

std::string login_item_error_text(const LoginItemFailure& failure) {
  switch (failure.kind) {
    case LoginItemFailure::Kind::ProgramMissing: return "the app's executable is not there";
    case LoginItemFailure::Kind::ProgramRelative: return "the app's executable has a relative path";
    case LoginItemFailure::Kind::Other: return failure.text;
  }
  // Reached only when kind holds a value outside the enumeration.
  return failure.text;
}

std::expected<LoginItem, std::string> LoginItem::create(std::string_view app_name) {
  auto program = platform::own_executable();
  if (!program) return std::unexpected(fmt::format("the app's executable cannot be found: {}", program.error().text));
  return create_for(app_name, *program);
}

std::expected<LoginItem, std::string> LoginItem::create_for(std::string_view app_name,
                                                            const std::filesystem::path& program) {
  // The path becomes part of the entry's text, so one with a stray byte such as 0xff is refused
  // here. Whether the program is absolute and exists is left to set(true), so an item whose
  // program is gone can still be created and turned off.
  if (!is_utf8(program.native())) return std::unexpected("the app's executable has a path that is not UTF-8");
  const auto folder = platform::user_autostart_folder();
  if (!folder) {
    return std::unexpected(
        fmt::format("the login item cannot be made: {}",
                    login_item_error_text({LoginItemFailure::Kind::Other, "this user has no home folder"})));
  }
  return LoginItem(std::string(app_name), program, *folder / desktop_id_of(app_name));
}

std::expected<void, std::string> LoginItem::set(bool on) const {
  if (!on) {
    // Needs neither the program nor an existing entry: turning off an item that is already off
    // succeeds.
    if (auto removed = platform::remove_text_file(entry_path_); !removed) {
      return std::unexpected(login_item_error_text({LoginItemFailure::Kind::Other, removed.error().text}));
    }
    return {};
  }
  // At login a relative path would be resolved against whatever folder the session starts programs
  // in.
  if (!program_.is_absolute())
    return std::unexpected(login_item_error_text({LoginItemFailure::Kind::ProgramRelative, {}}));
  std::error_code error;
  // The overload with an error code does not throw; a path that cannot be examined gives false and
  // is reported as missing too.
  if (!std::filesystem::exists(program_, error)) {
    return std::unexpected(login_item_error_text({LoginItemFailure::Kind::ProgramMissing, {}}));
  }
  platform::DesktopEntry entry;
  entry.name = app_name_;
  entry.program = program_.string();
  entry.arguments = {"--at-login"};
  if (auto written = platform::replace_text_file(entry_path_, platform::desktop_entry_text(entry)); !written) {
    return std::unexpected(login_item_error_text({LoginItemFailure::Kind::Other, written.error().text}));
  }
  return {};
}

bool LoginItem::is_on() const {
  auto text = platform::read_text_file(entry_path_);
  if (!text) {
    brivane_log::error(kLoginItemLogTarget, "Companion: whether the app opens at login cannot be read: {}",
                       login_item_error_text({LoginItemFailure::Kind::Other, text.error().text}));
    return false;
  }
  // No file is the ordinary off state, so it is not logged, unlike the failures around it.
  if (!*text) return false;
  const auto entry = platform::read_desktop_entry(**text);
  if (!entry) {
    brivane_log::error(kLoginItemLogTarget, "Companion: whether the app opens at login cannot be read: {}",
                       login_item_error_text({LoginItemFailure::Kind::Other,
                                              fmt::format("{} is not a desktop entry", entry_path_.string())}));
    return false;
  }
  // Desktops turn an autostart entry off with either of these keys and leave the file.
  const auto value = [&](const char* key) {
    const auto found = entry->find(key);
    return found == entry->end() ? std::string() : found->second;
  };
  return value("Hidden") != "true" && value("X-GNOME-Autostart-enabled") != "false";
}

void turn_on_login_item_once(const LoginItem& item, const std::filesystem::path& data_dir) {
  const auto note = data_dir / "login-item";
  std::error_code error;
  // Looks at the name itself without following a link, so even a dangling link counts as the note.
  // A lookup that fails is treated like a missing note.
  const auto status = std::filesystem::symlink_status(note, error);
  if (!error && std::filesystem::exists(status)) return;
  if (auto turned = item.set(true); !turned) {
    brivane_log::warn(kLoginItemLogTarget, "Companion: opening at login could not be turned on: {}", turned.error());
    return;
  }
  // Here a true result means failure, the reverse of the expected values above. The item stays on
  // after such a failure, but the next start finds no note and turns it on again.
  if (auto written = platform::write_whole_file(note, "", std::nullopt)) {
    brivane_log::warn(kLoginItemLogTarget, "Companion: noting that opening at login is on failed: {}",
                      platform::os_error_text(written));
  }
  brivane_log::info(kLoginItemLogTarget, "Companion: opening at login turned on");
}

}  // namespace brivane_companion
