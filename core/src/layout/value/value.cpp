/*
 * Reads CSS value text into numbers, lengths, colours, angles and keywords for layout. Text is
 * trimmed and split with Unicode-aware helpers, and every number passes through `check_number` and
 * `parse_number` before any unit is applied. `parse_raw` turns a number and unit into a
 * `RawLength`; `parse_px` and `parse_length_pct` add `calc()` sums on top of it. `parse_color`
 * handles hex, rgb/rgba, cmyk and a small named table. Property values come through `prop`, which
 * asserts in debug builds that layout lists the property as read; each keyword reader's caller
 * falls back to a fixed default when the value is absent or unknown.
 */
#include "value.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>

#include "../../unicode.hpp"
#include "../properties.hpp"

namespace vellum::layout::value {

namespace {

// Length of the white-space character ending at `end` (0 if none).
std::size_t ws_len_before(std::string_view s, std::size_t end) {
    // A UTF-8 character is at most 4 bytes: try each start.
    for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
        // Stepping back `len` bytes from `end` finds the candidate start of the last character; a
        // space just before `end` is found at len 1.
        const std::size_t start = end - len;
        const auto b = static_cast<unsigned char>(s[start]);
        // A two-byte character before `end` is found at len 2, after len 1 skips its continuation
        // byte.
        if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
        const auto [cp, n] = unicode::decode_utf8(s, start);
        // A character whose decoded length does not reach exactly to `end` means the bytes there
        // are not one whole character, so no white space is reported.
        return (n == len && unicode::is_white_space(cp)) ? len : 0;
    }
    // Reached when `end` is 0 or the four bytes before it are all continuation bytes.
    return 0;
}

// Only these five ASCII characters count; vertical tab and non-ASCII spaces do not, unlike `trim`
// and `split_ws`.
bool is_ascii_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes outside A–Z, including every byte of a multi-byte UTF-8 character, pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Checks the number syntax; on success tells whether the decimal magnitude
// is below one (so an out-of-range conversion is an underflow).
struct NumberSyntax {
    bool ok = false;
    bool tiny = false;
    // When set, `parse_number` rejects the text even though `ok` is true.
    bool special = false;  // inf, infinity or nan
};

NumberSyntax check_number(std::string_view t) {
    NumberSyntax r;
    std::size_t i = 0;
    // At most one sign, and only in front of the whole number.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::string_view word = t.substr(i);
    // The special words match in any letter case, after the optional sign.
    if (iequals_ascii(word, "inf") || iequals_ascii(word, "infinity") ||
        iequals_ascii(word, "nan")) {
        r.ok = true;
        r.special = true;
        return r;
    }
    const std::size_t int_start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    const std::string_view int_digits = t.substr(int_start, i - int_start);
    std::string_view frac_digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        const std::size_t fs = i;
        while (i < t.size() && is_digit(t[i])) ++i;
        frac_digits = t.substr(fs, i - fs);
    }
    // At least one digit is needed on either side of the point: "5." and ".5" pass, "." alone and
    // "e5" fail.
    if (int_digits.empty() && frac_digits.empty()) return r;
    long long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
        const std::size_t es = i;
        while (i < t.size() && is_digit(t[i])) {
            // Exponent digits stop accumulating at one million so the value cannot overflow; only
            // the `tiny` decision reads it, and any exponent that large already settles it.
            if (exponent < 1'000'000) exponent = exponent * 10 + (t[i] - '0');
            ++i;
        }
        // An "e" must be followed by at least one digit, so "1e" and "1e+" fail.
        if (i == es) return r;
        if (neg) exponent = -exponent;
    }
    // Any trailing character, such as a unit or a second point, makes the syntax fail.
    if (i != t.size()) return r;
    r.ok = true;
    // Decimal magnitude: digits before the point (leading zeros dropped), or
    // minus the zeros after the point before the first significant digit.
    long long magnitude = 0;
    const std::size_t first_sig = int_digits.find_first_not_of('0');
    if (first_sig != std::string_view::npos) {
        magnitude = static_cast<long long>(int_digits.size() - first_sig);
    } else {
        const std::size_t f = frac_digits.find_first_not_of('0');
        // An all-zero text gets a huge negative magnitude so it always counts as tiny.
        magnitude = f == std::string_view::npos ? -1'000'000 : -static_cast<long long>(f);
    }
    // Example: "0.00012e-40" has int digits "0", three leading fraction zeros, magnitude −3, plus
    // −40 gives −43, tiny; "12e40" gives 2 + 40 = 42, not tiny.
    r.tiny = magnitude + exponent <= 0;
    return r;
}

// Pixels per unit at 96 pixels to the inch, so 12pt is 16px and 1in is 96px.
std::optional<float> unit_factor(std::string_view unit) {
    if (unit == "px") return 1.0f;
    if (unit == "pt") return 4.0f / 3.0f;
    if (unit == "pc") return 16.0f;
    if (unit == "in") return 96.0f;
    if (unit == "cm") return 96.0f / 2.54f;
    if (unit == "mm") return 9.6f / 2.54f;
    return std::nullopt;
}

// Pixels of a raw length that is not a percentage.
std::optional<float> raw_to_px(const RawLength& raw, float font_size) {
    // Percentages need a basis this function lacks, so they give nothing; em scales by the given
    // font size, rem by ROOT_FONT_SIZE.
    switch (raw.unit) {
        case RawLength::Unit::Px: return finite_length(raw.v);
        case RawLength::Unit::Em: return finite_length(raw.v * font_size);
        case RawLength::Unit::Rem: return finite_length(raw.v * ROOT_FONT_SIZE);
        case RawLength::Unit::Percent: return std::nullopt;
    }
    return std::nullopt;
}

// The inner text of "calc(...)" when the text has the calc form.
std::optional<std::string_view> calc_inner(std::string_view t) {
    // Five characters or fewer cannot hold "calc(" plus ")"; "calc()" passes and yields an empty
    // inner text.
    if (t.size() <= 5) return std::nullopt;
    // Only all-lowercase or all-uppercase "calc(" is recognised; mixed case such as "Calc(" is
    // not.
    if (!t.starts_with("calc(") && !t.starts_with("CALC(")) return std::nullopt;
    if (!t.ends_with(')')) return std::nullopt;
    return t.substr(5, t.size() - 6);
}

struct CalcSum {
    float px = 0;
    float pct = 0;
};

// Sums the terms of a calc() body; `allow_pct` admits percentage terms.
std::optional<CalcSum> calc_sum(std::string_view inner, float font_size, bool allow_pct) {
    // Terms and operators must be separated by white space: "1px+2px" is one token, which
    // `parse_raw` rejects because its unit text is "px+2px".
    const std::vector<std::string_view> tokens = split_ws(inner);
    if (tokens.empty()) return std::nullopt;
    CalcSum sum;
    auto add = [&](std::string_view term, float sign) -> bool {
        const std::optional<RawLength> raw = parse_raw(term);
        if (!raw) return false;
        if (raw->unit == RawLength::Unit::Percent) {
            if (!allow_pct) return false;
            sum.pct += sign * raw->v;
            return true;
        }
        const std::optional<float> px = raw_to_px(*raw, font_size);
        if (!px) return false;
        sum.px += sign * *px;
        return true;
    };
    // Tokens alternate term, operator, term. Example with font size 16: "10px - 2em" adds 10, then
    // −32, giving px −22.
    if (!add(tokens[0], 1.0f)) return std::nullopt;
    for (std::size_t i = 1; i + 1 < tokens.size(); i += 2) {
        float sign = 0;
        if (tokens[i] == "+") {
            sign = 1.0f;
        } else if (tokens[i] == "-") {
            sign = -1.0f;
        } else {
            // Any operator other than "+" or "-", such as "*", makes the whole sum unreadable.
            return std::nullopt;
        }
        if (!add(tokens[i + 1], sign)) return std::nullopt;
    }
    // Each term may be finite while the sum overflows, so the totals are checked again here.
    if (!std::isfinite(sum.px) || !std::isfinite(sum.pct)) return std::nullopt;
    return sum;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The components of "(...)" split at "," and "/", or nothing when `rest` is
// not a parenthesised list.
std::optional<std::vector<std::string_view>> functional_args(std::string_view rest) {
    rest = trim(rest);
    // The text must start with "(" and end with ")"; a single "(" or ")" is too short to hold
    // both.
    if (rest.size() <= 1 || rest.front() != '(' || rest.back() != ')') return std::nullopt;
    const std::string_view inner = rest.substr(1, rest.size() - 2);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Running to `inner.size()` inclusive emits the last part; commas and slashes both split, so
    // "(10,20,30/0.5)" gives four parts and "()" gives one empty part.
    for (std::size_t i = 0; i <= inner.size(); ++i) {
        if (i == inner.size() || inner[i] == ',' || inner[i] == '/') {
            parts.push_back(inner.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::uint8_t channel(double v) {
    // Out-of-range values such as 300 or −5 clamp to 255 or 0 before rounding.
    return round_saturating<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

std::optional<Rgba> rgb_function(const std::vector<std::string_view>& parts) {
    // Fewer than three parts fail; parts beyond the fourth are ignored.
    if (parts.size() < 3) return std::nullopt;
    Rgba c;
    std::uint8_t* slots[3] = {&c.r, &c.g, &c.b};
    for (int i = 0; i < 3; ++i) {
        // Channels are plain numbers; a percentage such as "50%" fails `parse_number`.
        const std::optional<float> n = parse_number(trim(parts[i]));
        if (!n) return std::nullopt;
        *slots[i] = channel(*n);
    }
    if (parts.size() >= 4) {
        const std::optional<float> a = parse_number(trim(parts[3]));
        if (!a) return std::nullopt;
        // Alpha is read as a 0–1 fraction and scaled to 0–255.
        c.a = channel(static_cast<double>(*a) * 255.0);
    }
    return c;
}

std::optional<Rgba> cmyk_function(const std::vector<std::string_view>& parts) {
    // Exactly four parts are required: cyan, magenta, yellow and key.
    if (parts.size() != 4) return std::nullopt;
    float v[4];
    for (int i = 0; i < 4; ++i) {
        std::string_view p = trim(parts[i]);
        std::optional<float> n;
        // A percentage is divided by 100, so "100%" and "1" read the same; either way the value is
        // clamped to 0–1.
        if (p.ends_with('%')) {
            n = parse_number(trim(p.substr(0, p.size() - 1)));
            if (n) n = *n / 100.0f;
        } else {
            n = parse_number(p);
        }
        if (!n) return std::nullopt;
        v[i] = std::clamp(*n, 0.0f, 1.0f);
    }
    auto ch = [&](float x) {
        // Each channel is 255 × (1 − ink) × (1 − key); cmyk(0, 100%, 100%, 0) gives red 255, green
        // 0, blue 0.
        return channel(std::min(255.0f * (1.0f - x) * (1.0f - v[3]), 255.0f));
    };
    return Rgba{ch(v[0]), ch(v[1]), ch(v[2]), 255};
}

struct NamedColor {
    std::string_view name;
    Rgba color;
};

// Matched against the trimmed text in any letter case; "transparent" is the only entry with alpha
// 0.
constexpr std::array<NamedColor, 8> NAMED_COLORS{{
    {"red", {255, 0, 0, 255}},
    {"green", {0, 128, 0, 255}},
    {"blue", {0, 0, 255, 255}},
    {"gray", {128, 128, 128, 255}},
    {"grey", {128, 128, 128, 255}},
    {"black", {0, 0, 0, 255}},
    {"white", {255, 255, 255, 255}},
    {"transparent", {0, 0, 0, 0}},
}};

}  // namespace

// ---------------------------------------------------------------------------

std::string_view trim(std::string_view text) {
    std::size_t start = 0;
    // Leading white space is found by decoding forward one code point at a time.
    while (start < text.size()) {
        const auto [cp, len] = unicode::decode_utf8(text, start);
        if (!unicode::is_white_space(cp)) break;
        start += len;
    }
    std::size_t end = text.size();
    // Trailing white space is stripped backward with `ws_len_before`; `end > start` keeps an
    // all-white-space text from being scanned twice.
    while (end > start) {
        const std::size_t len = ws_len_before(text, end);
        if (len == 0) break;
        end -= len;
    }
    return text.substr(start, end - start);
}

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_ws(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_ws(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split_ws(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    // `npos` marks being between tokens, so runs of white space yield no empty tokens and an empty
    // or all-white-space text yields none.
    std::size_t start = std::string_view::npos;
    while (i < text.size()) {
        const auto [cp, len] = unicode::decode_utf8(text, i);
        if (unicode::is_white_space(cp)) {
            if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += len;
    }
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

std::string ascii_lower(std::string_view text) {
    // Works on a copy; only A–Z change.
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::optional<float> parse_number(std::string_view text) {
    // The syntax check comes first so that only whole, well-formed decimal text reaches
    // `from_chars`; inf and nan words are rejected even though the syntax accepts them.
    const NumberSyntax syntax = check_number(text);
    if (!syntax.ok || syntax.special) return std::nullopt;
    // from_chars takes no leading "+".
    std::string_view t = text;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    float v = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    // An out-of-range result is treated as underflow when the magnitude is below one, giving a
    // zero with the text's sign; otherwise it is an overflow and nothing is returned.
    if (res.ec == std::errc::result_out_of_range) {
        if (!syntax.tiny) return std::nullopt;
        return t.front() == '-' ? -0.0f : 0.0f;
    }
    // Any error or unconsumed character rejects the text.
    if (res.ec != std::errc{} || res.ptr != t.data() + t.size()) return std::nullopt;
    return finite(v);
}

std::optional<float> LengthPct::resolve(float basis) const {
    return std::visit(
        [&](const auto& x) -> std::optional<float> {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Auto>) {
                // Auto has no pixel value, so callers get nothing and must handle it or use
                // `resolve_or`.
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, Px>) {
                return finite_length(x.v);
            } else if constexpr (std::is_same_v<T, Percent>) {
                return finite_length(x.v / 100.0f * basis);
            } else {
                return finite_length(x.pct / 100.0f * basis + x.px);
            }
        },
        v);
}

float LengthPct::resolve_or(float basis, float fallback) const {
    return resolve(basis).value_or(fallback);
}

std::optional<RawLength> parse_raw(std::string_view text) {
    const std::string_view t = trim(text);
    // The number ends at the first "%" or ASCII letter: "12.5em" splits into "12.5" and "em",
    // while "1e3px" splits at the "e" and its unit "e3px" is not read.
    std::size_t split = t.size();
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' || is_ascii_letter(t[i])) {
            split = i;
            break;
        }
    }
    const std::optional<float> n = parse_number(t.substr(0, split));
    if (!n) return std::nullopt;
    const std::string_view unit = t.substr(split);
    using U = RawLength::Unit;
    // A bare number is taken as pixels.
    if (unit.empty()) return RawLength{U::Px, *n};
    // Unit names are case-sensitive: "EM" or "Px" are not read.
    if (unit == "%") return RawLength{U::Percent, *n};
    if (unit == "em") return RawLength{U::Em, *n};
    if (unit == "rem") return RawLength{U::Rem, *n};
    float px = 0;
    if (const std::optional<float> f = unit_factor(unit)) {
        px = *n * *f;
    } else if (unit == "vw" || unit == "vmax") {
        px = *n / 100.0f * VIEWPORT_WIDTH;
    } else if (unit == "vh" || unit == "vmin") {
        px = *n / 100.0f * VIEWPORT_HEIGHT;
    } else {
        return std::nullopt;
    }
    // Absolute and viewport units are turned into Px here, and a product that overflows is
    // rejected.
    if (!std::isfinite(px)) return std::nullopt;
    return RawLength{U::Px, px};
}

std::optional<float> parse_px(std::string_view text, float font_size) {
    const std::string_view t = trim(text);
    // A calc that includes percentages or fails to read falls through to `parse_raw`, which fails
    // on the "calc(" text, so the result is nothing.
    if (const std::optional<std::string_view> inner = calc_inner(t)) {
        if (const std::optional<CalcSum> sum = calc_sum(*inner, font_size, false)) {
            return finite_length(sum->px);
        }
    }
    const std::optional<RawLength> raw = parse_raw(t);
    if (!raw) return std::nullopt;
    // A plain percentage reaches `raw_to_px` and yields nothing, since pixels need no basis here.
    return raw_to_px(*raw, font_size);
}

std::optional<LengthPct> parse_length_pct(std::string_view text, float font_size) {
    const std::string_view t = trim(text);
    // "auto" matches in any letter case, unlike most keywords in this file.
    if (iequals_ascii(t, "auto")) return LengthPct::auto_();
    if (const std::optional<std::string_view> inner = calc_inner(t)) {
        if (const std::optional<CalcSum> sum = calc_sum(*inner, font_size, true)) {
            // A calc collapses to the simplest form: "calc(50% + 0px)" becomes percent 50,
            // "calc(100% - 20px)" stays calc with 100 and −20.
            if (sum->pct == 0.0f) return LengthPct::px(sum->px);
            if (sum->px == 0.0f) return LengthPct::percent(sum->pct);
            return LengthPct::calc(sum->pct, sum->px);
        }
    }
    const std::optional<RawLength> raw = parse_raw(t);
    if (!raw) return std::nullopt;
    if (raw->unit == RawLength::Unit::Percent) return LengthPct::percent(raw->v);
    const std::optional<float> px = raw_to_px(*raw, font_size);
    if (!px) return std::nullopt;
    return LengthPct::px(*px);
}

std::optional<std::uint8_t> hex_pair(std::string_view text) {
    // One or two hex digits; a single digit "f" reads as 15, so shorthand colours double each
    // digit before calling this.
    if (text.empty() || text.size() > 2) return std::nullopt;
    int v = 0;
    for (char c : text) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + d;
    }
    return static_cast<std::uint8_t>(v);
}

std::optional<Rgba> parse_hex6(std::string_view six) {
    if (six.size() != 6) return std::nullopt;
    const auto r = hex_pair(six.substr(0, 2));
    const auto g = hex_pair(six.substr(2, 2));
    const auto b = hex_pair(six.substr(4, 2));
    if (!r || !g || !b) return std::nullopt;
    return Rgba{*r, *g, *b, 255};
}

std::optional<Rgba> parse_color(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty()) return std::nullopt;
    // Hex forms by total length: 4 is "#rgb", 7 is "#rrggbb", 9 is "#rrggbbaa"; "#rgba" and other
    // lengths fail.
    if (t.front() == '#') {
        if (t.size() == 4) {
            std::uint8_t ch[3];
            for (int i = 0; i < 3; ++i) {
                // Each shorthand digit is doubled, so "#f80" becomes ff, 88, 00.
                const char pair[2] = {t[1 + i], t[1 + i]};
                const auto v = hex_pair(std::string_view(pair, 2));
                if (!v) return std::nullopt;
                ch[i] = *v;
            }
            return Rgba{ch[0], ch[1], ch[2], 255};
        }
        if (t.size() == 7) return parse_hex6(t.substr(1));
        if (t.size() == 9) {
            std::optional<Rgba> c = parse_hex6(t.substr(1, 6));
            const auto a = hex_pair(t.substr(7, 2));
            if (!c || !a) return std::nullopt;
            c->a = *a;
            return c;
        }
        return std::nullopt;
    }
    // The prefix check is case-sensitive; both names accept three or four arguments, and a
    // malformed argument list falls through to the named table, which cannot match.
    if (t.starts_with("rgba") || t.starts_with("rgb")) {
        const std::size_t prefix = t.starts_with("rgba") ? 4 : 3;
        if (const auto parts = functional_args(t.substr(prefix))) return rgb_function(*parts);
    } else if (t.starts_with("cmyk")) {
        if (const auto parts = functional_args(t.substr(4))) return cmyk_function(*parts);
    }
    for (const NamedColor& named : NAMED_COLORS) {
        if (iequals_ascii(t, named.name)) return named.color;
    }
    return std::nullopt;
}

std::optional<float> parse_angle(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::string_view t = trim(*text);
    struct Suffix {
        std::string_view name;
        float factor;
    };
    // "grad" before "rad".
    static constexpr Suffix SUFFIXES[] = {
        {"deg", 1.0f}, {"grad", 0.9f}, {"turn", 360.0f}, {"rad", 57.29578f}};
    // Shorter texts cannot carry a suffix and are read as plain numbers.
    if (t.size() >= 3) {
        for (const Suffix& s : SUFFIXES) {
            if (t.ends_with(s.name)) {
                const std::optional<float> n =
                    parse_number(trim(t.substr(0, t.size() - s.name.size())));
                if (!n) return std::nullopt;
                // Results are in degrees: "0.25turn" gives 90 and "100grad" gives 90.
                return finite(*n * s.factor);
            }
        }
    }
    // A number without a unit is returned unchanged, as degrees.
    return parse_number(t);
}

std::vector<std::string_view> css_value_tokens(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        // Only ASCII white space separates tokens.
        if (is_ascii_ws(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        int depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            // White space inside parentheses stays in the token, so "rgb(1, 2, 3) 2px" gives two
            // tokens.
            if (depth == 0 && is_ascii_ws(c)) break;
            if (c == '(') ++depth;
            if (c == ')') --depth;
            ++i;
        }
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

std::vector<std::string_view> top_level_comma_split(std::string_view text) {
    std::vector<std::string_view> out;
    long depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        // Commas inside parentheses do not split, so gradient stops like "rgb(0,0,0) 10%" stay
        // whole.
        if (c == ',' && depth == 0) {
            out.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last part is always pushed, so an empty text gives one empty part and a trailing comma
    // gives an empty final part.
    out.push_back(trim(text.substr(start)));
    return out;
}

const std::string* prop(const ComputedStyle& style, std::string_view name) {
    // Checked only in debug builds; every name read here must be in the properties list so that
    // the list stays a full account of what layout reads.
    assert(properties::is_read(name) && "layout reads a property missing from the list");
    return style.find(name);
}

std::string_view prop_or(const ComputedStyle& style, std::string_view name,
                         std::string_view fallback) {
    // The returned view points into the string `prop` returns, or at `fallback`, so it must not
    // outlive either.
    const std::string* v = prop(style, name);
    return v ? std::string_view(*v) : fallback;
}

std::optional<Display> display_keyword(std::string_view t) {
    struct Entry {
        std::string_view name;
        Display display;
    };
    static constexpr Entry TABLE[] = {
        {"inline", Display::Inline},
        {"inline-block", Display::InlineBlock},
        {"flex", Display::Flex},
        {"inline-flex", Display::Flex},
        {"grid", Display::Grid},
        {"inline-grid", Display::Grid},
        {"none", Display::None},
        {"table", Display::Table},
        {"table-row", Display::TableRow},
        {"table-row-group", Display::TableRowGroup},
        {"table-cell", Display::TableCell},
        {"table-header-group", Display::TableHeaderGroup},
        {"table-footer-group", Display::TableFooterGroup},
        {"list-item", Display::ListItem},
        {"table-caption", Display::TableCaption},
        {"table-column", Display::TableColumn},
        {"table-column-group", Display::TableColumn},
        {"block", Display::Block},
        // Block containers laid out as plain blocks: close enough to count
        // as read (a `contents` element keeps its box).
        {"flow", Display::Block},
        {"flow-root", Display::Block},
        {"contents", Display::Block},
        {"run-in", Display::Block},
    };
    // Matching is exact and case-sensitive on the trimmed text; inline-flex and inline-grid map to
    // Flex and Grid, and table-column-group to TableColumn.
    for (const Entry& e : TABLE) {
        if (t == e.name) return e.display;
    }
    return std::nullopt;
}

Display display_of(const ComputedStyle& style) {
    const std::string* v = prop(style, "display");
    // An absent or unknown value gives Block.
    if (!v) return Display::Block;
    return display_keyword(trim(*v)).value_or(Display::Block);
}

std::optional<Position> position_keyword(std::string_view t) {
    if (t == "relative") return Position::Relative;
    if (t == "absolute") return Position::Absolute;
    if (t == "fixed") return Position::Fixed;
    if (t == "sticky") return Position::Sticky;
    if (t == "static") return Position::Static;
    return std::nullopt;
}

Position position_of(const ComputedStyle& style) {
    const std::string* v = prop(style, "position");
    // An absent or unknown value gives Static.
    if (!v) return Position::Static;
    return position_keyword(trim(*v)).value_or(Position::Static);
}

std::optional<FloatSide> float_keyword(std::string_view t) {
    if (t == "left") return FloatSide::Left;
    if (t == "right") return FloatSide::Right;
    if (t == "none") return FloatSide::None;
    return std::nullopt;
}

FloatSide float_of(const ComputedStyle& style) {
    const std::string* v = prop(style, "float");
    // An absent or unknown value gives None.
    if (!v) return FloatSide::None;
    return float_keyword(trim(*v)).value_or(FloatSide::None);
}

std::optional<BreakRule> break_keyword(std::string_view t) {
    if (t == "avoid") return BreakRule::Avoid;
    // Column breaks are treated as page breaks.
    if (t == "page" || t == "column") return BreakRule::Page;
    if (t == "auto") return BreakRule::Auto;
    return std::nullopt;
}

BreakRule break_rule_of(const ComputedStyle& style, std::string_view property) {
    const std::string* v = prop(style, property);
    // An absent or unknown value gives Auto.
    if (!v) return BreakRule::Auto;
    return break_keyword(trim(*v)).value_or(BreakRule::Auto);
}

std::optional<std::uint8_t> small_count(std::string_view t) {
    // An optional "+" is allowed; "-1", "" and "+" alone fail.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    unsigned n = 0;
    for (char c : t) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
        // Stopping at 255 keeps `n` from growing and rejects counts that do not fit a byte.
        if (n > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(n);
}

std::uint8_t int_prop(const ComputedStyle& style, std::string_view property) {
    // The default of 2 matches the orphans and widows defaults in BoxStyle and applies when the
    // value is absent or unreadable.
    constexpr std::uint8_t DEFAULT = 2;
    const std::string* v = prop(style, property);
    if (!v) return DEFAULT;
    return small_count(trim(*v)).value_or(DEFAULT);
}

std::optional<std::uint16_t> border_width_token(std::string_view token, float font_size) {
    // Keyword widths are fixed pixels; any other token is read as a length, with em against
    // `font_size`, and rounded into 16 bits.
    if (token == "thin") return 1;
    if (token == "medium") return 3;
    if (token == "thick") return 5;
    if (token == "none") return 0;
    const std::optional<float> px = parse_px(token, font_size);
    if (!px) return std::nullopt;
    return round_saturating<std::uint16_t>(*px);
}

}  // namespace vellum::layout::value
