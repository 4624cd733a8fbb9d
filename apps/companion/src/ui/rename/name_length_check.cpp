/*
 * Measures UTF-8 text in UTF-16 units by looking at lead bytes alone, without decoding or checking
 * the text, and refuses input whose count passes a limit.
 */
#include "apps/companion/src/ui/rename/name_length_check.h"

namespace brivane_companion::rename {

std::uint32_t utf16_length(std::string_view utf8) {
  std::uint32_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      units += 1;
    } else if (byte < 0xC0) {
      // A continuation byte adds nothing to its character.
    } else if (byte < 0xF0) {
      units += 1;
    } else {
      // Such a character takes a surrogate pair: "a" followed by one is five bytes but 1 + 2 = 3
      // units.
      units += 2;
    }
  }
  return units;
}

bool name_length_check(std::string_view utf8, std::uint32_t limit) { return utf16_length(utf8) <= limit; }

NameLengthValidator::NameLengthValidator(std::uint32_t limit, QObject* parent) : QValidator(parent), limit_(limit) {}

QValidator::State NameLengthValidator::validate(QString& input, int&) const {
  // Held in a local because the string_view below only borrows its bytes.
  const QByteArray utf8 = input.toUtf8();
  return name_length_check(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), limit_)
             ? Acceptable
             : Invalid;
}

}  // namespace brivane_companion::rename
