/*
 * Reads what media players publish over MPRIS on the session bus and offers it as media sessions.
 * MprisSource opens a connection and returns a Connecting, whose wait lasts until the bus has
 * accepted it and then yields an MprisManager. The manager's current_session lists the bus names,
 * reads each player's state, chooses one and wraps it in an MprisSession. That session is a
 * snapshot: its values come from the PlayerState and do not follow the player. Calls on a
 * connection go through Bus, whose mutex admits one at a time.
 */
#include "platform/linux/mpris_media_sessions.h"

#include <cerrno>

#include <systemd/sd-bus.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/os_error.h"

namespace brivane_platform::linux_backend {
namespace {

constexpr std::string_view kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
// A player that takes longer than this to answer is passed over.
constexpr std::uint64_t kCallTimeoutUs = 1'000'000;

// The unexpected value converts to a MediaResult whatever its value type, so functions with
// different results can share this helper.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The result r is a negative errno, hence the sign change. If the call left a D-Bus error with a
// message, its message and name go into the text; otherwise the errno's text stands alone.
std::string bus_text(int r, const sd_bus_error* error) {
  if (error != nullptr && sd_bus_error_is_set(error) && error->message != nullptr) {
    return os_error(-r, fmt::format("{} ({})", error->message, error->name)).text;
  }
  return os_error_text(-r);
}

// Gives back the caller's reference to a reply. A unique_ptr does not call its deleter for null,
// so a reply can be wrapped before the call's result is checked.
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd_bus_error may own allocated strings. Freeing them in the destructor covers the early
// returns, and the failure text is built while the holder still lives.
class ErrorHolder {
 public:
  ~ErrorHolder() { sd_bus_error_free(&error); }
  sd_bus_error error = SD_BUS_ERROR_NULL;
};

// One connection, used by one caller at a time: sd-bus connections are not thread-safe.
class Bus {
 public:
  // Takes over the caller's reference to the connection; the destructor sends what is still
  // queued, closes the connection and releases it.
  explicit Bus(sd_bus* bus) : bus_(bus) {}
  ~Bus() { sd_bus_flush_close_unref(bus_); }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Waits until the bus has taken this connection in.
  MediaResult<void> wait_running() {
    std::lock_guard lock(mutex_);
    // The name itself is not used: sd-bus can give it only after the bus has answered the
    // greeting, so asking for it does the waiting.
    const char* unique = nullptr;
    if (int r = sd_bus_get_unique_name(bus_, &unique); r < 0) return fail(os_error_text(-r));
    return {};
  }

  MediaResult<std::vector<std::string>> list_names() {
    std::lock_guard lock(mutex_);
    ErrorHolder error;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ListNames", &error.error, &raw, "");
    Message reply(raw);
    if (r < 0) return fail(bus_text(r, &error.error));
    char** names = nullptr;
    if (r = sd_bus_message_read_strv(reply.get(), &names); r < 0) return fail(os_error_text(-r));
    std::vector<std::string> out;
    // The array and its strings are allocated for the caller, so each string is freed after it is
    // copied, and the array last. A null array counts as empty.
    for (char** name = names; name != nullptr && *name != nullptr; ++name) {
      out.emplace_back(*name);
      free(*name);
    }
    free(names);
    return out;
  }

  // Properties.GetAll of one interface; `each` reads or skips every property's variant.
  MediaResult<void> get_all(const std::string& destination, const char* interface,
                            const std::function<int(sd_bus_message*, std::string_view key, const char* type)>& each) {
    // The lock is held while the callback runs, so the callback must not call a locking method of
    // this Bus: the mutex is not recursive and the thread would block itself.
    std::lock_guard lock(mutex_);
    ErrorHolder error;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_call_method(bus_, destination.c_str(), kObjectPath, "org.freedesktop.DBus.Properties", "GetAll",
                               &error.error, &raw, "s", interface);
    Message reply(raw);
    if (r < 0) return fail(bus_text(r, &error.error));
    // Values that the callback stored before a failing entry stay stored; the caller has to
    // discard them if it needs all or nothing.
    if (r = read_dict(reply.get(), each); r < 0) return fail(os_error_text(-r));
    return {};
  }

  // An a{sv} dictionary: for each entry its key and the variant's type, with the message
  // standing at the variant.
  static int read_dict(sd_bus_message* m,
                       const std::function<int(sd_bus_message*, std::string_view key, const char* type)>& each) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    // Entering gives 0 at the end of the array and a negative errno on failure; both end the loop
    // and are told apart after it.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
      const char* key = nullptr;
      if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
      // For a variant, the peek gives 'v' as the kind and the signature of the value inside as the
      // type, "s" for a string.
      char kind = 0;
      const char* type = nullptr;
      if ((r = sd_bus_message_peek_type(m, &kind, &type)) < 0) return r;
      if (kind != 'v' || type == nullptr) return -EBADMSG;
      // The callback must move the message past the whole variant, by reading or skipping it; with
      // something left unread, leaving the entry fails.
      if ((r = each(m, key, type)) < 0) return r;
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
  }

 private:
  std::mutex mutex_;
  sd_bus* bus_;
};

int skip(sd_bus_message* m) { return sd_bus_message_skip(m, "v"); }

// A value of another type is skipped and counts as success with out unchanged, so one oddly typed
// property does not cost the player its other values. The text is copied because the pointer
// belongs to the message.
int read_text(sd_bus_message* m, const char* type, std::optional<std::string>& out) {
  if (std::string_view(type) != "s" && std::string_view(type) != "o") return skip(m);
  const char* text = nullptr;
  int r = sd_bus_message_read(m, "v", type, &text);
  if (r >= 0 && text != nullptr) out = text;
  return r;
}

// Whole numbers of the integer types; one past the signed range is the largest value.
int read_integer(sd_bus_message* m, const char* type, std::optional<std::int64_t>& out) {
  // Each branch reads into a variable of exactly the width its type letter stands for, since
  // sd_bus_message_read writes through a pointer whose type it cannot check.
  const std::string_view t = type;
  int r = 0;
  if (t == "x") {
    std::int64_t v = 0;
    r = sd_bus_message_read(m, "v", "x", &v);
    out = v;
  } else if (t == "t") {
    std::uint64_t v = 0;
    r = sd_bus_message_read(m, "v", "t", &v);
    // The value 2^63 becomes 2^63 - 1 here; a cast alone would turn it negative.
    out = static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
  } else if (t == "i") {
    std::int32_t v = 0;
    r = sd_bus_message_read(m, "v", "i", &v);
    out = v;
  } else if (t == "u") {
    std::uint32_t v = 0;
    r = sd_bus_message_read(m, "v", "u", &v);
    out = v;
  } else {
    return skip(m);
  }
  // A failed read leaves v at 0, which must not pass for a number that the player gave.
  if (r < 0) out.reset();
  return r;
}

// Accepts a list of strings and also a single string, which becomes a list of one. An empty list
// is stored as such and stays distinct from none.
int read_texts(sd_bus_message* m, const char* type, std::optional<std::vector<std::string>>& out) {
  if (std::string_view(type) == "s") {
    std::optional<std::string> one;
    int r = read_text(m, type, one);
    if (one) out = std::vector<std::string>{*one};
    return r;
  }
  if (std::string_view(type) != "as") return skip(m);
  int r = sd_bus_message_enter_container(m, 'v', "as");
  if (r < 0) return r;
  char** texts = nullptr;
  if ((r = sd_bus_message_read_strv(m, &texts)) < 0) return r;
  std::vector<std::string> list;
  for (char** t = texts; t != nullptr && *t != nullptr; ++t) {
    list.emplace_back(*t);
    free(*t);
  }
  free(texts);
  out = std::move(list);
  return sd_bus_message_exit_container(m);
}

// What one player said of itself.
struct PlayerState {
  std::string bus_name;
  // None, here and in the other optional fields, means that the player left the value out or gave
  // it in a type that is not read.
  std::optional<std::string> status;
  // Position and length are kept in microseconds, as the player gives them, and become ticks only
  // when the timeline is asked for.
  std::optional<std::int64_t> position_us;
  std::optional<std::int64_t> length_us;
  std::optional<std::string> title;
  std::optional<std::vector<std::string>> artists;
  std::optional<std::string> album;
  std::optional<std::string> art_url;
  std::optional<std::string> identity;
  std::optional<std::string> desktop_entry;
  // The clock time just after the player's answer, in ticks of 100 nanoseconds, with
  // kUnixEpochTicks standing for the start of 1970.
  std::int64_t read_at_ticks = 0;
};

// Fills a state from one GetAll call. Metadata is a dictionary inside the outer one, so the
// callback runs read_dict again on the same message, which takes no lock and sends nothing.
MediaResult<PlayerState> read_player(Bus& bus, const std::string& name) {
  PlayerState state;
  state.bus_name = name;
  auto read = bus.get_all(
      name, "org.mpris.MediaPlayer2.Player", [&](sd_bus_message* m, std::string_view key, const char* type) {
        if (key == "PlaybackStatus") return read_text(m, type, state.status);
        if (key == "Position") return read_integer(m, type, state.position_us);
        if (key != "Metadata" || std::string_view(type) != "a{sv}") return skip(m);
        // The variant is entered first because read_dict expects to stand at the array, and left
        // afterwards so that the outer loop can leave its entry.
        int r = sd_bus_message_enter_container(m, 'v', "a{sv}");
        if (r < 0) return r;
        r = Bus::read_dict(m, [&](sd_bus_message* inner, std::string_view field, const char* field_type) {
          if (field == "xesam:title") return read_text(inner, field_type, state.title);
          if (field == "xesam:artist") return read_texts(inner, field_type, state.artists);
          if (field == "xesam:album") return read_text(inner, field_type, state.album);
          if (field == "mpris:length") return read_integer(inner, field_type, state.length_us);
          if (field == "mpris:artUrl") return read_text(inner, field_type, state.art_url);
          return skip(inner);
        });
        if (r < 0) return r;
        return sd_bus_message_exit_container(m);
      });
  // A state filled only in part is dropped with the failure.
  if (!read) return fail(read.error());
  // The moment of the position: now, since players answer with the position of this moment.
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A second has 10,000,000 ticks, so a reading 1.5 seconds after the start of 1970 gives
  // kUnixEpochTicks + 15,000,000.
  state.read_at_ticks =
      kUnixEpochTicks +
      std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(since).count();
  return state;
}

// The app's names, from the player's root interface; a player without them keeps none.
void read_identity(Bus& bus, PlayerState& state) {
  (void)bus.get_all(state.bus_name, "org.mpris.MediaPlayer2",
                    [&](sd_bus_message* m, std::string_view key, const char* type) {
                      if (key == "Identity") return read_text(m, type, state.identity);
                      if (key == "DesktopEntry") return read_text(m, type, state.desktop_entry);
                      return skip(m);
                    });
}

// One microsecond is 10 ticks: 2,500,000 us become 25,000,000 ticks. A product beyond 64 bits is a
// failure instead of a wrapped number.
MediaResult<std::int64_t> ticks_of_us(const std::optional<std::int64_t>& us, std::string_view what) {
  if (!us) return fail(fmt::format("the player gives no {}", what));
  std::int64_t ticks = 0;
  if (__builtin_mul_overflow(*us, std::int64_t{10}, &ticks))
    return fail(fmt::format("the player's {} is out of range", what));
  return ticks;
}

// Answers from the state it was built with. A value that the player left out fails in its own
// result and leaves the others usable.
class MprisSession final : public MediaSession {
 public:
  MprisSession(PlayerState state, ArtUrlOptions art) : state_(std::move(state)), art_(std::move(art)) {}

  MediaResult<std::string> source_app_user_model_id() override {
    if (state_.desktop_entry && !state_.desktop_entry->empty()) return *state_.desktop_entry;
    // "org.mpris.MediaPlayer2.firefox.instance_1_84" is "firefox".
    std::string_view id = std::string_view(state_.bus_name).substr(kPlayerPrefix.size());
    // The prefix can be cut off unchecked because current_session admits only longer names. A name
    // without an instance part keeps its whole rest: "org.mpris.MediaPlayer2.vlc" gives "vlc".
    if (const auto instance = id.find(".instance"); instance != std::string_view::npos) id = id.substr(0, instance);
    return std::string(id);
  }

  MediaResult<std::string> app_display_name() override {
    if (!state_.identity) return fail("the player gives no Identity");
    return *state_.identity;
  }

  MediaResult<std::uint32_t> playback_status() override {
    if (!state_.status) return fail("the player gives no PlaybackStatus");
    if (*state_.status == "Playing") return playback_status::kPlaying;
    if (*state_.status == "Paused") return playback_status::kPaused;
    if (*state_.status == "Stopped") return playback_status::kStopped;
    return fail(fmt::format("the player's PlaybackStatus {} is none of Playing, Paused and Stopped", *state_.status));
  }

  MediaResult<MediaTimeline> timeline_properties() override {
    MediaTimeline timeline;
    timeline.start_time = 0;
    // A length of 0 or less counts as not given; 180,000,000 us give an end of 1,800,000,000
    // ticks.
    timeline.end_time = state_.length_us && *state_.length_us > 0 ? ticks_of_us(state_.length_us, "mpris:length")
                                                                  : fail("the player gives no mpris:length");
    timeline.position = ticks_of_us(state_.position_us, "Position");
    timeline.last_updated_time = state_.read_at_ticks;
    return timeline;
  }

  Started<MediaProperties> try_get_media_properties_async() override {
    MediaProperties properties;
    properties.title = state_.title ? MediaResult<std::string>(*state_.title) : fail("the player gives no xesam:title");
    if (state_.artists) {
      std::string joined;
      for (const auto& artist : *state_.artists) {
        // Empty names add neither text nor separator: "A", "" and "B" give "A, B". A list without
        // any name gives an empty artist, which is still a success.
        if (artist.empty()) continue;
        if (!joined.empty()) joined += ", ";
        joined += artist;
      }
      properties.artist = std::move(joined);
    } else {
      properties.artist = fail("the player gives no xesam:artist");
    }
    properties.album_title =
        state_.album ? MediaResult<std::string>(*state_.album) : fail("the player gives no xesam:album");
    if (state_.art_url && !state_.art_url->empty()) {
      properties.thumbnail = art_url_thumbnail(*state_.art_url, art_);
    } else {
      properties.thumbnail = fail("the player gives no mpris:artUrl");
    }
    // Nothing is left to wait for, so the operation is returned already completed.
    return completed<MediaProperties>(std::move(properties));
  }

 private:
  PlayerState state_;
  ArtUrlOptions art_;
};

// Keeps the connection but no player data: each current_session call lists and reads the players
// afresh.
class MprisManager final : public MediaSessionManager {
 public:
  MprisManager(std::shared_ptr<Bus> bus, ArtUrlOptions art) : bus_(std::move(bus)), art_(std::move(art)) {}

  // Having no player that answers is a success with a null session; only a failure to list the
  // names is an error.
  MediaResult<std::shared_ptr<MediaSession>> current_session() override {
    auto names = bus_->list_names();
    if (!names) return fail(names.error());
    std::vector<std::string> players;
    for (auto& name : *names) {
      if (name.starts_with(kPlayerPrefix) && name.size() > kPlayerPrefix.size()) players.push_back(std::move(name));
    }
    // Sorting makes the choice independent of the order in which the bus lists names: of two
    // playing players, the first by name is taken.
    std::sort(players.begin(), players.end());

    // Players that do not answer are passed over.
    std::vector<PlayerState> states;
    for (const auto& name : players) {
      // The players are asked one after another, so two that do not answer can hold this call for
      // about two seconds.
      if (auto state = read_player(*bus_, name)) states.push_back(std::move(*state));
    }
    if (states.empty()) return std::shared_ptr<MediaSession>();
    // A playing player comes before a paused one, and failing both the first that answered is
    // taken. A state without a status equals neither text.
    auto chosen = std::find_if(states.begin(), states.end(), [](const auto& s) { return s.status == "Playing"; });
    if (chosen == states.end()) {
      chosen = std::find_if(states.begin(), states.end(), [](const auto& s) { return s.status == "Paused"; });
    }
    if (chosen == states.end()) chosen = states.begin();
    // Asking only the chosen player spares the others a second call.
    read_identity(*bus_, *chosen);
    return std::shared_ptr<MediaSession>(std::make_shared<MprisSession>(std::move(*chosen), art_));
  }

 private:
  std::shared_ptr<Bus> bus_;
  ArtUrlOptions art_;
};

// What a bus that cannot be reached gives, named as such (the system's error alone, such
// as "No such file or directory", would not say what was missing).
std::string unreachable(const std::string& why) { return "the session bus cannot be reached: " + why; }

// sd-bus finds the user's bus through these two; without either there is nothing to ask.
std::string no_session_bus(int r) {
  if (r == -ENOMEDIUM) return "there is no session bus: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set";
  return unreachable(os_error_text(-r));
}

// Holds a connection that has been started but perhaps not yet accepted. A successful wait moves
// the connection into the manager, so wait must not be called again after it.
class Connecting final : public PendingOperation<std::shared_ptr<MediaSessionManager>> {
 public:
  Connecting(std::shared_ptr<Bus> bus, ArtUrlOptions art) : bus_(std::move(bus)), art_(std::move(art)) {}
  MediaResult<std::shared_ptr<MediaSessionManager>> wait() override {
    if (auto running = bus_->wait_running(); !running) return fail(unreachable(running.error()));
    return std::shared_ptr<MediaSessionManager>(std::make_shared<MprisManager>(std::move(bus_), std::move(art_)));
  }

 private:
  std::shared_ptr<Bus> bus_;
  ArtUrlOptions art_;
};

// Each request opens a connection of its own, which its Connecting and then its manager keep
// alive.
class MprisSource final : public MediaSessionSource {
 public:
  MprisSource(std::string address, ArtUrlOptions art) : address_(std::move(address)), art_(std::move(art)) {}

  Started<std::shared_ptr<MediaSessionManager>> request_manager_async() override {
    sd_bus* raw = nullptr;
    int r = 0;
    if (address_.empty()) {
      r = sd_bus_open_user(&raw);
      if (r < 0) return fail(no_session_bus(r));
    } else {
      if ((r = sd_bus_new(&raw)) < 0) return fail(os_error_text(-r));
      // The Bus takes the connection over at once, so the failing returns below release it.
      auto bus = std::make_shared<Bus>(raw);
      // The address and the bus-client mark have to be set before the start. Without the mark
      // sd-bus would send no greeting and get no unique name.
      if ((r = sd_bus_set_address(raw, address_.c_str())) < 0 || (r = sd_bus_set_bus_client(raw, 1)) < 0 ||
          (r = sd_bus_set_method_call_timeout(raw, kCallTimeoutUs)) < 0) {
        return fail(os_error_text(-r));
      }
      // This only begins the connecting; what goes wrong later appears in Connecting's wait.
      if ((r = sd_bus_start(raw)) < 0) return fail(unreachable(os_error_text(-r)));
      return std::make_unique<Connecting>(std::move(bus), art_);
    }
    auto bus = std::make_shared<Bus>(raw);
    // sd_bus_open_user has already started this connection, so the time limit is set on it
    // afterwards; it applies to the method calls that follow.
    if ((r = sd_bus_set_method_call_timeout(raw, kCallTimeoutUs)) < 0) return fail(os_error_text(-r));
    return std::make_unique<Connecting>(std::move(bus), art_);
  }

 private:
  std::string address_;
  ArtUrlOptions art_;
};

}  // namespace

std::shared_ptr<MediaSessionSource> mpris_media_sessions(std::string bus_address, ArtUrlOptions art) {
  return std::make_shared<MprisSource>(std::move(bus_address), std::move(art));
}

}  // namespace brivane_platform::linux_backend

namespace brivane_platform {

std::shared_ptr<MediaSessionSource> system_media_sessions() { return linux_backend::mpris_media_sessions(); }

}  // namespace brivane_platform
