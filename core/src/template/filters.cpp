/*
 * Implements the template's formatting filters over already converted arguments, returning either
 * the text or a Fault that names the bad argument. Numbers come in as Decimal digit strings from
 * decimal_of or decimal_of_integer. scaled rounds them and fmt_amount lays them out, and number,
 * percent and currency share that path after their own checks. The text filters count characters
 * by UTF-8 lead bytes, while wordwrap decodes code points to find white space. Range checks run
 * before any work, so a width or length that sizes an allocation is already bounded by MAX_SIZE.
 */
#include "filters.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "../unicode.hpp"

namespace vellum::template_::filters {

namespace {

// Builds the shared range message: range_fault("truncate", "length", 1, 1000000, 1) gives
// "truncate(): length must be from 1 to 1000000", about argument 1.
Fault range_fault(std::string_view filter, std::string_view what, std::int64_t low,
                  std::int64_t high, std::uint8_t arg) {
    return Fault{std::string(filter) + "(): " + std::string(what) + " must be from " +
                     std::to_string(low) + " to " + std::to_string(high),
                 arg};
}

// UTF-8 continuation bytes have the form 10xxxxxx; every other byte starts a character.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte length of each character of valid UTF-8 text, in order.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> chars;
    std::size_t i = 0;
    // Each view runs from a lead byte over the continuation bytes after it, so "aé" yields "a" and
    // the two bytes of "é".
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
    // Counting non-continuation bytes counts characters, so the two-byte "é" counts as 1.
    for (char c : text) n += is_continuation(c) ? 0 : 1;
    return n;
}

// Decodes one character of UTF-8 at `i`, moving `i` past it.
char32_t decode(std::string_view s, std::size_t& i) {
    const unicode::CodePoint cp = unicode::decode_utf8(s, i);
    i += cp.length;
    return cp.value;
}

using unicode::is_white_space;

// Only A to Z are shifted; any other byte, including non-ASCII ones, stays as it is.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Increments a run of decimal digits by one ("" counts as 0).
void increment(std::string& digits) {
    // Walks from the last digit, turning 9s into 0s until one digit can be raised: "129" becomes
    // "130".
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    // Reached only when every digit was 9 or there were none: "99" becomes "100" and "" becomes
    // "1".
    digits.insert(digits.begin(), '1');
}

// |x| × 10^decimals rounded half away from zero, as digits without leading
// zeros ("0" for zero). Deciding on the first dropped digit alone is exact:
// the digits are the whole value.
std::string scaled(const Decimal& x, std::uint32_t decimals) {
    const std::int64_t shift = std::int64_t{x.exponent} + decimals;
    std::string out;
    if (shift >= 0) {
        if (!x.digits.empty()) {
            out.reserve(x.digits.size() + static_cast<std::size_t>(shift));
            out = x.digits;
            out.append(static_cast<std::size_t>(shift), '0');
        }
    } else if (static_cast<std::uint64_t>(-shift) <= x.digits.size()) {
        // Drops -shift digits: digits "1234567" with exponent -2 and 1 decimal gives shift -1,
        // keep 6 and "123456", and the dropped '7' rounds it up to "123457".
        const std::size_t keep = x.digits.size() - static_cast<std::size_t>(-shift);
        out.assign(x.digits, 0, keep);
        // When -shift equals the digit count, keep is 0 and out starts empty, so 0.6 at no
        // decimals becomes "1" through increment.
        if (x.digits[keep] >= '5') increment(out);
    }
    // An empty out means the value rounded to zero. This includes dropping more digits than there
    // are, since the first dropped digit is then an implied leading zero.
    if (out.empty()) out = "0";
    return out;
}

// Whether a number has no fractional part (infinities count as whole).
bool is_whole(const Decimal& x) {
    if (x.kind != Decimal::Kind::Finite || x.exponent >= 0) return x.kind != Decimal::Kind::NaN;
    const std::size_t fraction = static_cast<std::size_t>(-static_cast<std::int64_t>(x.exponent));
    // Trailing zeros can cover the negative exponent: digits "1200" with exponent -2 has two
    // trailing zeros, so it is 12 and whole.
    const std::size_t zeros = x.digits.size() - x.digits.find_last_not_of('0') - 1;
    return x.digits.empty() || zeros >= fraction;
}

}  // namespace

// Splits the shortest round-trip scientific text of |x| into digits and exponent: 2.675 prints as
// "2.675e+00", giving digits "2675" and exponent 0 - 3 = -3.
Decimal decimal_of(double x) {
    Decimal d;
    if (std::isnan(x)) {
        d.kind = Decimal::Kind::NaN;
        return d;
    }
    d.negative = std::signbit(x);
    if (std::isinf(x)) {
        d.kind = Decimal::Kind::Infinite;
        return d;
    }
    // The shortest text that reads back as x, as "d.ddde±XX"; the longest
    // is 23 characters ("2.2250738585072014e-308").
    char buf[32];
    const auto end =
        std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific).ptr;
    const std::string_view text(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e = text.find('e');
    const std::string_view mantissa = text.substr(0, e);
    std::string_view power = text.substr(e + 1);
    // std::from_chars reads a leading '-' but not '+', so the plus sign is removed first.
    if (!power.empty() && power.front() == '+') power.remove_prefix(1);
    int exponent = 0;
    std::from_chars(power.data(), power.data() + power.size(), exponent);
    const std::size_t point = mantissa.find('.');
    const auto fraction_digits =
        point == std::string_view::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    for (char c : mantissa) {
        if (c != '.') d.digits += c;
    }
    d.exponent = exponent - fraction_digits;
    // Zero of either sign prints as "0e+00". Clearing it keeps the rule that zero has empty digits
    // and exponent 0, while negative still records the sign of -0.0.
    if (d.digits == "0") {
        d.digits.clear();
        d.exponent = 0;
    }
    return d;
}

// "-007" gives a negative value with digits "7". "-0" gives empty digits still marked negative,
// which fmt_amount prints without a sign. Empty text or a lone "-" gives nothing.
std::optional<Decimal> decimal_of_integer(std::string_view text) {
    Decimal d;
    if (!text.empty() && text.front() == '-') {
        d.negative = true;
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    const std::size_t first = text.find_first_not_of('0');
    if (first != std::string_view::npos) d.digits = text.substr(first);
    return d;
}

Locale locale_of(std::string_view tag) {
    const std::string_view language = tag.substr(0, tag.find_first_of("-_"));
    // Tags with one of these seven languages group with ".", use "," as the decimal mark and put
    // the symbol after the figure; "de-AT" and "FR_fr" both match.
    for (std::string_view comma_locale : {"pt", "de", "es", "it", "nl", "pl", "fr"}) {
        if (language.size() == 2 && ascii_lower(language[0]) == comma_locale[0] &&
            ascii_lower(language[1]) == comma_locale[1]) {
            return Locale{".", ",", false};
        }
    }
    return Locale{",", ".", true};
}

std::string fmt_amount(std::uint32_t decimals, std::string_view group, std::string_view decimal,
                       const Decimal& x) {
    if (x.kind == Decimal::Kind::NaN) return "NaN";
    if (x.kind == Decimal::Kind::Infinite) return x.negative ? "-inf" : "inf";
    std::string digits = scaled(x, decimals);
    const bool zero = digits == "0";
    // Left-pads with zeros so that at least one integer digit remains: digits "5" at 2 decimals
    // becomes "005", printed "0.05".
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    const std::size_t integer = digits.size() - decimals;
    std::string out;
    out.reserve(digits.size() + integer / 3 * group.size() + decimal.size() + 1);
    // zero is taken before padding, so a negative value that rounds to nothing prints unsigned:
    // -0.004 at 2 decimals gives "0.00".
    if (x.negative && !zero) out += '-';
    for (std::size_t i = 0; i < integer; ++i) {
        // A group mark goes before each digit that has a multiple of three integer digits after
        // it: "1234567" becomes "1,234,567".
        if (i > 0 && (integer - i) % 3 == 0) out += group;
        out += digits[i];
    }
    if (decimals > 0) {
        out += decimal;
        out.append(digits, integer, std::string::npos);
    }
    return out;
}

Result number(const Decimal& value, std::optional<std::int64_t> decimals) {
    // Without decimals, whole values print with none and others with two: 3 gives "3" and 2.675
    // gives "2.68".
    std::int64_t places = is_whole(value) ? 0 : 2;
    if (decimals) {
        if (*decimals < 0 || *decimals > MAX_DECIMALS) {
            return std::unexpected(range_fault("number", "decimals", 0, MAX_DECIMALS, 1));
        }
        places = *decimals;
    }
    return fmt_amount(static_cast<std::uint32_t>(places), ",", ".", value);
}

Result percent(const Decimal& value, std::optional<std::int64_t> decimals) {
    const std::int64_t places = decimals.value_or(0);
    if (places < 0 || places > MAX_DECIMALS) {
        return std::unexpected(range_fault("percent", "decimals", 0, MAX_DECIMALS, 1));
    }
    // Times 100 on the decimal digits: 0.0125 is 1.25 exactly.
    Decimal hundredfold = value;
    // Raising the exponent by 2 multiplies by 100 without binary error; zero keeps exponent 0, as
    // Decimal holds it.
    if (!hundredfold.digits.empty()) hundredfold.exponent += 2;
    // No group mark is used, so 123.456 at no decimals prints "12346%".
    return fmt_amount(static_cast<std::uint32_t>(places), "", ".", hundredfold) + "%";
}

Result currency(const Decimal& amount, std::string_view code,
                std::optional<std::string_view> locale) {
    if (code.size() != 3 || !std::all_of(code.begin(), code.end(), is_ascii_letter)) {
        return std::unexpected(Fault{std::string(CURRENCY_CODE_FAULT), 1});
    }
    std::string upper(code);
    // Clearing bit 0x20 upper-cases an ASCII letter and leaves capitals as they are; only letters
    // reach this line.
    for (char& c : upper) c = static_cast<char>(c & ~0x20);
    const Locale loc = locale_of(locale.value_or("en"));
    // ISO 4217: the yen has no minor unit.
    const std::uint32_t places = upper == "JPY" ? 0 : 2;
    std::string figure = fmt_amount(places, loc.group, loc.decimal, amount);
    // The sign is lifted off so that it can lead the symbol: -5 in USD gives "-$5.00" rather than
    // "$-5.00".
    const bool minus = figure.front() == '-';
    if (minus) figure.erase(0, 1);
    std::string symbol;
    if (upper == "EUR") {
        symbol = "\u20AC";
    } else if (upper == "USD") {
        symbol = "$";
    } else if (upper == "GBP") {
        symbol = "\u00A3";
    } else if (upper == "JPY") {
        symbol = "\u00A5";
    } else if (upper == "PLN") {
        symbol = "z\u0142";
    } else {
        symbol = upper + " ";
    }
    std::string out = minus ? "-" : "";
    if (loc.symbol_first) {
        out += symbol + figure;
    } else {
        // Figure and symbol are joined by U+00A0, a no-break space: 1234.5 EUR under "de" gives
        // "1.234,50 €".
        out += figure + "\u00A0" + symbol;
    }
    return out;
}

std::string ordinal(std::int64_t n) {
    // Negating in unsigned arithmetic also gives the magnitude of INT64_MIN, which has no positive
    // int64.
    const std::uint64_t magnitude =
        n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    const std::uint64_t r = magnitude % 100;
    std::string_view suffix = "th";
    // Remainders 11 to 13 take "th" and the rest go by the last digit: 22 gives "22nd", 112 gives
    // "112th" and -1 gives "-1st".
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
    if (width > MAX_SIZE) {
        return std::unexpected(
            Fault{"pad(): width must be at most " + std::to_string(MAX_SIZE), 1});
    }
    if (fill && char_count(*fill) != 1) {
        return std::unexpected(Fault{"pad(): fill must be one character", 2});
    }
    const std::string_view fill_char = fill.value_or(" ");
    const std::size_t have = char_count(text);
    const std::size_t want = width < 0 ? 0 : static_cast<std::size_t>(width);
    // Widths count characters, not bytes, and wider text comes back unchanged: pad("ab", 4, "é")
    // gives "ééab".
    if (have >= want) return std::string(text);
    std::string out;
    out.reserve((want - have) * fill_char.size() + text.size());
    for (std::size_t i = have; i < want; ++i) out += fill_char;
    out += text;
    return out;
}

Result truncate(std::string_view text, std::int64_t length, std::optional<std::string_view> end) {
    if (length < 1 || length > MAX_SIZE) {
        return std::unexpected(range_fault("truncate", "length", 1, MAX_SIZE, 1));
    }
    const auto limit = static_cast<std::size_t>(length);
    const std::string_view marker = end.value_or("\u2026");
    // The marker counts toward length: truncate("abcdef", 4) keeps 3 characters and gives "abc…".
    if (char_count(text) <= limit) return std::string(text);
    const std::size_t marker_chars = char_count(marker);
    // When the marker alone fills the limit, it is returned without any of the text.
    if (marker_chars >= limit) return std::string(marker);
    const std::vector<std::string_view> chars = characters(text);
    std::string out;
    // The text has more than limit characters here, so the first limit - marker_chars entries of
    // chars exist.
    for (std::size_t i = 0; i < limit - marker_chars; ++i) out += chars[i];
    out += marker;
    return out;
}

Result wordwrap(std::string_view text, std::int64_t width) {
    if (width < 1 || width > MAX_SIZE) {
        return std::unexpected(range_fault("wordwrap", "width", 1, MAX_SIZE, 1));
    }
    const auto limit = static_cast<std::size_t>(width);
    std::string out;
    std::size_t line_chars = 0;
    bool any = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t word_start = i;
        std::size_t at = i;
        // White space only separates words: leading, trailing and repeated white space is dropped,
        // and each gap becomes one space or one newline.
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
        // The first word is written with no separator, even when it is wider than width.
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
