/*
 * Unit tests for the filter and function helpers, called straight from C++ with no interpreter
 * involved. They cover turning floats and integer text into decimals, formatting numbers, percents
 * and currencies with half-away-from-zero rounding, ordinals, pad/truncate/wordwrap, dates with
 * formats and time zones, offset parsing and the scope of the now() slot. Each filter returns
 * either text or a Fault. The ok and fault helpers unwrap these and record a test failure when the
 * wrong side comes back. A Fault carries its message and the index of the input it blames: 0 for
 * the value, 1 for the first argument, 2 for the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "template/filters.hpp"
#include "template/functions.hpp"

using namespace vellum::template_;
namespace f = vellum::template_::filters;

namespace {

// On a fault this records the message and returns "<fault>", so the comparison that follows fails
// visibly instead of throwing.
std::string ok(const f::Result& r) {
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return r.value_or("<fault>");
}

// On success this returns a Fault with "<ok>" and arg 9, values no case expects, so both checks on
// it fail.
f::Fault fault(const f::Result& r) {
    EXPECT_FALSE(r.has_value()) << (r ? *r : "");
    return r ? f::Fault{"<ok>", 9} : r.error();
}

// A true first field marks a string to be parsed as a date; the second helper below marks any
// other value, given by its text and read as a timestamp. For example, other("0") renders
// 1970-01-01, while text("0") is refused as an unrecognized date string.
f::DateValue text(std::string_view s) { return f::DateValue{true, s}; }
f::DateValue other(std::string_view s) { return f::DateValue{false, s}; }

// value() throws on rejected digits, so this helper is only given valid integer literals.
f::Decimal integer(std::string_view digits) { return f::decimal_of_integer(digits).value(); }

// An empty decimals field takes the filter's default. For number that is two places when the value
// has digits after the point and none otherwise (1234.5 gives "1,234.50", 1e20 gives no places).
// For percent the default is no places.
struct AmountCase {
    f::Decimal value;
    std::optional<std::int64_t> decimals;
    std::string_view out;
};

constexpr double INF = std::numeric_limits<double>::infinity();

}  // namespace

// A finite Decimal is a sign, a digit string and an exponent, where value = digits × 10^exponent,
// taken from the double's shortest text. For example, 2.675 gives "2675" with exponent -3. Zero
// has empty digits and exponent 0, and keeps its sign for -0.0.
TEST(Filters, DecimalOfAFloatIsItsShortestText) {
    struct Case {
        double x;
        bool negative;
        std::string_view digits;
        std::int32_t exponent;
    };
    const Case cases[] = {
        {2.675, false, "2675", -3}, {-1234.5, true, "12345", -1}, {1e20, false, "1", 20},
        {0.1 + 0.2, false, "30000000000000004", -17}, {5e-324, false, "5", -324},
        {0.0, false, "", 0},        {-0.0, true, "", 0},
    };
    for (const Case& c : cases) {
        const f::Decimal d = f::decimal_of(c.x);
        EXPECT_EQ(d.kind, f::Decimal::Kind::Finite) << c.x;
        EXPECT_EQ(d.negative, c.negative) << c.x;
        EXPECT_EQ(d.digits, c.digits) << c.x;
        EXPECT_EQ(d.exponent, c.exponent) << c.x;
    }
    EXPECT_EQ(f::decimal_of(-INF).kind, f::Decimal::Kind::Infinite);
    EXPECT_EQ(f::decimal_of(std::nan("")).kind, f::Decimal::Kind::NaN);
    // decimal_of_integer strips leading zeros ("-007" gives digits "7"). It accepts only an
    // optional '-' followed by digits, so a '+', a point, an exponent or a leading space is
    // refused.
    EXPECT_EQ(integer("-007").digits, "7");
    for (std::string_view bad : {"", "-", "+1", "1.0", "1e3", " 1"}) {
        EXPECT_FALSE(f::decimal_of_integer(bad).has_value()) << bad;
    }
}

// Half away from zero on the digits as written: what a person rounding the
// printed value by hand gets.
TEST(Filters, NumbersRoundHalfAwayFromZero) {
    // Rounding works on the shortest digits, not the binary value. So 2.675 gives 2.68, 1.005
    // gives 1.01 and 0.125 gives 0.13. 999.995 at 2 places carries through to 1,000.00.
    const AmountCase cases[] = {
        {f::decimal_of(1234567), std::nullopt, "1,234,567"},
        {f::decimal_of(1234.5), std::nullopt, "1,234.50"},
        {f::decimal_of(-1234.5678), 1, "-1,234.6"},
        {f::decimal_of(0.5), std::nullopt, "0.50"},
        {f::decimal_of(2.675), std::nullopt, "2.68"},
        {f::decimal_of(0.125), std::nullopt, "0.13"},
        {f::decimal_of(1.005), std::nullopt, "1.01"},
        {f::decimal_of(2.5), 0, "3"},
        {f::decimal_of(1234.5), 0, "1,235"},
        {f::decimal_of(-2.5), 0, "-3"},
        {f::decimal_of(999.995), 2, "1,000.00"},
        {f::decimal_of(0.1 + 0.2), std::nullopt, "0.30"},
        {f::decimal_of(0.05), 0, "0"},
        {f::decimal_of(0.5), 0, "1"},
        {f::decimal_of(5e-324), 3, "0.000"},
        {f::decimal_of(1e20), std::nullopt, "100,000,000,000,000,000,000"},
        {f::decimal_of(123), 3, "123.000"},
        // A result that rounds to zero has no sign.
        {f::decimal_of(-0.0), std::nullopt, "0"},
        {f::decimal_of(-0.004), 2, "0.00"},
        {f::decimal_of(-0.005), 2, "-0.01"},
        // Integers exactly, past 2^53 and past 64 bits.
        {integer("123456789012345678"), std::nullopt, "123,456,789,012,345,678"},
        {integer("9007199254740993"), std::nullopt, "9,007,199,254,740,993"},
        {integer("-9223372036854775808"), 2, "-9,223,372,036,854,775,808.00"},
        {integer("123456789012345678901234567890"), std::nullopt,
         "123,456,789,012,345,678,901,234,567,890"},
        {integer("0"), 1, "0.0"},
        {f::decimal_of(INF), std::nullopt, "inf"},
        {f::decimal_of(-INF), 2, "-inf"},
        {f::decimal_of(std::nan("")), std::nullopt, "NaN"},
    };
    for (const AmountCase& c : cases) EXPECT_EQ(ok(f::number(c.value, c.decimals)), c.out) << c.out;
    // The arguments are places, group separator and decimal mark: 3 places with "." grouping and
    // "," as the decimal mark turn 1234567 into "1.234.567,000".
    EXPECT_EQ(f::fmt_amount(3, ".", ",", f::decimal_of(1234567.0)), "1.234.567,000");
    // At the upper bound of 65535 places, 0.5 gives "0." plus 65535 digits, which is 2 + 65535
    // characters.
    EXPECT_EQ(ok(f::number(f::decimal_of(0.5), 65'535)).size(), 2u + 65'535u);
}

// Percent scales by 100 on the decimal digits, then rounds as number does.
TEST(Filters, Percent) {
    // The scaling shifts the exponent, so 0.145 at one place is exactly 14.5, and 0.005 at zero
    // places is 0.5 and rounds to 1%. -0.001 becomes -0.1, which rounds to 0 and so prints "0%"
    // with no sign.
    const AmountCase cases[] = {
        {f::decimal_of(0.1234), std::nullopt, "12%"}, {f::decimal_of(0.1234), 1, "12.3%"},
        {f::decimal_of(1), std::nullopt, "100%"},     {f::decimal_of(0.0125), 2, "1.25%"},
        {f::decimal_of(0.145), 1, "14.5%"},           {f::decimal_of(0.005), 0, "1%"},
        {f::decimal_of(0.00125), 2, "0.13%"},         {f::decimal_of(-0.25), std::nullopt, "-25%"},
        {f::decimal_of(-0.001), std::nullopt, "0%"},  {f::decimal_of(12345.6), 0, "1234560%"},
        {integer("3"), std::nullopt, "300%"},         {f::decimal_of(-INF), 0, "-inf%"},
    };
    for (const AmountCase& c : cases) EXPECT_EQ(ok(f::percent(c.value, c.decimals)), c.out) << c.out;
}

// Each argument out of its range is refused, naming the filter, the
// argument and its range; the fault says which argument it is about.
TEST(Filters, ArgumentRanges) {
    // The arg index counts filter arguments after the value: 1 for decimals, length, width or
    // code, and 2 for pad's fill.
    const f::Decimal one = f::decimal_of(1);
    struct Case {
        f::Result result;
        std::string_view message;
        std::uint8_t arg;
    };
    // 5'000'000'000 and the int64 maximum check that the full 64-bit argument is range-checked.
    const Case cases[] = {
        {f::number(one, -1), "number(): decimals must be from 0 to 65535", 1},
        {f::number(one, 65'536), "number(): decimals must be from 0 to 65535", 1},
        {f::percent(one, -1), "percent(): decimals must be from 0 to 65535", 1},
        {f::percent(one, 5'000'000'000), "percent(): decimals must be from 0 to 65535", 1},
        {f::truncate("x", 0, std::nullopt), "truncate(): length must be from 1 to 1000000", 1},
        {f::truncate("x", -1, std::nullopt), "truncate(): length must be from 1 to 1000000", 1},
        {f::truncate("x", 1'000'001, std::nullopt), "truncate(): length must be from 1 to 1000000",
         1},
        {f::wordwrap("x", 0), "wordwrap(): width must be from 1 to 1000000", 1},
        {f::wordwrap("x", std::numeric_limits<std::int64_t>::max()),
         "wordwrap(): width must be from 1 to 1000000", 1},
        {f::pad("x", 1'000'001, std::nullopt), "pad(): width must be at most 1000000", 1},
        {f::pad("7", 3, "ab"), "pad(): fill must be one character", 2},
        {f::pad("7", 3, ""), "pad(): fill must be one character", 2},
        {f::currency(one, "", std::nullopt), "currency(): code must be three letters (ISO 4217)", 1},
        {f::currency(one, "EURO", std::nullopt), "currency(): code must be three letters (ISO 4217)",
         1},
        {f::currency(one, "E1R", std::nullopt), "currency(): code must be three letters (ISO 4217)",
         1},
        {f::currency(one, "\u00c9U", std::nullopt),
         "currency(): code must be three letters (ISO 4217)", 1},
    };
    for (const Case& c : cases) {
        const f::Fault got = fault(c.result);
        EXPECT_EQ(got.message, c.message);
        EXPECT_EQ(got.arg, c.arg) << c.message;
    }
    // The bounds themselves are fine.
    EXPECT_EQ(ok(f::pad("x", 1'000'000, std::nullopt)).size(), 1'000'000u);
    EXPECT_EQ(ok(f::truncate("xy", 1, std::nullopt)), "\u2026");
    EXPECT_EQ(ok(f::wordwrap("a b", 1)), "a\nb");
}

TEST(Filters, Currency) {
    struct Case {
        f::Decimal amount;
        std::string_view code;
        std::optional<std::string_view> locale;
        std::string_view out;
    };
    const Case cases[] = {
        {f::decimal_of(1234.5), "USD", std::nullopt, "$1,234.50"},
        {f::decimal_of(1234.5), "EUR", "de", "1.234,50\u00A0\u20AC"},
        {f::decimal_of(-5), "GBP", std::nullopt, "-\u00A35.00"},
        {f::decimal_of(12), "chf", std::nullopt, "CHF 12.00"},
        {f::decimal_of(12), "CHF", "fr", "12,00\u00A0CHF "},
        {f::decimal_of(0.125), "USD", std::nullopt, "$0.13"},
        {f::decimal_of(-0.004), "USD", std::nullopt, "$0.00"},
        {f::decimal_of(-0.0), "USD", std::nullopt, "$0.00"},
        {f::decimal_of(-0.005), "EUR", "de", "-0,01\u00A0\u20AC"},
        {integer("123456789012345678"), "USD", std::nullopt, "$123,456,789,012,345,678.00"},
        // Locale tags by their language part, in any case, before "-" or "_".
        {f::decimal_of(1234.5), "EUR", "de-AT", "1.234,50\u00A0\u20AC"},
        {f::decimal_of(1234.5), "EUR", "DE", "1.234,50\u00A0\u20AC"},
        {f::decimal_of(1234.5), "EUR", "de_DE", "1.234,50\u00A0\u20AC"},
        {f::decimal_of(1234.5), "EUR", "Fr-ca", "1.234,50\u00A0\u20AC"},
        {f::decimal_of(1234.5), "EUR", "en_GB", "\u20AC1,234.50"},
        {f::decimal_of(1234.5), "EUR", "deu", "\u20AC1,234.50"},
        // The yen has no minor unit.
        {f::decimal_of(1234.5), "JPY", "en", "\u00A51,235"},
        {f::decimal_of(-1234.4), "jpy", "de", "-1.234\u00A0\u00A5"},
        {f::decimal_of(1), "PLN", "pl", "1,00\u00A0z\u0142"},
        {f::decimal_of(-INF), "USD", std::nullopt, "-$inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(ok(f::currency(c.amount, c.code, c.locale)), c.out) << c.out;
}

TEST(Filters, Ordinal) {
    // 11, 12 and 13, and likewise 111, take "th" whatever their last digit is. Negative numbers
    // keep the sign and take the suffix of their magnitude. The int64 minimum prints in full.
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {1, "1st"},   {2, "2nd"},   {3, "3rd"},    {4, "4th"},   {11, "11th"},
        {12, "12th"}, {13, "13th"}, {21, "21st"},  {101, "101st"}, {111, "111th"},
        {0, "0th"},   {-1, "-1st"}, {-12, "-12th"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808th"},
    };
    for (auto [n, out] : cases) EXPECT_EQ(f::ordinal(n), out) << n;
}

TEST(Filters, PadTruncateWordwrap) {
    // Width counts characters, not bytes: "été" is 3 characters in 5 bytes, so width 4 adds one
    // fill. A width below the length leaves the text as it is, and the default fill is a space.
    EXPECT_EQ(ok(f::pad("7", 3, "0")), "007");
    EXPECT_EQ(ok(f::pad("\u00e9t\u00e9", 4, "\u2022")), "\u2022\u00e9t\u00e9");
    EXPECT_EQ(ok(f::pad("long", -5, std::nullopt)), "long");
    EXPECT_EQ(ok(f::pad("7", 3, std::nullopt)), "  7");

    // The length includes the end mark, so 8 keeps 7 characters plus "…". An end mark at least as
    // long as the length ("..." at 2) gives the end mark alone. Characters are counted by code
    // point, so "éééé" at 3 keeps 2 plus "!".
    EXPECT_EQ(ok(f::truncate("Hello world", 8, std::nullopt)), "Hello w\u2026");
    EXPECT_EQ(ok(f::truncate("Hello world", 2, "...")), "...");
    EXPECT_EQ(ok(f::truncate("Hello", 5, std::nullopt)), "Hello");
    EXPECT_EQ(ok(f::truncate("\u00e9\u00e9\u00e9\u00e9", 3, "!")), "\u00e9\u00e9!");

    // Runs of whitespace, including NBSP, tab and newline, collapse to a single space, and leading
    // and trailing whitespace is dropped. A word longer than the width ("abcdefgh" at 3) stays
    // whole on its own line, and text made only of whitespace gives "".
    EXPECT_EQ(ok(f::wordwrap("a bb ccc", 4)), "a bb\nccc");
    EXPECT_EQ(ok(f::wordwrap("  one\u00A0two \t\n three  ", 100)), "one two three");
    EXPECT_EQ(ok(f::wordwrap("abcdefgh x", 3)), "abcdefgh\nx");
    EXPECT_EQ(ok(f::wordwrap(" \n ", 3)), "");
}

TEST(Filters, Dates) {
    struct Case {
        f::DateValue value;
        bool with_time;
        std::optional<std::string_view> format;
        std::optional<std::string_view> tz;
        std::string_view out;
    };
    // The tz shifts the displayed time: +86399 s at +00:01 is 86459 s, which is 1970-01-02
    // 00:00:59. A bare date is midnight UTC, so at -05:00 "2024-03-05" shows as the 4th. An offset
    // in the input is folded into UTC (10:00+02:00 gives 08:00), fractional seconds are dropped,
    // and "UtC" is accepted in any case.
    const Case cases[] = {
        {other("0"), false, std::nullopt, std::nullopt, "1970-01-01"},
        {other("-1"), true, std::nullopt, std::nullopt, "1969-12-31 23:59:59"},
        {other("+86399"), true, std::nullopt, "+00:01", "1970-01-02 00:00:59"},
        {text("2024-03-05"), false, std::nullopt, "-05:00", "2024-03-04"},
        {text("2024-01-01T10:00:00+02:00"), true, std::nullopt, std::nullopt,
         "2024-01-01 08:00:00"},
        {text("2024-01-01T10:00:00.5Z"), true, std::nullopt, "UtC", "2024-01-01 10:00:00"},
        {text("2024-02-29"), false, "DD.MM.YY", "Z", "29.02.24"},
        {other("1709251200"), false, "%A %d %B %Y %z %Z", "+05:30",
         "Friday 01 March 2024 +0530 +05:30"},
        {other("0"), false, "MMMM", std::nullopt, "0101"},
        {other("0"), false, "100%%", std::nullopt, "100%"},
        {other("3600"), true, "HH:mm:ss %p", "-01:30", "23:30:00 PM"},
    };
    for (const Case& c : cases) {
        auto r = c.with_time ? f::datetime(c.value, c.format, c.tz) : f::date(c.value, c.format, c.tz);
        EXPECT_EQ(ok(r), c.out) << c.value.text;
    }
}

TEST(Filters, DateFaults) {
    struct Case {
        f::DateValue value;
        std::optional<std::string_view> format;
        std::optional<std::string_view> tz;
        std::string_view message;
        std::uint8_t arg;
    };
    const std::string_view bad_tz =
        "tz must be +HH:MM or -HH:MM (hours 00 to 23, minutes 00 to 59), Z or UTC";
    // Every case is checked through both date and datetime, and each message carries that filter's
    // prefix. The arg index is 0 for the value, 1 for the format and 2 for the tz.
    const Case cases[] = {
        {text("yesterday"), std::nullopt, std::nullopt, "unrecognized date string", 0},
        {text("0"), std::nullopt, std::nullopt, "unrecognized date string", 0},
        {text("2023-02-29"), std::nullopt, std::nullopt, "unrecognized date string", 0},
        {other("1.5"), std::nullopt, std::nullopt, "not a timestamp", 0},
        {other("None"), std::nullopt, std::nullopt, "not a timestamp", 0},
        {other("99999999999999999999"), std::nullopt, std::nullopt, "not a timestamp", 0},
        {other("9223372036854775807"), std::nullopt, std::nullopt, "timestamp out of range", 0},
        {other("0"), "%Q", std::nullopt, "bad format specifier '%Q'", 1},
        {other("0"), "100%", std::nullopt, "bad format specifier '%'", 1},
        {other("0"), std::nullopt, "+24:00", bad_tz, 2},
        {other("0"), std::nullopt, "+01:60", bad_tz, 2},
        {other("0"), std::nullopt, "+01:90", bad_tz, 2},
        {other("0"), std::nullopt, "0530", bad_tz, 2},
        {other("0"), std::nullopt, "+0530", bad_tz, 2},
        {other("0"), std::nullopt, "+5:30", bad_tz, 2},
        {other("0"), std::nullopt, "+-1:30", bad_tz, 2},
        {other("0"), std::nullopt, "+05:", bad_tz, 2},
        {other("0"), std::nullopt, "+05:30 ", bad_tz, 2},
        {other("0"), std::nullopt, "z", bad_tz, 2},
    };
    for (const Case& c : cases) {
        for (const bool with_time : {false, true}) {
            const f::Fault got = fault(with_time ? f::datetime(c.value, c.format, c.tz)
                                                 : f::date(c.value, c.format, c.tz));
            EXPECT_EQ(got.message, std::string(with_time ? "datetime(): " : "date(): ") +
                                       std::string(c.message))
                << c.value.text;
            EXPECT_EQ(got.arg, c.arg) << c.message;
        }
    }
}

TEST(Filters, Offsets) {
    // Offsets convert to seconds: +05:30 is 5×3600 + 30×60 = 19800, and -23:59 is -(23×3600 +
    // 59×60) = -86340. A negative zero offset is still 0.
    const std::pair<std::string_view, std::int32_t> cases[] = {
        {"+00:00", 0}, {"-00:00", 0}, {"+05:30", 19'800}, {"-23:59", -86'340}, {"+23:59", 86'340},
    };
    for (auto [tz, seconds] : cases) EXPECT_EQ(f::parse_hhmm_offset(tz), seconds) << tz;
}

TEST(Functions, NowReadsTheSlotOnlyInsideItsScope) {
    // Outside any NowScope, now() returns an error message instead of a time.
    EXPECT_EQ(functions::now().error(), "now() requires the now= argument of render");
    {
        // NowScope fills the global NOW slot for its lifetime, and the slot is empty again once
        // the scope closes.
        functions::NowScope scope(-5);
        EXPECT_EQ(functions::now().value(), -5);
    }
    EXPECT_FALSE(functions::NOW.has_value());
}
