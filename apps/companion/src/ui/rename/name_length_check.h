// The rename input's validator: a name may hold at most the limit of UTF-16 code units, counted
// straight from its UTF-8 bytes, so an edit that would pass it is refused whole.
#pragma once

#include <QValidator>
#include <cstdint>
#include <string_view>

namespace brivane_companion::rename {

// The text's length in UTF-16 code units: 1 for a byte below 0x80 and for a lead byte up to
// 0xEF, 2 for a lead byte from 0xF0 up (a character outside the Basic Multilingual Plane),
// 0 for a continuation byte.
std::uint32_t utf16_length(std::string_view utf8);

// True when the text fits in `limit` UTF-16 code units; the empty text fits.
bool name_length_check(std::string_view utf8, std::uint32_t limit);

class NameLengthValidator : public QValidator {
  Q_OBJECT

 public:
  NameLengthValidator(std::uint32_t limit, QObject* parent = nullptr);
  State validate(QString& input, int& position) const override;

 private:
  std::uint32_t limit_;
};

}  // namespace brivane_companion::rename
