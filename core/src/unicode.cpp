/*
 * UTF-8 encoding and decoding that replace invalid input with REPLACEMENT, plus two
 * character-class tests, white space and default-ignorable. The functions keep no state.
 * decode_utf8 returns a code point together with the byte count it consumed, so a caller steps
 * through a string by adding that length, as the registry's trim does.
 */
#include "unicode.hpp"

#include <utility>

namespace vellum::unicode {

void append_utf8(std::string& out, char32_t c) {
    // Code points past U+10FFFF and surrogates have no UTF-8 form, so they become REPLACEMENT
    // before the length is chosen.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = REPLACEMENT;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // Four bytes: U+1F600 gives F0 9F 98 80.
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Requires i < s.size(), since s[i] is read unchecked. Malformed input yields REPLACEMENT with
// length 1, so the caller resumes at the very next byte.
CodePoint decode_utf8(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    // The continuation byte k places after i, or -1.
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    // Leads C0 and C1 could only encode values below 0x80 (overlong forms), so two-byte leads
    // start at C2.
    if (b0 >= 0xC2 && b0 < 0xE0) {
        const int c1 = cont(1);
        if (c1 < 0) return {REPLACEMENT, 1};
        return {static_cast<char32_t>(((b0 & 0x1F) << 6) | c1), 2};
    }
    if (b0 >= 0xE0 && b0 < 0xF0) {
        const int c1 = cont(1), c2 = cont(2);
        if (c1 < 0 || c2 < 0) return {REPLACEMENT, 1};
        const auto c = static_cast<char32_t>(((b0 & 0x0F) << 12) | (c1 << 6) | c2);
        // Refuses overlong three-byte forms and encoded surrogates: ED A0 80 decodes to 0xD800 and
        // is rejected.
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return {REPLACEMENT, 1};
        return {c, 3};
    }
    // Leads above F4 would always exceed U+10FFFF; F4 90 80 80 (0x110000) still does and is caught
    // below.
    if (b0 >= 0xF0 && b0 < 0xF5) {
        const int c1 = cont(1), c2 = cont(2), c3 = cont(3);
        if (c1 < 0 || c2 < 0 || c3 < 0) return {REPLACEMENT, 1};
        const auto c = static_cast<char32_t>(((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3);
        if (c < 0x10000 || c > 0x10FFFF) return {REPLACEMENT, 1};
        return {c, 4};
    }
    return {REPLACEMENT, 1};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_default_ignorable(char32_t c) {
    // DerivedCoreProperties.txt, Unicode 15.
    static constexpr std::pair<char32_t, char32_t> RANGES[] = {
        {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},
        {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
        {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
        {0xE0000, 0xE0FFF},
    };
    // No range starts below U+00AD, so ASCII and most Latin-1 return early.
    if (c < 0xAD) return false;
    for (const auto& [lo, hi] : RANGES)
        if (c >= lo && c <= hi) return true;
    return false;
}

}  // namespace vellum::unicode
