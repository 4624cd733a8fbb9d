// ValueSource: reads an already parsed Value through the Source interface, so that one
// record reader serves both a text and a value taken out of a larger document (an
// element of a cached list, the members kept while looking for a tag).
//
// Its errors have no place in a text (line 0). An array with more elements than a
// record has fields is refused as "invalid length {n}, expected fewer elements in array".
// Non-negative int64 values read as Unsigned numbers, like the text reader's integers.
#pragma once

#include <cstddef>
#include <vector>

#include "core/src/json/source.h"

namespace brivane_core::json {

class ValueSource final : public Source {
 public:
  // The value must outlive the source.
  explicit ValueSource(const Value& root) : next_(&root) {}

  ReadResult<Kind> peek() override;
  ReadResult<void> take_null() override;
  ReadResult<bool> take_bool() override;
  ReadResult<Number> take_number() override;
  ReadResult<std::string_view> take_string() override;
  ReadResult<void> enter_array() override;
  ReadResult<void> enter_object() override;
  ReadResult<bool> next_element() override;
  ReadResult<std::optional<std::string_view>> next_key() override;
  ReadResult<void> skip() override;
  ReadError error(ErrorCategory category, std::string message) const override;
  ReadError error_ahead(ErrorCategory category, std::string message) const override;
  ReadError extra_element() const override;
  Mark mark() const override;
  void reset(const Mark& mark) override;

 private:
  struct Frame {
    const Value* container;
    std::size_t index;  // of the next element or member
  };

  const Value& take();

  std::vector<Frame> stack_;
  const Value* next_;  // the value that the next take reads; null between values
};

}  // namespace brivane_core::json
