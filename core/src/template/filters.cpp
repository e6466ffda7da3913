#include "filters.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>
#include "../unicode.hpp"

namespace vellum::template_::filters {

namespace {

// Fixed-point text of x with exactly `decimals` fraction digits, correctly
// rounded (ties to even on the binary value); "inf"/"-inf" and "NaN".
std::string fixed(double x, std::uint32_t decimals) {
    if (std::isnan(x)) return "NaN";
    // 309 integer digits at most, a sign, a point.
    std::string buf(decimals + 320, '\0');
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x,
                                   std::chars_format::fixed, static_cast<int>(decimals));
    if (ec != std::errc{}) return "NaN";
    buf.resize(static_cast<std::size_t>(end - buf.data()));
    return buf;
}

std::string size_error(std::string_view filter, std::string_view what,
                       std::int64_t limit = MAX_SIZE) {
    return std::string(filter) + "(): " + std::string(what) + " must be at most " +
           std::to_string(limit);
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte length of each character of valid UTF-8 text, in order.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> chars;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i + 1;
        while (j < text.size() && is_continuation(text[j])) ++j;
        chars.push_back(text.substr(i, j - i));
        i = j;
    }
    return chars;
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += is_continuation(c) ? 0 : 1;
    return n;
}

std::string_view first_char(std::string_view text) {
    std::size_t j = 1;
    while (j < text.size() && is_continuation(text[j])) ++j;
    return text.substr(0, j);
}

// Decodes one character of UTF-8 at `i`, moving `i` past it.
char32_t decode(std::string_view s, std::size_t& i) {
    const unicode::CodePoint cp = unicode::decode_utf8(s, i);
    i += cp.length;
    return cp.value;
}

using unicode::is_white_space;

}  // namespace

Locale locale_of(std::string_view tag) {
    const std::string_view language = tag.substr(0, tag.find('-'));
    for (std::string_view comma_locale : {"pt", "de", "es", "it", "nl", "pl", "fr"}) {
        if (language == comma_locale) return Locale{".", ",", false};
    }
    return Locale{",", ".", true};
}

std::string fmt_amount(std::uint32_t decimals, std::string_view group, std::string_view decimal,
                       double x) {
    const std::string digits = fixed(std::fabs(x), decimals);
    const std::size_t point = digits.find('.');
    const std::string_view integer = std::string_view(digits).substr(0, point);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 * group.size() + 2);
    if (x < 0) out += '-';
    for (std::size_t i = 0; i < integer.size(); ++i) {
        if (i > 0 && (integer.size() - i) % 3 == 0) out += group;
        out += integer[i];
    }
    if (point != std::string::npos) {
        out += decimal;
        out.append(digits, point + 1, std::string::npos);
    }
    return out;
}

Result number(double value, std::optional<std::int64_t> decimals) {
    std::int64_t places = 0;
    if (decimals) {
        if (*decimals > MAX_DECIMALS) {
            return std::unexpected(size_error("number", "decimals", MAX_DECIMALS));
        }
        places = *decimals < 0 ? 0 : *decimals;
    } else {
        places = std::floor(value) == value ? 0 : 2;
    }
    return fmt_amount(static_cast<std::uint32_t>(places), ",", ".", value);
}

Result percent(double value, std::optional<std::int64_t> decimals) {
    std::int64_t places = 0;
    if (decimals) {
        if (*decimals > MAX_DECIMALS) {
            return std::unexpected(size_error("percent", "decimals", MAX_DECIMALS));
        }
        places = *decimals < 0 ? 0 : *decimals;
    }
    return fixed(value * 100.0, static_cast<std::uint32_t>(places)) + "%";
}

std::string currency(double amount, std::string_view upper_code,
                     std::optional<std::string_view> locale) {
    const Locale loc = locale_of(locale.value_or("en"));
    const std::string figure = fmt_amount(2, loc.group, loc.decimal, std::fabs(amount));
    std::string symbol;
    if (upper_code == "EUR") {
        symbol = "\u20AC";
    } else if (upper_code == "USD") {
        symbol = "$";
    } else if (upper_code == "GBP") {
        symbol = "\u00A3";
    } else if (upper_code == "JPY") {
        symbol = "\u00A5";
    } else if (upper_code == "PLN") {
        symbol = "z\u0142";
    } else {
        symbol = std::string(upper_code) + " ";
    }
    std::string out = amount < 0 ? "-" : "";
    if (loc.symbol_first) {
        out += symbol + figure;
    } else {
        out += figure + "\u00A0" + symbol;
    }
    return out;
}

std::string ordinal(std::int64_t n) {
    const std::uint64_t magnitude =
        n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    const std::uint64_t r = magnitude % 100;
    std::string_view suffix = "th";
    if (r < 11 || r > 13) {
        switch (r % 10) {
            case 1: suffix = "st"; break;
            case 2: suffix = "nd"; break;
            case 3: suffix = "rd"; break;
            default: break;
        }
    }
    return std::to_string(n) + std::string(suffix);
}

Result pad(std::string_view text, std::int64_t width, std::optional<std::string_view> fill) {
    if (width > MAX_SIZE) return std::unexpected(size_error("pad", "width"));
    const std::string_view fill_char = fill && !fill->empty() ? first_char(*fill) : " ";
    const std::size_t have = char_count(text);
    const std::size_t want = width < 0 ? 0 : static_cast<std::size_t>(width);
    if (have >= want) return std::string(text);
    std::string out;
    out.reserve((want - have) * fill_char.size() + text.size());
    for (std::size_t i = have; i < want; ++i) out += fill_char;
    out += text;
    return out;
}

Result truncate(std::string_view text, std::int64_t length, std::optional<std::string_view> end) {
    if (length > MAX_SIZE) return std::unexpected(size_error("truncate", "length"));
    const std::size_t limit = length < 0 ? 0 : static_cast<std::size_t>(length);
    const std::string_view marker = end.value_or("\u2026");
    if (char_count(text) <= limit) return std::string(text);
    const std::size_t marker_chars = char_count(marker);
    if (marker_chars >= limit) return std::string(marker);
    const std::vector<std::string_view> chars = characters(text);
    std::string out;
    for (std::size_t i = 0; i < limit - marker_chars; ++i) out += chars[i];
    out += marker;
    return out;
}

Result wordwrap(std::string_view text, std::int64_t width) {
    if (width > MAX_SIZE) return std::unexpected(size_error("wordwrap", "width"));
    const std::size_t limit = width < 1 ? 1 : static_cast<std::size_t>(width);
    std::string out;
    std::size_t line_chars = 0;
    bool any = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t word_start = i;
        std::size_t at = i;
        if (is_white_space(decode(text, at))) {
            i = at;
            continue;
        }
        std::size_t word_end = i;
        std::size_t word_chars = 0;
        while (word_end < text.size()) {
            std::size_t next = word_end;
            if (is_white_space(decode(text, next))) break;
            word_end = next;
            ++word_chars;
        }
        const std::string_view word = text.substr(word_start, word_end - word_start);
        if (!any) {
            out += word;
            line_chars = word_chars;
            any = true;
        } else if (line_chars + 1 + word_chars <= limit) {
            out += ' ';
            out += word;
            line_chars += 1 + word_chars;
        } else {
            out += '\n';
            out += word;
            line_chars = word_chars;
        }
        i = word_end;
    }
    return out;
}

}  // namespace vellum::template_::filters
