#pragma once
// UTF-8 decoding and encoding, and the Unicode character class that several modules share.
#include <cstddef>
#include <string>
#include <string_view>

namespace vellum::unicode {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 1;
};

// The code point of UTF-8 text starting at byte `i` (which must be inside
// `s`). A malformed or truncated sequence, an overlong form, a surrogate or a
// value past U+10FFFF reads as U+FFFD one byte long.
CodePoint decode_utf8(std::string_view s, std::size_t i);

// Appends `c` encoded as UTF-8; a surrogate or a value past U+10FFFF as
// U+FFFD.
void append_utf8(std::string& out, char32_t c);

// Unicode's White_Space property.
bool is_white_space(char32_t c);

// Unicode's Default_Ignorable_Code_Point property: characters that draw
// nothing (joiners, variation selectors, format controls).
bool is_default_ignorable(char32_t c);

// The no-break spaces text layout keeps: U+00A0 and U+202F are white space
// to Unicode, but they neither collapse nor offer a line break.
inline bool is_no_break_space(char32_t c) { return c == 0xA0 || c == 0x202F; }

// White space that collapses and offers a break in normal text.
inline bool is_collapsible_space(char32_t c) { return is_white_space(c) && !is_no_break_space(c); }

}  // namespace vellum::unicode
