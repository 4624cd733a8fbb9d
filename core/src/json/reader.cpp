/*
 * Parses JSON from a text in memory, one step at a time as the caller asks. peek() skips white
 * space and names the next value by its first byte; the matching take or enter method then starts
 * on that byte, and next_element() or next_key() walks a container until it closes. All steps
 * share the offset pos_, the nesting count depth_ and first_, which tells whether the current
 * container has yet to be stepped into. Errors turn a byte offset into a line and column.
 */
#include "core/src/json/reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "core/src/encoding/utf8.h"

namespace brivane_core::json {
namespace {

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number literal that from_chars found out of range is too large (true) or
// too small, i.e. rounds to zero (false): the decimal position of its first significant
// digit plus its exponent is positive for every overflow and far below zero for every
// underflow. `literal` is well-formed JSON.
bool literal_overflows(std::string_view literal) {
  // Worked cases: 1e400 has magnitude 1 and exponent 400, so the sum is positive and it overflows;
  // 0.001e-400 has magnitude -2, giving -402, so it rounds to zero.
  std::size_t i = 0;
  if (literal[i] == '-') ++i;
  long long magnitude = 0;
  bool significant = false;
  long long integer_digits = 0;
  while (i < literal.size() && is_digit(literal[i])) {
    ++integer_digits;
    ++i;
  }
  // A lone 0 before the point is not significant; the first significant digit is then looked for
  // in the fraction.
  if (!(integer_digits == 1 && literal[i - 1] == '0')) {
    magnitude = integer_digits;
    significant = true;
  }
  if (i < literal.size() && literal[i] == '.') {
    ++i;
    long long zeros = 0;
    while (i < literal.size() && is_digit(literal[i])) {
      if (!significant) {
        if (literal[i] == '0') {
          ++zeros;
        } else {
          significant = true;
          magnitude = -zeros;
        }
      }
      ++i;
    }
  }
  long long exponent = 0;
  if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    bool negative = false;
    if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
    // The cap keeps an exponent of any length from overflowing the arithmetic, while staying far
    // beyond a double's range.
    for (; i < literal.size(); ++i) exponent = std::min(exponent * 10 + (literal[i] - '0'), 1'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

}  // namespace

// ASCII bytes are passed over directly; the decoder is called only at the start of a longer
// sequence, and the first invalid one ends the check.
bool is_well_formed_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto decoded = encoding::decode_utf8(text, i);
    if (!decoded.valid) return false;
    i += decoded.length;
  }
  return true;
}

ReadError TextReader::error_at(std::size_t offset, ErrorCategory category, std::string message) const {
  const std::string_view before = text_.substr(0, offset);
  const auto last_line_feed = before.rfind('\n');
  const std::size_t line_start = last_line_feed == std::string_view::npos ? 0 : last_line_feed + 1;
  const auto line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
  return ReadError(category, std::move(message), line, offset - line_start);
}

// For errors found after the offending byte was consumed: pos_ already stands behind it.
ReadError TextReader::error(ErrorCategory category, std::string message) const {
  return error_at(pos_, category, std::move(message));
}

// For errors found while the offending byte is only looked at, hence the extra one. At the end of
// the text the offset is clamped, so the place is that of the last byte.
ReadError TextReader::error_ahead(ErrorCategory category, std::string message) const {
  return error_at(std::min(pos_ + 1, text_.size()), category, std::move(message));
}

ReadError TextReader::extra_element() const { return error_ahead(ErrorCategory::Syntax, "trailing characters"); }

Source::Mark TextReader::mark() const { return Mark{depth_, pos_, nullptr, first_}; }

// Restores everything that steers parsing. The string buffers are not part of a mark, so a view
// into one does not regain its old content.
void TextReader::reset(const Mark& mark) {
  depth_ = mark.depth;
  pos_ = mark.offset;
  first_ = mark.first;
}

void TextReader::skip_white_space() {
  while (pos_ < text_.size() && is_white_space(text_[pos_])) ++pos_;
}

ReadResult<void> TextReader::finish() {
  skip_white_space();
  if (pos_ < text_.size()) return fail(error_ahead(ErrorCategory::Syntax, "trailing characters"));
  return {};
}

// Consumes white space but not the value, so calling it twice gives the same answer. Only the
// first byte is judged: "nope" counts as Null here and fails in take_word().
ReadResult<Kind> TextReader::peek() {
  skip_white_space();
  if (pos_ == text_.size()) return fail(error_ahead(ErrorCategory::Eof, "EOF while parsing a value"));
  switch (text_[pos_]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    case '-': return Kind::Number;
    default:
      if (is_digit(text_[pos_])) return Kind::Number;
      return fail(error_ahead(ErrorCategory::Syntax, "expected value"));
  }
}

// Each byte is consumed before it is compared, so the error column names the wrong letter. What
// follows the word is not examined: the x in "nullx" is left for the next step to refuse.
ReadResult<void> TextReader::take_word(std::string_view word) {
  ++pos_;  // the first letter, which peek() saw
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (pos_ == text_.size()) return fail(error(ErrorCategory::Eof, "EOF while parsing a value"));
    if (text_[pos_++] != word[i]) return fail(error(ErrorCategory::Syntax, "expected ident"));
  }
  return {};
}

ReadResult<void> TextReader::take_null() { return take_word("null"); }

// Needs peek() to have returned Bool; any first letter other than t is taken as the start of
// "false".
ReadResult<bool> TextReader::take_bool() {
  const bool value = text_[pos_] == 't';
  BRIVANE_JSON_TRY(take_word(value ? "true" : "false"));
  return value;
}

// Scans with the local index `i` and moves pos_ once the literal is well formed, so syntax errors
// inside it pass their own offset to error_at(). The grammar is checked by hand because from_chars
// is more lenient than JSON, for example about leading zeros.
ReadResult<Number> TextReader::take_number() {
  const std::size_t start = pos_;
  std::size_t i = pos_;
  const std::size_t size = text_.size();
  const bool negative = text_[i] == '-';
  if (negative) {
    ++i;
    if (i == size) return fail(error_at(i, ErrorCategory::Eof, "EOF while parsing a value"));
  }

  std::uint64_t integer = 0;
  bool integer_overflow = false;
  if (text_[i] == '0') {
    ++i;
    // One leading zero only.
    if (i < size && is_digit(text_[i])) return fail(error_at(i + 1, ErrorCategory::Syntax, "invalid number"));
  } else if (is_digit(text_[i])) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (i < size && is_digit(text_[i])) {
      const auto digit = static_cast<std::uint64_t>(text_[i] - '0');
      // Tests before multiplying whether integer * 10 + digit would pass the 64-bit maximum. Once
      // set, the flag stays set and the wrapped integer is not used.
      if (integer > (kMax - digit) / 10) integer_overflow = true;
      integer = integer * 10 + digit;
      ++i;
    }
  } else {
    return fail(error_at(i + 1, ErrorCategory::Syntax, "invalid number"));
  }

  bool is_float = false;
  if (i < size && text_[i] == '.') {
    is_float = true;
    ++i;
    if (i == size) return fail(error_at(i, ErrorCategory::Eof, "EOF while parsing a value"));
    if (!is_digit(text_[i])) return fail(error_at(i + 1, ErrorCategory::Syntax, "invalid number"));
    while (i < size && is_digit(text_[i])) ++i;
  }
  if (i < size && (text_[i] == 'e' || text_[i] == 'E')) {
    is_float = true;
    ++i;
    if (i < size && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (i == size) return fail(error_at(i, ErrorCategory::Eof, "EOF while parsing a value"));
    if (!is_digit(text_[i])) return fail(error_at(i + 1, ErrorCategory::Syntax, "invalid number"));
    while (i < size && is_digit(text_[i])) ++i;
  }
  pos_ = i;

  if (!is_float && !integer_overflow) {
    if (!negative) return Number::of_unsigned(integer);
    // 2^63, the magnitude of the smallest signed value, is one more than the largest positive one.
    constexpr auto kMinMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (integer != 0 && integer <= kMinMagnitude) {
      // -integer computed without overflowing at -2^63.
      return Number::of_signed(static_cast<std::int64_t>(0 - integer));
    }
    // Minus zero and integers below -2^63 become doubles.
  }

  double value = 0.0;
  const std::string_view literal = text_.substr(start, i - start);
  const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  // from_chars leaves `value` unchanged when the result is out of range, so the outcome is settled
  // here: 1e400 is refused, 1e-400 becomes zero with the literal's sign.
  if (result.ec == std::errc::result_out_of_range) {
    if (literal_overflows(literal)) return fail(error(ErrorCategory::Syntax, "number out of range"));
    value = negative ? -0.0 : 0.0;
  }
  return Number::of_float(value);
}

// Expects `at` on the first hex digit and no further than the end of the text, or the subtraction
// would wrap. All four bytes are consumed before a bad digit is reported, so the error points to
// the end of the group.
ReadResult<unsigned> TextReader::scan_hex4(std::size_t& at) {
  if (text_.size() - at < 4) return fail(error_at(text_.size(), ErrorCategory::Eof, "EOF while parsing a string"));
  unsigned value = 0;
  bool valid = true;
  for (std::size_t k = 0; k < 4; ++k) {
    const int digit = hex_value(text_[at + k]);
    if (digit < 0) valid = false;
    value = value * 16 + static_cast<unsigned>(digit < 0 ? 0 : digit);
  }
  at += 4;
  if (!valid) return fail(error_at(at, ErrorCategory::Syntax, "invalid escape"));
  return value;
}

// Starts with `at` just after the backslash, appends the decoded character to `buffer` and leaves
// `at` behind the escape, where scan_string() resumes.
ReadResult<void> TextReader::scan_escape(std::size_t& at, std::string& buffer) {
  const std::size_t size = text_.size();
  if (at == size) return fail(error_at(at, ErrorCategory::Eof, "EOF while parsing a string"));
  const char c = text_[at++];
  // The one-letter escapes and what they stand for.
  static constexpr std::string_view kLetters = "\"\\/bfnrt";
  static constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
  // The two strings are parallel: n is found at index 5, where the line feed stands. A change to
  // one needs the same change in the other.
  if (const auto k = kLetters.find(c); k != std::string_view::npos) {
    buffer += kMeanings[k];
    return {};
  }
  if (c != 'u') return fail(error_at(at, ErrorCategory::Syntax, "invalid escape"));

  auto first = scan_hex4(at);
  if (!first) return fail(std::move(first).error());
  // A trailing surrogate cannot come first.
  if (*first >= 0xDC00 && *first <= 0xDFFF) {
    return fail(error_at(at, ErrorCategory::Syntax, "lone leading surrogate in hex escape"));
  }
  // Outside the surrogate range the four digits are the whole code point.
  if (*first < 0xD800 || *first > 0xDBFF) {
    encoding::append_utf8(buffer, static_cast<char32_t>(*first));
    return {};
  }
  // A leading surrogate: a trailing one must follow as its own \u escape.
  for (const char expected : {'\\', 'u'}) {
    if (at == size) return fail(error_at(at, ErrorCategory::Eof, "EOF while parsing a string"));
    if (text_[at++] != expected) {
      return fail(error_at(at, ErrorCategory::Syntax, "unexpected end of hex escape"));
    }
  }
  auto second = scan_hex4(at);
  if (!second) return fail(std::move(second).error());
  if (*second < 0xDC00 || *second > 0xDFFF) {
    return fail(error_at(at, ErrorCategory::Syntax, "lone leading surrogate in hex escape"));
  }
  // Each half supplies ten bits: D83D and DE00 give 0x3D << 10 | 0x200 = 0xF600, and adding
  // 0x10000 makes U+1F600.
  encoding::append_utf8(buffer, static_cast<char32_t>(0x10000 + (((*first - 0xD800) << 10) | (*second - 0xDC00))));
  return {};
}

// Without escapes the result is a view straight into the text. With escapes, the plain runs and
// decoded characters are joined in `buffer`, and the view lasts only until that buffer is next
// written. For ab\ncd the run "ab", a line feed and the final run "cd" are appended in turn.
ReadResult<std::string_view> TextReader::scan_string(std::string& buffer) {
  const std::size_t size = text_.size();
  std::size_t i = pos_ + 1;  // after the opening quote
  std::size_t run_start = i;
  bool escaped = false;
  bool bad_utf8 = false;
  while (true) {
    if (i == size) return fail(error_at(i, ErrorCategory::Eof, "EOF while parsing a string"));
    const auto c = static_cast<unsigned char>(text_[i]);
    if (c == '"') break;
    if (c == '\\') {
      // Cleared at the first escape only: it may still hold an earlier string, but later escapes
      // must keep what was gathered.
      if (!escaped) buffer.clear();
      escaped = true;
      buffer.append(text_.data() + run_start, i - run_start);
      ++i;
      BRIVANE_JSON_TRY(scan_escape(i, buffer));
      run_start = i;
      continue;
    }
    if (c < 0x20) {
      return fail(
          error_at(i + 1, ErrorCategory::Syntax, "control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c < 0x80) {
      ++i;
      continue;
    }
    const auto decoded = encoding::decode_utf8(text_, i);
    // Reported once the string is complete, at its end.
    if (!decoded.valid) bad_utf8 = true;
    // Scanning goes on past an invalid sequence, so a bad escape or a missing closing quote later
    // in the string is the error reported instead.
    i += decoded.length;
  }
  const std::size_t end = i;
  // Moved before the UTF-8 check, because error() takes its place from pos_.
  pos_ = end + 1;
  if (bad_utf8) return fail(error(ErrorCategory::Syntax, "invalid unicode code point"));
  if (!escaped) return text_.substr(run_start, end - run_start);
  buffer.append(text_.data() + run_start, end - run_start);
  return std::string_view(buffer);
}

// Uses a different buffer from next_key(), so reading a string value does not overwrite the key
// that led to it.
ReadResult<std::string_view> TextReader::take_string() { return scan_string(string_buffer_); }

ReadResult<void> TextReader::enter_array() {
  // Checked before anything is consumed, so the error points at the bracket and depth_ stays
  // balanced.
  if (depth_ >= kMaxDepth) return fail(error_ahead(ErrorCategory::Syntax, "recursion limit exceeded"));
  ++depth_;
  ++pos_;
  first_ = true;
  return {};
}

ReadResult<void> TextReader::enter_object() {
  if (depth_ >= kMaxDepth) return fail(error_ahead(ErrorCategory::Syntax, "recursion limit exceeded"));
  ++depth_;
  ++pos_;
  first_ = true;
  return {};
}

// Returns true with pos_ before an element, or false once the closing bracket has been consumed.
// The caller must read the whole element before calling again.
ReadResult<bool> TextReader::next_element() {
  skip_white_space();
  if (pos_ == text_.size()) return fail(error_ahead(ErrorCategory::Eof, "EOF while parsing a list"));
  const bool first = first_;
  // One flag serves all levels. It is cleared even when the container closes, so in [[],1] the
  // outer array, resumed after the inner one, correctly asks for a comma.
  first_ = false;
  if (text_[pos_] == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  if (first) return true;
  if (text_[pos_] != ',') return fail(error_ahead(ErrorCategory::Syntax, "expected `,` or `]`"));
  ++pos_;
  skip_white_space();
  // A text that ends after the comma still returns true; reading the element then reports the end.
  if (pos_ < text_.size() && text_[pos_] == ']') return fail(error_ahead(ErrorCategory::Syntax, "trailing comma"));
  return true;
}

// Consumes the key and its colon, leaving pos_ before the value, which the caller must read before
// the next call. An empty optional means the object has closed.
ReadResult<std::optional<std::string_view>> TextReader::next_key() {
  skip_white_space();
  if (pos_ == text_.size()) return fail(error_ahead(ErrorCategory::Eof, "EOF while parsing an object"));
  const bool first = first_;
  first_ = false;
  if (text_[pos_] == '}') {
    ++pos_;
    --depth_;
    return std::optional<std::string_view>();
  }
  if (!first) {
    if (text_[pos_] != ',') return fail(error_ahead(ErrorCategory::Syntax, "expected `,` or `}`"));
    ++pos_;
    skip_white_space();
    // Unlike next_element(), the end is reported here, since the next two checks look at
    // text_[pos_].
    if (pos_ == text_.size()) return fail(error_ahead(ErrorCategory::Eof, "EOF while parsing a value"));
    if (text_[pos_] == '}') return fail(error_ahead(ErrorCategory::Syntax, "trailing comma"));
  }
  if (text_[pos_] != '"') return fail(error_ahead(ErrorCategory::Syntax, "key must be a string"));
  // The returned key may point into key_buffer_, so a later key with escapes, including one in a
  // nested object, can overwrite it.
  auto key = scan_string(key_buffer_);
  if (!key) return fail(std::move(key).error());
  skip_white_space();
  if (pos_ == text_.size()) return fail(error_ahead(ErrorCategory::Eof, "EOF while parsing an object"));
  if (text_[pos_] != ':') return fail(error_ahead(ErrorCategory::Syntax, "expected `:`"));
  ++pos_;
  return std::optional<std::string_view>(*key);
}

}  // namespace brivane_core::json
