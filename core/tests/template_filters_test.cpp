#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "template/filters.hpp"
#include "template/functions.hpp"

using namespace vellum::template_;
namespace f = vellum::template_::filters;

namespace {

std::string ok(const f::Result& r) {
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r.value_or("<fault>");
}

std::string fault(const f::Result& r) {
    EXPECT_FALSE(r.has_value()) << (r ? *r : "");
    return r ? "<ok>" : r.error();
}

f::DateValue text(std::string_view s) { return f::DateValue{true, s}; }
f::DateValue other(std::string_view s) { return f::DateValue{false, s}; }

}  // namespace

TEST(Filters, NumbersAndPercent) {
    struct Case {
        double value;
        std::optional<std::int64_t> decimals;
        std::string_view number;
    };
    const Case cases[] = {
        {1234567, std::nullopt, "1,234,567"},
        {1234.5, std::nullopt, "1,234.50"},
        {-1234.5678, 1, "-1,234.6"},
        {0.5, std::nullopt, "0.50"},
        {2, -3, "2"},
        {-0.0, std::nullopt, "0"},
        {-0.001, 2, "-0.00"},
        {1234.5, 0, "1,234"},  // ties to even
        {1235.5, 0, "1,236"},
        {123, 0, "123"},
        {std::numeric_limits<double>::infinity(), std::nullopt, "inf"},
        {-std::numeric_limits<double>::infinity(), std::nullopt, "-inf"},
        {std::nan(""), std::nullopt, "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(ok(f::number(c.value, c.decimals)), c.number) << c.value;

    EXPECT_EQ(ok(f::percent(0.1234, std::nullopt)), "12%");
    EXPECT_EQ(ok(f::percent(0.1234, 1)), "12.3%");
    EXPECT_EQ(ok(f::percent(1, std::nullopt)), "100%");
    EXPECT_EQ(ok(f::percent(0.5, -2)), "50%");
    EXPECT_EQ(ok(f::percent(-0.25, std::nullopt)), "-25%");
    EXPECT_EQ(f::fmt_amount(3, ".", ",", 1234567.0), "1.234.567,000");
}

TEST(Filters, SizesAreBounded) {
    EXPECT_EQ(fault(f::number(1, 65'536)), "number(): decimals must be at most 65535");
    EXPECT_EQ(fault(f::percent(1, 5'000'000'000)), "percent(): decimals must be at most 65535");
    EXPECT_EQ(fault(f::pad("x", 1'000'001, std::nullopt)), "pad(): width must be at most 1000000");
    EXPECT_EQ(fault(f::truncate("x", 1'000'001, std::nullopt)),
              "truncate(): length must be at most 1000000");
    EXPECT_EQ(fault(f::wordwrap("x", std::numeric_limits<std::int64_t>::max())),
              "wordwrap(): width must be at most 1000000");
    // The bound itself is fine.
    EXPECT_EQ(ok(f::pad("x", 1'000'000, std::nullopt)).size(), 1'000'000u);
    EXPECT_EQ(ok(f::number(0.5, 65'535)).size(), 2u + 65'535u);
}

TEST(Filters, Currency) {
    struct Case {
        double amount;
        std::string_view code;
        std::optional<std::string_view> locale;
        std::string_view out;
    };
    const Case cases[] = {
        {1234.5, "USD", std::nullopt, "$1,234.50"},
        {1234.5, "EUR", "de", "1.234,50\u00A0\u20AC"},
        {-5, "GBP", std::nullopt, "-\u00A35.00"},
        {12, "CHF", std::nullopt, "CHF 12.00"},
        {12, "CHF", "fr", "12,00\u00A0CHF "},
        {1234.5, "EUR", "de-AT", "1.234,50\u00A0\u20AC"},
        {1234.5, "EUR", "DE", "\u20AC1,234.50"},
        {1234.5, "EUR", "de_DE", "\u20AC1,234.50"},
        {1, "JPY", "en", "\u00A51.00"},
        {1, "PLN", "pl", "1,00\u00A0z\u0142"},
        {-0.0, "USD", std::nullopt, "$0.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(f::currency(c.amount, c.code, c.locale), c.out) << c.code;
}

TEST(Filters, Ordinal) {
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {1, "1st"},   {2, "2nd"},   {3, "3rd"},    {4, "4th"},   {11, "11th"},
        {12, "12th"}, {13, "13th"}, {21, "21st"},  {101, "101st"}, {111, "111th"},
        {0, "0th"},   {-1, "-1st"}, {-12, "-12th"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808th"},
    };
    for (auto [n, out] : cases) EXPECT_EQ(f::ordinal(n), out) << n;
}

TEST(Filters, PadTruncateWordwrap) {
    EXPECT_EQ(ok(f::pad("7", 3, "0")), "007");
    EXPECT_EQ(ok(f::pad("7", 3, "ab")), "aa7");
    EXPECT_EQ(ok(f::pad("7", 3, "")), "  7");
    EXPECT_EQ(ok(f::pad("\u00e9t\u00e9", 4, "\u2022")), "\u2022\u00e9t\u00e9");
    EXPECT_EQ(ok(f::pad("long", -5, std::nullopt)), "long");

    EXPECT_EQ(ok(f::truncate("Hello world", 8, std::nullopt)), "Hello w\u2026");
    EXPECT_EQ(ok(f::truncate("Hello world", 0, std::nullopt)), "\u2026");
    EXPECT_EQ(ok(f::truncate("Hello world", 2, "...")), "...");
    EXPECT_EQ(ok(f::truncate("Hello", 5, std::nullopt)), "Hello");
    EXPECT_EQ(ok(f::truncate("\u00e9\u00e9\u00e9\u00e9", 3, "!")), "\u00e9\u00e9!");

    EXPECT_EQ(ok(f::wordwrap("a bb ccc", 4)), "a bb\nccc");
    EXPECT_EQ(ok(f::wordwrap("a bb ccc", 0)), "a\nbb\nccc");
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
        {other("3600"), true, "HH:mm:ss %p", "-01:90", "22:30:00 PM"},
    };
    for (const Case& c : cases) {
        auto r = c.with_time ? f::datetime(c.value, c.format, c.tz) : f::date(c.value, c.format, c.tz);
        EXPECT_EQ(ok(r), c.out) << c.value.text;
    }
}

TEST(Filters, DateFaults) {
    struct Case {
        f::DateValue value;
        std::optional<std::string_view> tz;
        std::string_view message;
    };
    const Case cases[] = {
        {text("yesterday"), std::nullopt, "date(): unrecognized date string"},
        {text("0"), std::nullopt, "date(): unrecognized date string"},
        {text("2023-02-29"), std::nullopt, "date(): unrecognized date string"},
        {other("1.5"), std::nullopt, "date(): not a timestamp"},
        {other("None"), std::nullopt, "date(): not a timestamp"},
        {other("99999999999999999999"), std::nullopt, "date(): not a timestamp"},
        {other("9223372036854775807"), std::nullopt, "date(): timestamp out of range"},
        {other("0"), "+24:00", "date(): tz out of range"},
        {other("0"), "0530", "date(): bad tz offset"},
        {other("0"), "+0530", "date(): bad tz offset"},
        {other("0"), "+05:", "date(): bad tz offset"},
        {other("0"), "+-:30", "date(): bad tz offset"},
        {other("0"), "+99999999999:00", "date(): bad tz offset"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fault(f::date(c.value, std::nullopt, c.tz)), c.message) << c.value.text;
    }
    EXPECT_EQ(fault(f::date(other("0"), "%Q", std::nullopt)), "date(): bad format specifier '%Q'");
}

TEST(Filters, OffsetsAndIntegers) {
    EXPECT_EQ(f::parse_hhmm_offset("+01:90").value(), 9000);
    EXPECT_EQ(f::parse_hhmm_offset("-23:59").value(), -86340);
    EXPECT_EQ(f::parse_i32("+12").value(), 12);
    EXPECT_EQ(f::parse_i32("-2147483648").value(), std::numeric_limits<std::int32_t>::min());
    for (std::string_view bad : {"", "+", "-", "2147483648", "1 ", "++1", "0x1"}) {
        EXPECT_FALSE(f::parse_i32(bad).has_value()) << bad;
    }
}

TEST(Functions, NowReadsTheSlotOnlyInsideItsScope) {
    EXPECT_EQ(functions::now().error(), "now() requires RenderOptions.now");
    {
        functions::NowScope scope(-5);
        EXPECT_EQ(functions::now().value(), -5);
    }
    EXPECT_FALSE(functions::NOW.has_value());
}
