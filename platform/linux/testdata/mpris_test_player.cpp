// A media player for tests: it owns org.mpris.MediaPlayer2.<name> on the session bus
// (DBUS_SESSION_BUS_ADDRESS) and tells the status, metadata and position given on its
// command line, then prints "ready" and serves until it is ended.
//
// A test changes what it tells by calling its method brivane.test.Player.Set(name, value)
// with the name PlaybackStatus or Identity: the player takes the new value and signals the
// change as players do (PropertiesChanged) before it replies.
//
//   mpris_test_player --name one --status Playing --title T --artist A --artist B --album L
//                     --length-us 200000000 --position-us 42000000 --art-url file:///c.png
//                     --identity "Test Player" --desktop-entry test-player
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace {

// What the player tells. The property getters read it at each request, so a change shows in the
// next answer. An empty text or a negative length means "not given", and get_metadata then leaves
// that entry out.
struct Player {
  std::string name = "test";
  std::string status = "Playing";
  std::string title;
  std::vector<std::string> artists;
  std::string album;
  std::string art_url;
  std::string identity;
  std::string desktop_entry;
  std::int64_t length_us = -1;
  std::int64_t position_us = 0;
};

// One object shared by main, the getters and set_property. It needs no lock, because sd-bus runs
// the callbacks inside sd_bus_process on the main thread.
Player player;

// sd-bus hands each getter a reply that is ready for the value. The type appended must be the one
// the vtable declares for the property, and a negative return makes the request fail.
int get_identity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", player.identity.c_str());
}

int get_desktop_entry(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", player.desktop_entry.c_str());
}

int get_status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", player.status.c_str());
}

int get_position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "x", player.position_us);
}

// Builds the a{sv} dictionary entry by entry. Once a step fails, r stays negative and the later
// steps are skipped, so the first error is the one returned.
int get_metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  if (r < 0) return r;
  // This entry does not depend on the command line, so the dictionary has a track id even when
  // nothing else was given.
  r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", "/org/example/track/1");
  if (r >= 0 && !player.title.empty())
    r = sd_bus_message_append(reply, "{sv}", "xesam:title", "s", player.title.c_str());
  if (r >= 0 && !player.album.empty())
    r = sd_bus_message_append(reply, "{sv}", "xesam:album", "s", player.album.c_str());
  // Zero is a length and is sent; only a negative value, such as the default -1, leaves the entry
  // out.
  if (r >= 0 && player.length_us >= 0) r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x", player.length_us);
  if (r >= 0 && !player.art_url.empty()) {
    r = sd_bus_message_append(reply, "{sv}", "mpris:artUrl", "s", player.art_url.c_str());
  }
  if (r >= 0 && !player.artists.empty()) {
    // The number of artists is known only at run time, so the entry is opened piece by piece
    // instead of in one append call. Artists A and B give the key xesam:artist with a variant that
    // holds the array ["A", "B"].
    r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "xesam:artist");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "as");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "s");
    for (const auto& artist : player.artists) {
      if (r >= 0) r = sd_bus_message_append(reply, "s", artist.c_str());
    }
    // Containers close from the inside out: the array, then the variant, then the dictionary
    // entry.
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r < 0) return r;
  // Closes the dictionary opened at the top; without this the reply would be incomplete.
  return sd_bus_message_close_container(reply);
}

const sd_bus_vtable root_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Identity", "s", get_identity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", get_desktop_entry, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable player_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", get_status, 0, 0),
    SD_BUS_PROPERTY("Metadata", "a{sv}", get_metadata, 0, 0),
    SD_BUS_PROPERTY("Position", "x", get_position, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_VTABLE_END,
};

// Takes the new value and tells the bus it changed, as players do.
int set_property(sd_bus_message* call, void*, sd_bus_error* error) {
  // Both pointers refer to text inside the call message, which sd-bus keeps valid while this
  // handler runs. The player's strings take copies, so nothing points into the message afterwards.
  const char* name = nullptr;
  const char* value = nullptr;
  int r = sd_bus_message_read(call, "ss", &name, &value);
  if (r < 0) return r;
  const std::string property = name;
  const char* interface = nullptr;
  if (property == "PlaybackStatus") {
    player.status = value;
    interface = "org.mpris.MediaPlayer2.Player";
  } else if (property == "Identity") {
    player.identity = value;
    interface = "org.mpris.MediaPlayer2";
  } else {
    // sd_bus_error_set returns a negative number, so the caller gets this error as its reply, with
    // no value changed and no signal sent.
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "not a property this player changes");
  }
  // The arguments follow "sa{sv}as": the interface, one changed entry with its name, type and
  // value, then zero invalidated names. Set("PlaybackStatus", "Paused") thus signals
  // {"PlaybackStatus": "Paused"} for the Player interface. It goes out before the reply, so a test
  // that has the reply knows the signal was sent.
  r = sd_bus_emit_signal(sd_bus_message_get_bus(call), "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                         "PropertiesChanged", "sa{sv}as", interface, 1, name, "s", value, 0);
  if (r < 0) return r;
  return sd_bus_reply_method_return(call, "");
}

// Set takes two strings, which set_property reads as "ss", and its reply is empty.
const sd_bus_vtable control_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Set", "ss", "", set_property, 0),
    SD_BUS_VTABLE_END,
};

// sd-bus reports failures as negative errno values, so r is negated to find its text: -2 becomes
// 2, ENOENT. The returned 1 is main's exit code.
int fail(const char* what, int r) {
  std::fprintf(stderr, "mpris_test_player: %s: %s\n", what,
               std::error_code(-r, std::generic_category()).message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Options come in pairs of name and value; the bound i + 1 < argc keeps the value inside argv.
  // Repeating --artist adds an artist, while repeating another option replaces its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--name")
      player.name = value;
    else if (option == "--status")
      player.status = value;
    else if (option == "--title")
      player.title = value;
    else if (option == "--artist")
      player.artists.emplace_back(value);
    else if (option == "--album")
      player.album = value;
    else if (option == "--art-url")
      player.art_url = value;
    else if (option == "--identity")
      player.identity = value;
    else if (option == "--desktop-entry")
      player.desktop_entry = value;
    else if (option == "--length-us")
      player.length_us = std::strtoll(value, nullptr, 10);
    else if (option == "--position-us")
      player.position_us = std::strtoll(value, nullptr, 10);
    else {
      std::fprintf(stderr, "mpris_test_player: unknown option %s\n", option.c_str());
      return 2;
    }
  }

  sd_bus* bus = nullptr;
  int r = sd_bus_open_user(&bus);
  if (r < 0) return fail("no session bus", r);
  // The three interfaces share one object path. They are added before the name is requested, so a
  // client that sees the name appear finds the object complete.
  r = sd_bus_add_object_vtable(bus, nullptr, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2", root_vtable, nullptr);
  if (r < 0) return fail("no root object", r);
  r = sd_bus_add_object_vtable(bus, nullptr, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player", player_vtable,
                               nullptr);
  if (r < 0) return fail("no player object", r);
  r = sd_bus_add_object_vtable(bus, nullptr, "/org/mpris/MediaPlayer2", "brivane.test.Player", control_vtable, nullptr);
  if (r < 0) return fail("no control object", r);
  const std::string bus_name = "org.mpris.MediaPlayer2." + player.name;
  // Flags of 0 neither queue for the name nor take it from its owner, so a second player with the
  // same --name ends here with an error.
  r = sd_bus_request_name(bus, bus_name.c_str(), 0);
  if (r < 0) return fail("the name is not given", r);
  std::printf("ready\n");
  // Output to a pipe is buffered, so without the flush a test waiting for "ready" would not see
  // it.
  std::fflush(stdout);

  for (;;) {
    r = sd_bus_process(bus, nullptr);
    if (r < 0) return fail("the bus broke", r);
    // A positive result means that something was handled and more may be queued, so the queue is
    // emptied before the wait.
    if (r > 0) continue;
    // UINT64_MAX sets no time limit: the player sleeps until the bus has something for it.
    r = sd_bus_wait(bus, UINT64_MAX);
    if (r < 0) return fail("the bus broke", r);
  }
}
