#pragma once
// Character-level helpers shared by the style parsers: UTF-8 walking,
// Unicode white space and name characters, trimming, strict number reading.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellum::style::text {

// Decodes the code point at byte `i`; `len` receives its byte length (an
// invalid byte decodes as U+FFFD of length 1).
char32_t decode(std::string_view s, std::size_t i, std::size_t& len);

// Unicode White_Space.
bool is_ws(char32_t c);
// Unicode Alphabetic or Numeric.
bool is_alnum(char32_t c);
// A selector name character: alphanumeric, "-" or "_".
inline bool is_name_char(char32_t c) { return c == '-' || c == '_' || is_alnum(c); }

// Whether the code point at byte `i` is white space; `len` receives its
// byte length. ASCII, nearly all text, is settled inline.
inline bool ws_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        len = 1;
        return b == 0x20 || (b >= 0x09 && b <= 0x0D);
    }
    return is_ws(decode(s, i, len));
}

// Leading and trailing Unicode white space removed.
std::string_view trim(std::string_view s);
std::string ascii_lower(std::string_view s);
bool ascii_ieq(std::string_view a, std::string_view b);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

// Decimal floating-point text (optional sign, digits, optional fraction and
// exponent), the whole text; infinities, NaN and values outside the finite
// 32-bit float range are refused.
std::optional<float> read_float(std::string_view s);
// Optional "+" or "-" and one or more ASCII digits, within 32 bits.
std::optional<std::int32_t> read_i32(std::string_view s);
// Plain decimal (never an exponent), fewest digits that read back as `v`.
std::string write_float(float v);

}  // namespace vellum::style::text
