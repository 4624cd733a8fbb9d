// TextReader: the strict JSON reader over a text held in memory.
//
// The text holds exactly one JSON value; only JSON white space (space, tab, line feed,
// carriage return) may surround it, and finish() refuses anything else after it
// ("trailing characters"). Strings must be valid UTF-8, escapes complete and surrogate
// escapes paired. Errors carry the line and column (in bytes, from 1) where reading
// stopped; the place is worked out from the offset only when an error is made, so
// reading itself tracks nothing but the offset.
//
// Strings without escapes are handed out as views into the text; strings with escapes
// are decoded into a buffer that the reader reuses. The text must outlive the reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/src/json/source.h"

namespace brivane_core::json {

// Whether the reader takes these bytes as a string's text: well-formed UTF-8 (no overlong
// forms, no surrogates, nothing above U+10FFFF).
bool is_well_formed_utf8(std::string_view text);

class TextReader final : public Source {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // After the top value: only white space may remain.
  ReadResult<void> finish();

  ReadResult<Kind> peek() override;
  ReadResult<void> take_null() override;
  ReadResult<bool> take_bool() override;
  ReadResult<Number> take_number() override;
  ReadResult<std::string_view> take_string() override;
  ReadResult<void> enter_array() override;
  ReadResult<void> enter_object() override;
  ReadResult<bool> next_element() override;
  ReadResult<std::optional<std::string_view>> next_key() override;
  ReadError error(ErrorCategory category, std::string message) const override;
  ReadError error_ahead(ErrorCategory category, std::string message) const override;
  ReadError extra_element() const override;
  Mark mark() const override;
  void reset(const Mark& mark) override;

 private:
  void skip_white_space();
  ReadError error_at(std::size_t offset, ErrorCategory category, std::string message) const;
  ReadResult<void> take_word(std::string_view word);
  ReadResult<std::string_view> scan_string(std::string& buffer);
  ReadResult<void> scan_escape(std::size_t& at, std::string& buffer);
  ReadResult<unsigned> scan_hex4(std::size_t& at);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool first_ = false;  // the open container has given nothing yet
  std::string string_buffer_;
  std::string key_buffer_;
};

}  // namespace brivane_core::json
