// date() and datetime(): reading an instant, applying a fixed offset and
// formatting with strftime-style specifiers, on our own civil-date code
// (no libc time functions: they depend on the locale and the host zone).
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "filters.hpp"

namespace vellum::template_::filters {

namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86400;
// The calendar: years -32767 to 32767.
constexpr std::int64_t MIN_YEAR = -32767;
constexpr std::int64_t MAX_YEAR = 32767;

struct Civil {
    std::int64_t year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
};

// Rounds the quotient toward negative infinity, where C++ `/` truncates toward zero. For example
// floor_div(-1, 86400) is -1 while -1 / 86400 is 0, so one second before 1970 falls on 1969-12-31.
// The divisor must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(Civil c) {
    // Counts years from March, so a leap day is the last day of its year. January and February
    // belong to the previous year: 2024-02-10 uses y = 2023.
    const std::int64_t y = c.month <= 2 ? c.year - 1 : c.year;
    // An era is a 400-year cycle of 146097 days. floor_div keeps yoe in 0..399 for negative years
    // too.
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    // Month index from March: March is 0 and February is 11.
    const std::int64_t mp = c.month > 2 ? c.month - 3 : c.month + 9;
    // (153 * mp + 2) / 5 is the number of days before month mp in the March-based year. For April,
    // mp = 1 gives 155 / 5 = 31.
    const std::int64_t doy = (153 * mp + 2) / 5 + c.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves day 0 from 0000-03-01 to 1970-01-01. For example, 1970-01-01 gives y = 1969,
    // era = 4, yoe = 369, doy = 306, and doe = 134685 + 92 - 3 + 306 = 135080. Then 4 * 146097 +
    // 135080 = 719468, and subtracting that gives 0.
    return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil, using the same March-based era arithmetic. Any day count between
// MIN_DAY and MAX_DAY gives a valid date.
Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Removes the leap days counted so far in the era, so yoe stays in 0..399. The last day of an
    // era (doe 146096) still maps to 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted in the March-based year, so they move one calendar year
    // forward.
    return Civil{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12 because it indexes DAYS. valid_date checks the month range before
// calling.
unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : DAYS[m - 1];
}

// Checks the year against the supported calendar and the day against the real month length, so
// 2023-02-29 and month 0 are rejected.
bool valid_date(const Civil& c) {
    return c.year >= MIN_YEAR && c.year <= MAX_YEAR && c.month >= 1 && c.month <= 12 &&
           c.day >= 1 && c.day <= days_in_month(c.year, c.month);
}

// Day counts of the first and last supported dates. format_dt rejects instants outside them, which
// keeps civil_from_days within the calendar.
const std::int64_t MIN_DAY = days_from_civil(Civil{MIN_YEAR, 1, 1});
const std::int64_t MAX_DAY = days_from_civil(Civil{MAX_YEAR, 12, 31});

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exactly `n` ASCII digits at `pos`.
bool read_fixed(std::string_view s, std::size_t& pos, std::size_t n, unsigned& out) {
    if (pos + n > s.size()) return false;
    unsigned v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_digit(s[pos + i])) return false;
        v = v * 10 + static_cast<unsigned>(s[pos + i] - '0');
    }
    out = v;
    pos += n;
    return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

// RFC 3339 date-time: YYYY-MM-DD(T|t| )HH:MM:SS(.fraction)?(Z|z|+HH:MM|-HH:MM).
std::optional<std::int64_t> parse_rfc3339(std::string_view s) {
    std::size_t pos = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The year must be exactly four digits with no sign, so only years 0000 to 9999 parse here.
    if (!read_fixed(s, pos, 4, year) || !expect(s, pos, '-') || !read_fixed(s, pos, 2, month) ||
        !expect(s, pos, '-') || !read_fixed(s, pos, 2, day)) {
        return std::nullopt;
    }
    if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
    ++pos;
    if (!read_fixed(s, pos, 2, hour) || !expect(s, pos, ':') || !read_fixed(s, pos, 2, minute) ||
        !expect(s, pos, ':') || !read_fixed(s, pos, 2, second)) {
        return std::nullopt;
    }
    // Fraction digits are consumed but dropped, so the result is whole seconds. A '.' with no
    // digits after it is rejected.
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        while (pos < s.size() && is_digit(s[pos])) ++pos;
        if (pos == start) return std::nullopt;
    }
    std::int64_t offset = 0;
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        const int sign = s[pos] == '-' ? -1 : 1;
        ++pos;
        unsigned oh = 0, om = 0;
        if (!read_fixed(s, pos, 2, oh) || !expect(s, pos, ':') || !read_fixed(s, pos, 2, om) ||
            oh > 23 || om > 59) {
            return std::nullopt;
        }
        // The offset is in seconds east of UTC and is subtracted at the end. For example
        // "2024-01-01T01:00:00+01:00" gives midnight UTC.
        offset = sign * static_cast<std::int64_t>(oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    const Civil date{year, month, day};
    // Range checks run only after the whole string is read, and trailing text is refused. Second
    // 60 is accepted and counts as the next minute's first second, so 23:59:60 equals 00:00:00 of
    // the next day.
    if (pos != s.size() || !valid_date(date) || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    return days_from_civil(date) * SECONDS_PER_DAY + hour * 3600 + minute * 60 + second - offset;
}

// "%Y-%m-%d": a year of one or more digits with an optional sign, a month
// and a day of one or two digits; midnight UTC of that date.
std::optional<std::int64_t> parse_plain_date(std::string_view s) {
    std::size_t pos = 0;
    int sign = 1;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        sign = s[pos] == '-' ? -1 : 1;
        ++pos;
    }
    const std::size_t year_start = pos;
    std::int64_t year = 0;
    // Stops as soon as the year passes MAX_YEAR, so a long run of digits cannot overflow `year`.
    while (pos < s.size() && is_digit(s[pos])) {
        year = year * 10 + (s[pos] - '0');
        if (year > MAX_YEAR) return std::nullopt;
        ++pos;
    }
    if (pos == year_start || !expect(s, pos, '-')) return std::nullopt;
    // Reads one or two digits. A third digit then fails the following '-' or end check:
    // "2024-001-01" reads "00" and meets '1'. A month of "00" is rejected later by valid_date.
    auto read_small = [&](unsigned& out) {
        const std::size_t start = pos;
        out = 0;
        while (pos < s.size() && is_digit(s[pos]) && pos - start < 2) {
            out = out * 10 + static_cast<unsigned>(s[pos] - '0');
            ++pos;
        }
        return pos > start;
    };
    unsigned month = 0, day = 0;
    if (!read_small(month) || !expect(s, pos, '-') || !read_small(day) || pos != s.size()) {
        return std::nullopt;
    }
    // The sign is applied after reading the digits, so "-0044-03-15" is year -44.
    const Civil date{sign * year, month, day};
    if (!valid_date(date)) return std::nullopt;
    return days_from_civil(date) * SECONDS_PER_DAY;
}

// An optional sign and ASCII digits within the signed 64-bit range.
std::optional<std::int64_t> parse_i64(std::string_view s) {
    // A leading '+' is stripped here because std::from_chars does not take it.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s == "-") return std::nullopt;
    for (std::size_t i = s.front() == '-' ? 1 : 0; i < s.size(); ++i) {
        if (!is_digit(s[i])) return std::nullopt;
    }
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars reports values beyond the 64-bit range as an error, and those give nullopt.
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Skips past each inserted `to`, so the replacement text is never matched again. For example,
// replacing "YY" with "%y" cannot rematch inside what it inserted.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

// `width` counts digits only, and the sign goes before the fill. For example -5 with width 4 gives
// "-0005".
void append_padded(std::string& out, std::int64_t v, int width, char fill = '0') {
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (v < 0) out += '-';
    for (int i = static_cast<int>(digits.size()); i < width; ++i) out += fill;
    out += digits;
}

// Tags the fault with 1, while format_dt tags its own faults 0 for problems with the value and 2
// for problems with the tz.
Fault bad_specifier(std::string_view name, std::string_view spec) {
    return Fault{std::string(name) + "(): bad format specifier '" + std::string(spec) + "'", 1};
}

// Indexed by weekday, with 0 as Sunday, matching the weekday computed in strftime_like.
constexpr std::string_view WEEKDAYS[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
constexpr std::string_view MONTHS[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};

// Writes the offset as hours and minutes and drops leftover seconds. For example -19800 gives
// "-05:30", or "-0530" without the colon.
void append_offset(std::string& out, std::int32_t offset, bool colon) {
    out += offset < 0 ? '-' : '+';
    const std::int32_t a = offset < 0 ? -offset : offset;
    append_padded(out, a / 3600, 2);
    if (colon) out += ':';
    append_padded(out, a % 3600 / 60, 2);
}

// strftime-style formatting of local seconds since 1970 with a fixed offset
// (`offset` absent means UTC). English names; no locale.
Result strftime_like(std::string_view name, std::string_view pattern, std::int64_t local,
                     std::optional<std::int32_t> offset) {
    // Floor division keeps `secs` in 0..86399 for instants before 1970, so hour, minute and second
    // are never negative.
    const std::int64_t days = floor_div(local, SECONDS_PER_DAY);
    const std::int64_t secs = local - days * SECONDS_PER_DAY;
    const Civil c = civil_from_days(days);
    const std::int64_t hour = secs / 3600, minute = secs % 3600 / 60, second = secs % 60;
    // This is (days + 4) mod 7 with a non-negative result, because 1970-01-01 was a Thursday. Day
    // 0 gives 4 (Thursday) and day -1 gives 3 (Wednesday).
    const auto weekday = static_cast<std::size_t>(floor_div(days + 4, 7) * -7 + days + 4);
    const std::int64_t yday = days - days_from_civil(Civil{c.year, 1, 1}) + 1;
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        // A '%' at the very end of the pattern is a fault rather than literal text.
        if (i + 1 >= pattern.size()) return std::unexpected(bad_specifier(name, "%"));
        char spec = pattern[++i];
        // "%:z" is checked before the switch because it spans two characters after '%'.
        if (spec == ':' && i + 1 < pattern.size() && pattern[i + 1] == 'z') {
            append_offset(out, offset.value_or(0), true);
            ++i;
            continue;
        }
        switch (spec) {
            case 'Y': append_padded(out, c.year, 4); break;
            // Floor division makes %C and %y consistent for negative years. Year -44 gives %C
            // "-01" and %y "56", since -44 - (-100) = 56.
            case 'C': append_padded(out, floor_div(c.year, 100), 2); break;
            case 'y': append_padded(out, c.year - floor_div(c.year, 100) * 100, 2); break;
            case 'm': append_padded(out, c.month, 2); break;
            case 'd': append_padded(out, c.day, 2); break;
            case 'e': append_padded(out, c.day, 2, ' '); break;
            case 'j': append_padded(out, yday, 3); break;
            case 'H': append_padded(out, hour, 2); break;
            // Hours 0 and 12 both print as 12.
            case 'I': append_padded(out, hour % 12 == 0 ? 12 : hour % 12, 2); break;
            case 'M': append_padded(out, minute, 2); break;
            case 'S': append_padded(out, second, 2); break;
            case 'p': out += hour < 12 ? "AM" : "PM"; break;
            case 'a': out += WEEKDAYS[weekday].substr(0, 3); break;
            case 'A': out += WEEKDAYS[weekday]; break;
            case 'b':
            case 'h': out += MONTHS[c.month - 1].substr(0, 3); break;
            case 'B': out += MONTHS[c.month - 1]; break;
            // ISO numbering: Monday is 1 and Sunday is 7, where %w gives Sunday as 0.
            case 'u': append_padded(out, weekday == 0 ? 7 : static_cast<std::int64_t>(weekday), 1); break;
            case 'w': append_padded(out, static_cast<std::int64_t>(weekday), 1); break;
            case 'F':
                append_padded(out, c.year, 4);
                out += '-';
                append_padded(out, c.month, 2);
                out += '-';
                append_padded(out, c.day, 2);
                break;
            case 'T':
                append_padded(out, hour, 2);
                out += ':';
                append_padded(out, minute, 2);
                out += ':';
                append_padded(out, second, 2);
                break;
            case 'R':
                append_padded(out, hour, 2);
                out += ':';
                append_padded(out, minute, 2);
                break;
            case 'z': append_offset(out, offset.value_or(0), false); break;
            // A tz of Z or UTC leaves `offset` empty and prints "UTC". An explicit "+00:00" prints
            // "+00:00".
            case 'Z':
                if (offset) {
                    append_offset(out, *offset, true);
                } else {
                    out += "UTC";
                }
                break;
            // Subtracts the offset again to recover seconds since 1970 in UTC.
            case 's': append_padded(out, local - offset.value_or(0), 1); break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case '%': out += '%'; break;
            default: return std::unexpected(bad_specifier(name, std::string{'%', spec}));
        }
    }
    return out;
}

}  // namespace

// Accepts exactly six characters of the form ±HH:MM and returns seconds east of UTC. For example
// "-05:30" gives -19800.
std::optional<std::int32_t> parse_hhmm_offset(std::string_view text) {
    std::size_t pos = 1;
    unsigned hours = 0, minutes = 0;
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || !read_fixed(text, pos, 2, hours) ||
        !expect(text, pos, ':') || !read_fixed(text, pos, 2, minutes) || hours > 23 ||
        minutes > 59) {
        return std::nullopt;
    }
    const auto offset = static_cast<std::int32_t>(hours * 3600 + minutes * 60);
    return text[0] == '-' ? -offset : offset;
}

// Resolves `value` to UTC seconds and applies the tz as a fixed offset. It then turns the
// pattern's letter tokens into % specifiers and formats the local time with strftime_like. The
// first fault found is returned.
Result format_dt(std::string_view name, const DateValue& value, std::string_view pattern,
                 std::optional<std::string_view> tz) {
    const std::string prefix = std::string(name) + "(): ";
    auto fault = [&](std::string_view what, std::uint8_t arg) {
        return std::unexpected(Fault{prefix + std::string(what), arg});
    };
    std::int64_t instant = 0;
    // Text is tried as RFC 3339 first and then as a plain date. Otherwise the value must be whole
    // seconds since 1970.
    if (value.is_text) {
        auto parsed = parse_rfc3339(value.text);
        if (!parsed) parsed = parse_plain_date(value.text);
        if (!parsed) return fault("unrecognized date string", 0);
        instant = *parsed;
    } else {
        auto parsed = parse_i64(value.text);
        if (!parsed) return fault("not a timestamp", 0);
        instant = *parsed;
    }
    const std::int64_t day = floor_div(instant, SECONDS_PER_DAY);
    // The instant is checked before any civil arithmetic, which keeps civil_from_days within the
    // calendar.
    if (day < MIN_DAY || day > MAX_DAY) return fault("timestamp out of range", 0);

    std::optional<std::int32_t> offset;
    if (tz && *tz != "Z") {
        // OR-ing 0x20 lowercases ASCII letters, so "UTC", "utc" and "Utc" all mean no offset.
        const bool utc = tz->size() == 3 && (((*tz)[0] | 0x20) == 'u') &&
                         (((*tz)[1] | 0x20) == 't') && (((*tz)[2] | 0x20) == 'c');
        if (!utc) {
            offset = parse_hhmm_offset(*tz);
            if (!offset) {
                return fault("tz must be +HH:MM or -HH:MM (hours 00 to 23, minutes 00 to 59), Z "
                             "or UTC",
                             2);
            }
        }
    }
    const std::int64_t local = instant + offset.value_or(0);
    const std::int64_t local_day = floor_div(local, SECONDS_PER_DAY);
    // Checked again because the offset can push an instant across a boundary. For example, the
    // last second of MAX_DAY with +01:00 falls past it.
    if (local_day < MIN_DAY || local_day > MAX_DAY) return fault("timestamp out of range", 0);

    std::string spec(pattern);
    // Order matters: YYYY must be replaced before YY, or it would become "%y%y". "MM" (month) and
    // "mm" (minute) differ only by case.
    spec = replace_all(std::move(spec), "YYYY", "%Y");
    spec = replace_all(std::move(spec), "YY", "%y");
    spec = replace_all(std::move(spec), "MM", "%m");
    spec = replace_all(std::move(spec), "DD", "%d");
    spec = replace_all(std::move(spec), "HH", "%H");
    spec = replace_all(std::move(spec), "mm", "%M");
    spec = replace_all(std::move(spec), "ss", "%S");
    return strftime_like(name, spec, local, offset);
}

// date and datetime differ only in the name used in fault messages and in the pattern used when no
// format is given.
Result date(const DateValue& value, std::optional<std::string_view> format,
            std::optional<std::string_view> tz) {
    return format_dt("date", value, format.value_or(DATE_PATTERN), tz);
}

Result datetime(const DateValue& value, std::optional<std::string_view> format,
                std::optional<std::string_view> tz) {
    return format_dt("datetime", value, format.value_or(DATETIME_PATTERN), tz);
}

}  // namespace vellum::template_::filters
