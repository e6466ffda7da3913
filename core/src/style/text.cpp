/*
 * Implements the style text helpers: UTF-8 decoding and white-space tests through the unicode
 * module, trimming, ASCII case folding, strict number reading and plain-decimal float writing.
 * trim() first tries the inline ws_at from the header on the two end bytes, and only falls back to
 * decode-and-test loops when that check fails. read_float and read_i32 check the sign and first
 * character themselves before converting. write_float rewrites the library's scientific output as
 * plain decimal.
 */
#include "text.hpp"

#include <charconv>
#include <cmath>

#include "../unicode.hpp"

namespace vellum::style::text {

char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
    const unicode::CodePoint cp = unicode::decode_utf8(s, i);
    len = cp.length;
    return cp.value;
}

bool is_ws(char32_t c) { return unicode::is_white_space(c); }

std::string_view trim(std::string_view s) {
    // Text that starts and ends with a non-space ASCII byte is already
    // trimmed (most values are).
    if (!s.empty()) {
        const auto first = static_cast<unsigned char>(s.front());
        const auto last = static_cast<unsigned char>(s.back());
        std::size_t len = 0;
        // Both end bytes are ASCII and not white space. ws_at settles each of them without
        // decoding, so the whole view is returned unchanged.
        if (first < 0x80 && last < 0x80 && !ws_at(s, 0, len) && !ws_at(s, s.size() - 1, len)) {
            return s;
        }
    }
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t len = 0;
        if (!is_ws(decode(s, start, len))) break;
        start += len;
    }
    std::size_t end = s.size();
    while (end > start) {
        // Step back to the first byte of the last code point.
        std::size_t p = end - 1;
        while (p > start && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
        std::size_t len = 0;
        const char32_t c = decode(s, p, len);
        if (p + len != end || !is_ws(c)) break;
        end = p;
    }
    return s.substr(start, end - start);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ascii_ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::optional<float> read_float(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Only digits and "." may start the number: refuses "inf", "nan" and a
    // second sign, which the library reader would take.
    if (i >= s.size() || !((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) return std::nullopt;
    float v = 0;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    // The sign was already consumed, so from_chars sees an unsigned number. The whole rest must be
    // read and the result finite: "1.5x" fails the ptr check, and an out-of-range value fails
    // through ec.
    const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    if (ec != std::errc() || ptr != last || !std::isfinite(v)) return std::nullopt;
    return negative ? -v : v;
}

std::optional<std::int32_t> read_i32(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= s.size()) return std::nullopt;
    // Accumulates in 64 bits and gives up once the magnitude passes 2^31. "-2147483648" still gets
    // through and becomes INT32_MIN, while "2147483648" reaches the range check below and is
    // refused.
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
        if (v > 2147483648LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::string write_float(float v) {
    // Zero of either sign and non-finite values all write as "0".
    if (v == 0 || !std::isfinite(v)) return "0";
    // Shortest round-trip digits in scientific form, then written out in
    // plain decimal notation.
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (ec != std::errc()) return "0";
    const std::string_view sci(buf, static_cast<std::size_t>(ptr - buf));
    std::string out;
    std::size_t i = 0;
    if (sci[0] == '-') {
        out.push_back('-');
        i = 1;
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t k = i; k < e; ++k) {
        if (sci[k] != '.') digits.push_back(sci[k]);
    }
    int exponent = 0;
    const char* exp_first = sci.data() + e + 1;
    if (*exp_first == '+') ++exp_first;
    std::from_chars(exp_first, sci.data() + sci.size(), exponent);
    // The decimal point stands after `point` digits.
    const int point = exponent + 1;
    const int n = static_cast<int>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace vellum::style::text
