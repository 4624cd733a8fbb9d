/*
 * Writes JSON either as text in out_ or as a Value through ValueBuilder, behind the same calls.
 * levels_, after_key_ and wrote_top_ keep the grammar for both: each value passes before_value
 * first, which checks that one may come here and, for text, puts the comma and line break. Keys do
 * the same work in key, so a member's value adds nothing before itself. Calls out of turn fail a
 * check instead of giving broken JSON.
 */
#include "core/src/json/writer.h"

#include <charconv>
#include <cmath>

#include "core/src/json/number.h"
#include "core/src/json/reader.h"
#include "core/src/json/source.h"
#include "core/src/json/value.h"
#include "platform/check.h"

namespace brivane_core::json {
namespace {

template <typename I>
void append_integer(std::string& out, I value) {
  // Enough for the longest cases, 20 digits of uint64 or a sign and 19 digits of int64. to_chars
  // adds no terminator; result.ptr marks the end.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes of UTF-8 from 0x80 up do not compare as negative and get escaped.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Bytes that need no escape are copied in runs: for a"b the run "a" goes out here, then the
    // escape, and "b" after the loop.
    out.append(text.data() + run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out += '"';
}

// The Value a writer of values builds: each value goes where its text would have put it.
class Writer::ValueBuilder {
 public:
  // Puts `value` where the next value goes and gives it.
  Value& place(Value value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return root_;
    }
    Value& container = *open_.back();
    if (container.is_array()) return container.get_array().emplace_back(std::move(value));
    // As the reader does: a repeated key keeps its first place and its last value.
    auto slot = container.get_object().emplace(boost::json::string_view(key_.data(), key_.size()), nullptr).first;
    // emplace inserts only a key that is absent and otherwise gives the old slot, so this line
    // fills a new member and replaces a repeated one alike.
    slot->value() = std::move(value);
    return slot->value();
  }

  void open(Value container) {
    // True when kMaxDepth containers are already open and this would be one more. Building goes
    // on; only take then refuses the result.
    if (open_.size() >= kMaxDepth) exact_ = false;
    open_.push_back(&place(std::move(container)));
  }
  void close() { open_.pop_back(); }
  void set_key(std::string_view key) {
    text(key);
    // Copied, because the caller's text may be gone when the value comes. One key is enough for
    // all levels: a container is placed under its key when it opens, before any inner key
    // overwrites it.
    key_.assign(key);
  }
  void text(std::string_view text) {
    if (!is_well_formed_utf8(text)) exact_ = false;
  }

  std::optional<Value> take() {
    // exact_ never goes back to true, so one bad string or one level too many anywhere gives none
    // for the whole value.
    if (!exact_) return std::nullopt;
    return std::move(root_);
  }

 private:
  Value root_;
  // The pointers hold because a container gets no new entry while one inside it is open, so the
  // storage of the inner one does not move.
  std::vector<Value*> open_;  // the containers being written, outermost first
  std::string key_;           // of the next member of the innermost object
  bool exact_ = true;
};

Writer::Writer(Style style) : style_(style) {}
// The builder is on the heap, so moving the Writer leaves root_ at the address that open_ may
// point to.
Writer::Writer(ToValue) : style_(Style::Compact), builder_(std::make_unique<ValueBuilder>()) {}
// Defined here and not in the header, where ValueBuilder is incomplete and unique_ptr could not
// delete it.
Writer::~Writer() = default;
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

std::optional<Value> Writer::take_value() {
  BRIVANE_CHECK(builder_ != nullptr && levels_.empty(), "a JSON value was taken from a text writer or unfinished");
  return builder_->take();
}

void Writer::new_line(std::size_t depth) {
  if (style_ != Style::Pretty) return;
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

void Writer::before_value() {
  if (levels_.empty()) {
    // Any JSON value has at least one character, so empty text means nothing was written. A value
    // writer has no text, and wrote_top_ tells it instead.
    BRIVANE_CHECK(builder_ ? !wrote_top_ : out_.empty(), "a JSON writer was given a second top value");
    wrote_top_ = true;
    return;
  }
  Level& level = levels_.back();
  if (level.object) {
    BRIVANE_CHECK(after_key_, "a JSON object member was written without its key");
    // The comma, line break and key were written by key(); the value only uses up the flag.
    after_key_ = false;
    return;
  }
  const bool had_items = level.has_items;
  level.has_items = true;
  if (builder_) return;
  if (had_items) out_ += ',';
  // One indent step for each open container, so an element directly in the top array gets two
  // spaces.
  new_line(levels_.size());
}

Writer& Writer::begin_object() { return open_level(true); }
Writer& Writer::end_object() { return close_level(true); }
Writer& Writer::begin_array() { return open_level(false); }
Writer& Writer::end_array() { return close_level(false); }

Writer& Writer::open_level(bool object) {
  // Has to come before the push: the new container is an item of its parent, and pushed first it
  // would count as an item of itself.
  before_value();
  if (builder_) {
    builder_->open(object ? Value(boost::json::object()) : Value(boost::json::array()));
  } else {
    out_ += object ? '{' : '[';
  }
  levels_.push_back(Level{object, false});
  return *this;
}

Writer& Writer::close_level(bool object) {
  // after_key_ refuses a close between a key and its value, which would leave a member without
  // one.
  BRIVANE_CHECK(!levels_.empty() && levels_.back().object == object && !after_key_,
                object ? "a JSON object was closed out of turn" : "a JSON array was closed out of turn");
  const bool has_items = levels_.back().has_items;
  levels_.pop_back();
  if (builder_) {
    builder_->close();
    return *this;
  }
  // The level is already popped, so the bracket lines up with the line that opened it. An empty
  // container gets no line break and stays {} or [].
  if (has_items) new_line(levels_.size());
  out_ += object ? '}' : ']';
  return *this;
}

Writer& Writer::key(std::string_view key) {
  BRIVANE_CHECK(!levels_.empty() && levels_.back().object && !after_key_, "a JSON key was written outside an object");
  Level& level = levels_.back();
  const bool had_items = level.has_items;
  // Set here for objects, since before_value returns before its own has_items step when a value
  // follows a key.
  level.has_items = true;
  after_key_ = true;
  if (builder_) {
    builder_->set_key(key);
    return *this;
  }
  if (had_items) out_ += ',';
  new_line(levels_.size());
  append_quoted(out_, key);
  out_ += style_ == Style::Pretty ? ": " : ":";
  return *this;
}

Writer& Writer::null() {
  before_value();
  if (builder_) {
    builder_->place(Value(nullptr));
  } else {
    out_ += "null";
  }
  return *this;
}

Writer& Writer::boolean(bool value) {
  before_value();
  if (builder_) {
    builder_->place(Value(value));
  } else {
    out_ += value ? "true" : "false";
  }
  return *this;
}

Writer& Writer::number(double value) {
  before_value();
  if (builder_) {
    // A value that is not finite is written, and so read, as null.
    builder_->place(std::isfinite(value) ? Value(value) : Value(nullptr));
  } else {
    append_double(out_, value);
  }
  return *this;
}

Writer& Writer::integer(std::int64_t value) {
  before_value();
  if (builder_) {
    // The reader takes an integer that is not negative as unsigned.
    builder_->place(value >= 0 ? Value(static_cast<std::uint64_t>(value)) : Value(value));
  } else {
    append_integer(out_, value);
  }
  return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  if (builder_) {
    builder_->place(Value(value));
  } else {
    append_integer(out_, value);
  }
  return *this;
}

Writer& Writer::string(std::string_view value) {
  before_value();
  if (builder_) {
    // Only notes whether the bytes are well-formed UTF-8; the string is placed either way, and
    // take_value gives none if they were not.
    builder_->text(value);
    builder_->place(Value(boost::json::string_view(value.data(), value.size())));
  } else {
    append_quoted(out_, value);
  }
  return *this;
}

Writer& Writer::value(const Value& value) {
  // Goes through the public calls, so separators, checks and number kinds come out as if written
  // by hand. Containers recurse once per level of nesting.
  switch (value.kind()) {
    case boost::json::kind::null: return null();
    case boost::json::kind::bool_: return boolean(value.get_bool());
    case boost::json::kind::int64: return integer(value.get_int64());
    case boost::json::kind::uint64: return unsigned_integer(value.get_uint64());
    case boost::json::kind::double_: return number(value.get_double());
    case boost::json::kind::string:
      return string(std::string_view(value.get_string().data(), value.get_string().size()));
    case boost::json::kind::array:
      begin_array();
      for (const Value& element : value.get_array()) this->value(element);
      return end_array();
    case boost::json::kind::object: break;
  }
  begin_object();
  for (const auto& member : value.get_object()) {
    key(std::string_view(member.key().data(), member.key().size()));
    this->value(member.value());
  }
  return end_object();
}

std::string write_compact(const Value& value) {
  Writer writer(Style::Compact);
  writer.value(value);
  return writer.take();
}

std::string write_pretty(const Value& value) {
  Writer writer(Style::Pretty);
  writer.value(value);
  return writer.take();
}

void write_json(Writer& writer, std::string_view value) { writer.string(value); }
void write_json(Writer& writer, const std::string& value) { writer.string(value); }
// Without this overload a string literal would go to bool: pointer to bool is a built-in
// conversion and is preferred to building a string_view.
void write_json(Writer& writer, const char* value) { writer.string(value); }
void write_json(Writer& writer, bool value) { writer.boolean(value); }
void write_json(Writer& writer, double value) { writer.number(value); }
void write_json(Writer& writer, const Value& value) { writer.value(value); }

}  // namespace brivane_core::json
