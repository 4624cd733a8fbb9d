#include "core/src/json/writer.h"

#include <charconv>

#include "core/src/json/number.h"
#include "core/src/json/value.h"
#include "platform/check.h"

namespace brivane_core::json {
namespace {

template <typename I>
void append_integer(std::string& out, I value) {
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
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out += '"';
}

void Writer::new_line(std::size_t depth) {
  if (style_ != Style::Pretty) return;
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

void Writer::before_value() {
  if (levels_.empty()) {
    BRIVANE_CHECK(out_.empty(), "a JSON writer was given a second top value");
    return;
  }
  Level& level = levels_.back();
  if (level.object) {
    BRIVANE_CHECK(after_key_, "a JSON object member was written without its key");
    after_key_ = false;
    return;
  }
  if (level.has_items) out_ += ',';
  level.has_items = true;
  new_line(levels_.size());
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  levels_.push_back(Level{true, false});
  return *this;
}

Writer& Writer::end_object() {
  BRIVANE_CHECK(!levels_.empty() && levels_.back().object && !after_key_, "a JSON object was closed out of turn");
  const bool has_items = levels_.back().has_items;
  levels_.pop_back();
  if (has_items) new_line(levels_.size());
  out_ += '}';
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  levels_.push_back(Level{false, false});
  return *this;
}

Writer& Writer::end_array() {
  BRIVANE_CHECK(!levels_.empty() && !levels_.back().object, "a JSON array was closed out of turn");
  const bool has_items = levels_.back().has_items;
  levels_.pop_back();
  if (has_items) new_line(levels_.size());
  out_ += ']';
  return *this;
}

Writer& Writer::key(std::string_view key) {
  BRIVANE_CHECK(!levels_.empty() && levels_.back().object && !after_key_, "a JSON key was written outside an object");
  Level& level = levels_.back();
  if (level.has_items) out_ += ',';
  level.has_items = true;
  new_line(levels_.size());
  append_quoted(out_, key);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::number(double value) {
  before_value();
  append_double(out_, value);
  return *this;
}

Writer& Writer::integer(std::int64_t value) {
  before_value();
  append_integer(out_, value);
  return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  append_integer(out_, value);
  return *this;
}

Writer& Writer::string(std::string_view value) {
  before_value();
  append_quoted(out_, value);
  return *this;
}

Writer& Writer::value(const Value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return null();
    case boost::json::kind::bool_:
      return boolean(value.get_bool());
    case boost::json::kind::int64:
      return integer(value.get_int64());
    case boost::json::kind::uint64:
      return unsigned_integer(value.get_uint64());
    case boost::json::kind::double_:
      return number(value.get_double());
    case boost::json::kind::string:
      return string(std::string_view(value.get_string().data(), value.get_string().size()));
    case boost::json::kind::array:
      begin_array();
      for (const Value& element : value.get_array()) this->value(element);
      return end_array();
    case boost::json::kind::object:
      break;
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
void write_json(Writer& writer, const char* value) { writer.string(value); }
void write_json(Writer& writer, bool value) { writer.boolean(value); }
void write_json(Writer& writer, double value) { writer.number(value); }
void write_json(Writer& writer, const Value& value) { writer.value(value); }

}  // namespace brivane_core::json
