#pragma once
// The formatting filters and functions of the template language, as plain
// C++ over converted arguments. A fault says what is wrong and which
// argument it is about; `pyfilters.hpp` binds these to the engine and adds
// the value given.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vellum::template_::filters {

struct Fault {
    // "<filter>(): <argument> must be ...", without the value given.
    std::string message;
    // The argument it is about: 0 the filtered value, 1 and 2 the ones after it.
    std::uint8_t arg = 0;
};

using Result = std::expected<std::string, Fault>;

// Widths and lengths above this are refused: they would only ever be
// mistakes, and some of them size an allocation.
inline constexpr std::int64_t MAX_SIZE = 1'000'000;
// Fixed-point printing takes at most this many decimals.
inline constexpr std::int64_t MAX_DECIMALS = 65'535;

// A number as decimal digits: a float by the shortest text that reads back
// as the same float (so 2.675 is 2.675, not its binary expansion), an
// integer exactly.
struct Decimal {
    enum class Kind : std::uint8_t { Finite, Infinite, NaN };
    Kind kind = Kind::Finite;
    bool negative = false;
    // Significant digits without leading zeros; empty for zero.
    std::string digits;
    // The value is digits × 10^exponent.
    std::int32_t exponent = 0;
};

Decimal decimal_of(double x);
// An optional "-" and ASCII digits; nothing for any other text.
std::optional<Decimal> decimal_of_integer(std::string_view text);

struct Locale {
    std::string_view group;
    std::string_view decimal;
    bool symbol_first = true;
};

// By the tag's language part, read without regard to ASCII case and up to
// the first "-" or "_".
Locale locale_of(std::string_view tag);

// x with `decimals` fixed digits, rounded half away from zero on its decimal
// digits and grouped by threes; "-" for a negative x that does not round to
// zero; "inf", "-inf" and "NaN" for the others.
std::string fmt_amount(std::uint32_t decimals, std::string_view group, std::string_view decimal,
                       const Decimal& x);

Result number(const Decimal& value, std::optional<std::int64_t> decimals);
Result percent(const Decimal& value, std::optional<std::int64_t> decimals);
// `code` must be three ASCII letters (ISO 4217), in either case.
inline constexpr std::string_view CURRENCY_CODE_FAULT =
    "currency(): code must be three letters (ISO 4217)";
Result currency(const Decimal& amount, std::string_view code,
                std::optional<std::string_view> locale);
std::string ordinal(std::int64_t n);
Result pad(std::string_view text, std::int64_t width, std::optional<std::string_view> fill);
Result truncate(std::string_view text, std::int64_t length, std::optional<std::string_view> end);
Result wordwrap(std::string_view text, std::int64_t width);

// The value handed to date() and datetime(): a text (a str, or bytes that
// are valid UTF-8), or any other value by the text it prints as.
struct DateValue {
    bool is_text = false;
    std::string_view text;
};

inline constexpr std::string_view DATE_PATTERN = "YYYY-MM-DD";
inline constexpr std::string_view DATETIME_PATTERN = "YYYY-MM-DD HH:mm:ss";

// `name` is the function's, for its faults.
Result format_dt(std::string_view name, const DateValue& value, std::string_view pattern,
                 std::optional<std::string_view> tz);
Result date(const DateValue& value, std::optional<std::string_view> format,
            std::optional<std::string_view> tz);
Result datetime(const DateValue& value, std::optional<std::string_view> format,
                std::optional<std::string_view> tz);

// "+HH:MM" or "-HH:MM", hours 00 to 23 and minutes 00 to 59, as seconds
// east of UTC.
std::optional<std::int32_t> parse_hhmm_offset(std::string_view text);

}  // namespace vellum::template_::filters
