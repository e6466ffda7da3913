#pragma once
// The formatting filters and functions of the template language, as plain
// C++ over converted arguments. A fault is the detail text the engine
// reports; `pyfilters.hpp` binds these to the engine.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vellum::template_::filters {

using Result = std::expected<std::string, std::string>;

// Widths, lengths and decimal counts above this are refused: they would
// only ever be mistakes, and some of them size an allocation.
inline constexpr std::int64_t MAX_SIZE = 1'000'000;
// Fixed-point printing takes at most this many decimals.
inline constexpr std::int64_t MAX_DECIMALS = 65'535;

struct Locale {
    std::string_view group;
    std::string_view decimal;
    bool symbol_first = true;
};

Locale locale_of(std::string_view tag);

// |x| with `decimals` fixed digits, grouped by threes, "-" for a negative
// non-zero x.
std::string fmt_amount(std::uint32_t decimals, std::string_view group, std::string_view decimal,
                       double x);

Result number(double value, std::optional<std::int64_t> decimals);
Result percent(double value, std::optional<std::int64_t> decimals);
// `code` is already upper-cased (Unicode upper-casing is the caller's).
std::string currency(double amount, std::string_view upper_code,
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

Result format_dt(const DateValue& value, std::string_view pattern,
                 std::optional<std::string_view> tz);
Result date(const DateValue& value, std::optional<std::string_view> format,
            std::optional<std::string_view> tz);
Result datetime(const DateValue& value, std::optional<std::string_view> format,
                std::optional<std::string_view> tz);

// "+HH:MM" / "-HH:MM" as seconds east of UTC.
std::expected<std::int32_t, std::string> parse_hhmm_offset(std::string_view text);
// An optional sign and ASCII digits, within the signed 32-bit range.
std::expected<std::int32_t, std::string> parse_i32(std::string_view text);

}  // namespace vellum::template_::filters
