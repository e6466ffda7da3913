/*
 * Unit tests for the value readers that turn computed style text into numbers, lengths, colours,
 * angles, keywords and border widths. Most tests run a table of input text against an expected
 * optional result, where nullopt means the text is rejected. Each row streams its input into the
 * failure message, so a failing row names itself. The keyword readers get styles built straight
 * from property entries by style_of, so no cascade runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "layout/value/value.hpp"

using namespace vellum;
using namespace vellum::layout::value;
using style::cascade::ComputedStyle;

namespace {

// Wraps the entries in a ComputedStyle so one property can be fed to a reader at a time; an empty
// list gives a style without the property, which the readers answer with their defaults.
ComputedStyle style_of(std::vector<ComputedStyle::Entry> entries) {
    return ComputedStyle(std::move(entries));
}

}  // namespace

// NaN becomes 0, and out-of-range or infinite values clamp to the target type's limits. In-range
// values truncate toward zero, so -2.7 gives -2. round_saturating rounds halves away from zero:
// -2.5 gives -3 and 2.5 gives 3.
TEST(LayoutValue, SaturatingCastClampsAndZeroesNan) {
    EXPECT_EQ(saturating_cast<std::uint8_t>(std::nan("")), 0);
    EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255);
    EXPECT_EQ(saturating_cast<std::uint8_t>(-4.0), 0);
    EXPECT_EQ(saturating_cast<std::int32_t>(1e30), INT32_MAX);
    EXPECT_EQ(saturating_cast<std::int32_t>(-1e30), INT32_MIN);
    EXPECT_EQ(saturating_cast<std::uint16_t>(INFINITY), 65535);
    EXPECT_EQ(saturating_cast<std::int32_t>(-2.7), -2);
    EXPECT_EQ(round_saturating<std::int32_t>(-2.5), -3);
    EXPECT_EQ(round_saturating<std::uint32_t>(2.5), 3u);
}

// A number may have a sign, a leading or trailing decimal point and an exponent. Hex, inner
// spaces, a bare dot and the infinity and NaN words are rejected. So is a value past the float
// range, while one too small for a float reads as 0.
TEST(LayoutValue, NumbersFollowTheCssSyntaxAndMustBeFinite) {
    struct Case {
        std::string_view text;
        std::optional<float> value;
    };
    const Case cases[] = {
        {"0", 0.0f},      {"+1.5", 1.5f},       {"-.5", -0.5f},   {"5.", 5.0f},
        {"1e3", 1000.0f}, {"1E-2", 0.01f},      {".", std::nullopt}, {"", std::nullopt},
        {"1 2", std::nullopt}, {"1e", std::nullopt}, {"0x10", std::nullopt},
        {"inf", std::nullopt}, {"-Infinity", std::nullopt}, {"NaN", std::nullopt},
        {"1e39", std::nullopt},  // beyond the float range
        {"1000000000000000000000000000000000000000", std::nullopt},
        {"1e-60", 0.0f},  // underflow is zero, not unreadable
    };
    for (const Case& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << c.text;
}

// Non-ASCII spaces count as white space: no-break space, em space and ideographic space. They are
// matched as whole UTF-8 sequences, so a multi-byte letter such as é is kept.
TEST(LayoutValue, TrimAndSplitUseUnicodeWhiteSpace) {
    EXPECT_EQ(trim("\u00a0 x y\u3000\t"), "x y");
    EXPECT_EQ(trim("\u00e9"), "\u00e9");  // a non-space multi-byte character stays
    const auto parts = split_ws("a\u2003b  c");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1], "b");
}

// The second field is the font size in px. 12pt is 16 px (96 per inch over 72 pt); 2em at 10 px is
// 20, and 2rem is 32 whatever the font size. 50vw = 640, 10vmin = 80 and 10vmax = 128 imply an
// 1280 by 800 viewport. Units must be lower case, and a bare number is px. Percentages and results
// that overflow once converted or multiplied give nullopt.
TEST(LayoutValue, RawLengthsAndPixels) {
    struct Case {
        std::string_view text;
        float font_size;
        std::optional<float> px;
    };
    const Case cases[] = {
        {"12pt", 16, 16.0f},     {"1in", 16, 96.0f},      {"50vw", 16, 640.0f},
        {"10vmin", 16, 80.0f},   {"10vmax", 16, 128.0f},  {"2em", 10, 20.0f},
        {"2rem", 10, 32.0f},     {"0", 16, 0.0f},         {"5", 16, 5.0f},
        {" 1pc ", 16, 16.0f},    {"+1.5px", 16, 1.5f},    {"-.5em", 16, -8.0f},
        {"10PX", 16, std::nullopt}, {"1 px", 16, std::nullopt}, {"1e3px", 16, std::nullopt},
        {"px", 16, std::nullopt},  {"", 16, std::nullopt},    {"50%", 16, std::nullopt},
        {"inf", 16, std::nullopt}, {"nanpx", 16, std::nullopt},
        {"1000000000000000000000000000000000000000px", 16, std::nullopt},
        {"3e38in", 16, std::nullopt},           // overflows once converted
        {"1e38em", 1000, std::nullopt},         // overflows once multiplied
    };
    for (const Case& c : cases) EXPECT_EQ(parse_px(c.text, c.font_size), c.px) << c.text;
    // 96 / 2.54 is not exact in float, so this compares within 1e-4.
    EXPECT_NEAR(*parse_px("2.54cm", 16), 96.0f, 1e-4);
    // parse_raw keeps the unit and number unconverted, so percentages and ems survive until there
    // is something to resolve them against.
    EXPECT_EQ(parse_raw("50%"), (RawLength{RawLength::Unit::Percent, 50}));
    EXPECT_EQ(parse_raw("-.5em"), (RawLength{RawLength::Unit::Em, -0.5f}));
}

// A calc keeps a percentage part and a px part; calc(1rem + 50%) at a 16 px root gives calc(50,
// 16). A calc whose percentage part is zero becomes px, and one with no px part left becomes
// percent. The + and - operators need spaces around them, and * is rejected. auto matches in any
// case.
TEST(LayoutValue, LengthPctAndCalc) {
    using L = LengthPct;
    struct Case {
        std::string_view text;
        float font_size;
        std::optional<L> value;
    };
    const Case cases[] = {
        {"50%", 16, L::percent(50)},
        {"AUTO", 16, L::auto_()},
        {"Auto", 16, L::auto_()},
        {"calc(100% - 20px)", 16, L::calc(100, -20)},
        {"calc(50% - 50%)", 16, L::px(0)},
        {"calc(10px + 2em)", 8, L::px(26)},
        {"calc(10px 5px)", 16, L::px(10)},
        {"calc(10px + 5px +)", 16, L::px(15)},
        {"CALC(1rem + 50%)", 16, L::calc(50, 16)},
        {"calc(20% + 0px)", 16, L::percent(20)},
        {"Calc(10px)", 16, std::nullopt},
        {"calc(10px+5px)", 16, std::nullopt},
        {"calc(10px * 2)", 16, std::nullopt},
        {"calc()", 16, std::nullopt},
        {"calc(3e38px + 3e38px)", 16, std::nullopt},  // the sum overflows
        {"2em", 4, L::px(8)},
        {"bogus", 16, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_length_pct(c.text, c.font_size), c.value) << c.text;
    // parse_px takes a calc only when it has no percentage part left.
    EXPECT_EQ(parse_px("calc(10px + 2em)", 8), 26.0f);
    EXPECT_EQ(parse_px("calc(50% + 2px)", 8), std::nullopt);
    // resolve takes the percentage of the base and adds the px part: 50% of 200 is 100, plus 10
    // gives 110. auto has no value, and a product past the float range gives nullopt.
    EXPECT_EQ(L::calc(50, 10).resolve(200), 110.0f);
    EXPECT_EQ(L::percent(50).resolve(300), 150.0f);
    EXPECT_EQ(L::auto_().resolve(300), std::nullopt);
    EXPECT_EQ(L::percent(3e38f).resolve(1e10f), std::nullopt);
}

TEST(LayoutValue, Colors) {
    struct Case {
        std::string_view text;
        std::optional<Rgba> color;
    };
    const Case cases[] = {
        {"#fff", Rgba{255, 255, 255, 255}},
        {"#FF000080", Rgba{255, 0, 0, 128}},
        {"#102030", Rgba{16, 32, 48, 255}},
        {"#ff00", std::nullopt},
        {"#12345", std::nullopt},
        {"#ggg", std::nullopt},
        {"#\u00e9\u00e9\u00e9", std::nullopt},  // not ASCII
        {"rgb(255, 0, 0, 0.5)", Rgba{255, 0, 0, 128}},
        {"rgba(10,20,30)", Rgba{10, 20, 30, 255}},
        {"rgb(300,-5,12.5)", Rgba{255, 0, 13, 255}},
        {"rgb(255 0 0)", std::nullopt},
        {"rgb(50%,0,0)", std::nullopt},
        {"rgb(1,2,3,1,junk)", Rgba{1, 2, 3, 255}},
        {"rgb(1 / 2 / 3)", Rgba{1, 2, 3, 255}},
        {"rgb(inf, 0, 0)", std::nullopt},
        {"RGB(1,2,3)", std::nullopt},
        {"cmyk(0, 0, 0, 100%)", Rgba{0, 0, 0, 255}},
        {"cmyk(0,1,1,0)", Rgba{255, 0, 0, 255}},
        {"cmyk(0,1,1)", std::nullopt},
        {"cmyk(0,1,1,0,)", std::nullopt},
        {"cmyk(0 1 1 0)", std::nullopt},
        {"RED", Rgba{255, 0, 0, 255}},
        {"Grey", Rgba{128, 128, 128, 255}},
        {"transparent", Rgba{0, 0, 0, 0}},
        {"orange", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_color(c.text), c.color) << c.text;
    // A single digit is read as its own value ("f" gives 15); empty text gives nullopt.
    EXPECT_EQ(hex_pair("f"), 15);
    EXPECT_EQ(hex_pair(""), std::nullopt);
}

// Angles convert to degrees: a turn is 360, 100grad is 90, and a bare number is already degrees. A
// space before the unit is accepted, an upper-case unit is not, and an absent value gives nullopt.
// 1e38turn is rejected because times 360 it passes the float range.
TEST(LayoutValue, Angles) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<float> degrees;
    };
    const Case cases[] = {
        {"90deg", 90.0f},         {"0.25turn", 90.0f},     {"100grad", 90.0f},
        {"45", 45.0f},            {"1.5 deg", 1.5f},       {"90DEG", std::nullopt},
        {std::nullopt, std::nullopt}, {"xdeg", std::nullopt}, {"1e38turn", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_angle(c.text), c.degrees) << c.text.value_or("(absent)");
    }
    // pi radians is 180 degrees, within 1e-3 for float rounding.
    EXPECT_NEAR(*parse_angle("3.1415927rad"), 180.0f, 1e-3);
}

// Value tokens split on white space except inside parentheses. Comma splitting ignores commas
// inside parentheses and keeps empty pieces, so empty input gives one empty piece.
TEST(LayoutValue, Tokenizers) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(css_value_tokens("  a   b  "), (V{"a", "b"}));
    EXPECT_EQ(css_value_tokens("url(a b) c"), (V{"url(a b)", "c"}));
    EXPECT_EQ(css_value_tokens("1px solid rgb(0, 0, 0)"), (V{"1px", "solid", "rgb(0, 0, 0)"}));
    EXPECT_EQ(css_value_tokens(""), V{});
    EXPECT_EQ(top_level_comma_split("rgb(1,2,3), red"), (V{"rgb(1,2,3)", "red"}));
    EXPECT_EQ(top_level_comma_split(""), (V{""}));
    EXPECT_EQ(top_level_comma_split("a,"), (V{"a", ""}));
}

// The inline- variants map to their inner display (Flex, Grid). contents, unknown values and
// miscased keywords fall back to Block. table-column-group shares TableColumn, and surrounding
// spaces are trimmed. A missing display is Block.
TEST(LayoutValue, KeywordReaders) {
    struct Case {
        std::string_view display;
        Display code;
    };
    const Case cases[] = {
        {"inline-flex", Display::Flex},     {"contents", Display::Block},
        {"table-row-group", Display::TableRowGroup}, {"Flex", Display::Block},
        {" none ", Display::None},          {"list-item", Display::ListItem},
        {"inline-grid", Display::Grid},     {"table-footer-group", Display::TableFooterGroup},
        {"table-caption", Display::TableCaption}, {"table-column-group", Display::TableColumn},
        {"table-column", Display::TableColumn},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_of(style_of({{"display", std::string(c.display)}})), c.code) << c.display;
    }
    EXPECT_EQ(display_of(style_of({})), Display::Block);
    // position keywords are case-sensitive, so Absolute falls back to Static. For break rules,
    // column counts as Page and always as Auto.
    EXPECT_EQ(position_of(style_of({{"position", "sticky"}})), Position::Sticky);
    EXPECT_EQ(position_of(style_of({{"position", "Absolute"}})), Position::Static);
    EXPECT_EQ(float_of(style_of({{"float", "right"}})), FloatSide::Right);
    EXPECT_EQ(break_rule_of(style_of({{"break-before", "column"}}), "break-before"), BreakRule::Page);
    EXPECT_EQ(break_rule_of(style_of({{"break-before", "always"}}), "break-before"), BreakRule::Auto);
    EXPECT_EQ(break_rule_of(style_of({{"break-after", " avoid"}}), "break-after"), BreakRule::Avoid);

    // Only a plain non-negative integer up to 255 is kept, and + is allowed. 300, negatives,
    // fractions, keywords, a lone sign, empty text and a missing property all give the default 2.
    struct IntCase {
        std::string_view text;
        int value;
    };
    const IntCase ints[] = {{"3", 3}, {"0", 0}, {"+7", 7}, {"255", 255}, {"300", 2},
                            {"-1", 2}, {"2.5", 2}, {"auto", 2}, {"+", 2}, {"", 2}};
    for (const IntCase& c : ints) {
        EXPECT_EQ(int_prop(style_of({{"orphans", std::string(c.text)}}), "orphans"), c.value)
            << c.text;
    }
    EXPECT_EQ(int_prop(style_of({}), "widows"), 2);
}

// Lengths round to whole px (2.5px gives 3), and em uses the font size. thin, medium and thick are
// 1, 3 and 5, and none is 0. hidden and style keywords are not widths. Negative widths clamp to 0,
// and huge ones to 65535, the uint16 limit.
TEST(LayoutValue, BorderWidthTokens) {
    EXPECT_EQ(border_width_token("2.5px", 16), 3);
    EXPECT_EQ(border_width_token("1em", 10), 10);
    EXPECT_EQ(border_width_token("thin", 16), 1);
    EXPECT_EQ(border_width_token("medium", 16), 3);
    EXPECT_EQ(border_width_token("thick", 16), 5);
    EXPECT_EQ(border_width_token("none", 16), 0);
    EXPECT_EQ(border_width_token("hidden", 16), std::nullopt);
    EXPECT_EQ(border_width_token("dotted", 16), std::nullopt);
    EXPECT_EQ(border_width_token("-3px", 16), 0);
    EXPECT_EQ(border_width_token("100000px", 16), 65535);
}
