#pragma once
// Character-level helpers shared by the style parsers: UTF-8 walking,
// Unicode white space and name characters, trimming, strict number reading;
// and a fast hash of short texts for the styler's tables.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace vellum::style::text {

// Decodes the code point at byte `i`; `len` receives its byte length (an
// invalid byte decodes as U+FFFD of length 1).
char32_t decode(std::string_view s, std::size_t i, std::size_t& len);

// Unicode White_Space.
bool is_ws(char32_t c);
// Unicode Alphabetic or Numeric (its table is text_alnum.cpp).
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

// Calls f(word) for each run of non-white-space in `s`, in order.
template <class F>
void for_each_word(std::string_view s, F&& f) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = 0;
        while (i < s.size() && ws_at(s, i, len)) i += len;
        const std::size_t start = i;
        while (i < s.size() && !ws_at(s, i, len)) i += len;
        if (i > start) f(s.substr(start, i - start));
    }
}

// Mixes the bytes of `s` into `h` eight at a time (names and values are
// short, so this beats a library call per string).
inline std::uint64_t mix_text(std::uint64_t h, std::string_view s) {
    constexpr std::uint64_t K = 0x9E3779B97F4A7C15ull;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * K;
        h ^= h >> 29;
    }
    // The last 1-7 bytes through at most two fixed-size loads (overlapping
    // ones for short strings), not a byte loop.
    const std::size_t rest = s.size() - i;
    const char* p = s.data() + i;
    std::uint64_t tail = 0;
    if (s.size() >= 8) {
        if (rest > 0) {
            std::memcpy(&tail, s.data() + s.size() - 8, 8);
            tail >>= 8 * (8 - rest);
        }
    } else if (rest >= 4) {
        std::uint32_t lo = 0;
        std::uint32_t hi = 0;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + rest - 4, 4);
        tail = (std::uint64_t{hi} << 32) | lo;
    } else if (rest > 0) {
        tail = (std::uint64_t{static_cast<unsigned char>(p[0])} << 16) |
               (std::uint64_t{static_cast<unsigned char>(p[rest / 2])} << 8) |
               static_cast<unsigned char>(p[rest - 1]);
    }
    h = (h ^ tail ^ (std::uint64_t{s.size()} << 56)) * K;
    return h ^ (h >> 32);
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
