/*
 * Walks a parsed Value tree in the steps in which a text would be read. next_ points at the value
 * to be read now, and stack_ holds the open containers with the index of their next entry. Reading
 * a value clears next_; next_element or next_key sets it again, or closes the container at its
 * end. Nothing in the tree is copied or changed, so strings and keys are given as views into it.
 */
#include "core/src/json/value_source.h"

#include <fmt/format.h>

#include "core/src/json/value.h"
#include "platform/check.h"

namespace brivane_core::json {

const Value& ValueSource::take() {
  BRIVANE_CHECK(next_ != nullptr, "a JSON value was taken where none is next");
  const Value& value = *next_;
  // Cleared so that a second take without next_element or next_key between them fails the check
  // above rather than reading the same value twice.
  next_ = nullptr;
  return value;
}

ReadResult<Kind> ValueSource::peek() {
  BRIVANE_CHECK(next_ != nullptr, "a JSON value was looked at where none is next");
  switch (next_->kind()) {
    case boost::json::kind::null: return Kind::Null;
    case boost::json::kind::bool_: return Kind::Bool;
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return Kind::Number;
    case boost::json::kind::string: return Kind::String;
    case boost::json::kind::array: return Kind::Array;
    case boost::json::kind::object: break;
  }
  return Kind::Object;
}

ReadResult<void> ValueSource::take_null() {
  // The kind is not looked at here: the caller has to have seen Null from peek, as get_bool below
  // also needs a Bool.
  take();
  return {};
}

ReadResult<bool> ValueSource::take_bool() { return take().get_bool(); }

ReadResult<Number> ValueSource::take_number() {
  const Value& value = take();
  if (value.is_int64()) return Number::of_signed(value.get_int64());
  if (value.is_uint64()) return Number::of_unsigned(value.get_uint64());
  return Number::of_float(value.get_double());
}

ReadResult<std::string_view> ValueSource::take_string() {
  const auto& text = take().get_string();
  return std::string_view(text.data(), text.size());
}

ReadResult<void> ValueSource::enter_array() {
  // take leaves next_ null, so the caller has to call next_element before anything can be read
  // inside the array.
  stack_.push_back(Frame{&take(), 0});
  return {};
}

ReadResult<void> ValueSource::enter_object() {
  stack_.push_back(Frame{&take(), 0});
  return {};
}

ReadResult<bool> ValueSource::next_element() {
  BRIVANE_CHECK(!stack_.empty() && stack_.back().container->is_array(), "no JSON array is open");
  Frame& frame = stack_.back();
  const Array& array = frame.container->get_array();
  if (frame.index == array.size()) {
    // The end closes the array by itself. For [7,8] the calls find index 0, 1 and 2; the third
    // equals the size, pops the frame and gives false, and the parent is innermost again.
    stack_.pop_back();
    return false;
  }
  next_ = &array[frame.index++];
  return true;
}

ReadResult<std::optional<std::string_view>> ValueSource::next_key() {
  BRIVANE_CHECK(!stack_.empty() && stack_.back().container->is_object(), "no JSON object is open");
  Frame& frame = stack_.back();
  const Object& object = frame.container->get_object();
  if (frame.index == object.size()) {
    stack_.pop_back();
    return std::optional<std::string_view>();
  }
  // Boost iterates members in their stored order, so the index alone is enough to find the next
  // one.
  const auto& member = *(object.begin() + static_cast<std::ptrdiff_t>(frame.index++));
  next_ = &member.value();
  return std::optional<std::string_view>(std::string_view(member.key().data(), member.key().size()));
}

ReadResult<void> ValueSource::skip() {
  // A container is passed over whole, since it is never pushed on the stack.
  take();
  return {};
}

ReadError ValueSource::error(ErrorCategory category, std::string message) const {
  return ReadError(category, std::move(message), 0, 0);
}

ReadError ValueSource::error_ahead(ErrorCategory category, std::string message) const {
  return ReadError(category, std::move(message), 0, 0);
}

ReadError ValueSource::extra_element() const {
  // This is the full size of the array, not the index reached: five elements for a record of three
  // fields are reported as 5.
  const std::size_t count =
      stack_.empty() || !stack_.back().container->is_array() ? 0 : stack_.back().container->get_array().size();
  return error(ErrorCategory::Data, fmt::format("invalid length {}, expected fewer elements in array", count));
}

Source::Mark ValueSource::mark() const {
  // Only the innermost index is kept, because outer containers do not advance while an inner one
  // is open.
  return Mark{stack_.size(), stack_.empty() ? 0 : stack_.back().index, next_, false};
}

void ValueSource::reset(const Mark& mark) {
  BRIVANE_CHECK(mark.depth <= stack_.size(), "a JSON mark of a container that is closed");
  // Drops the containers opened since the mark; the one then innermost gets its old index back.
  stack_.resize(mark.depth);
  if (!stack_.empty()) stack_.back().index = mark.offset;
  next_ = static_cast<const Value*>(mark.item);
}

}  // namespace brivane_core::json
