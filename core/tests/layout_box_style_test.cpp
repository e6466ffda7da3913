/*
 * Tests that resolve_box_style turns cascaded declaration strings, plus a parent font size and a
 * containing width, into a BoxStyle of pixel lengths, colours, enums and optional parts. They also
 * check that auto_margins and resolve_transform read the same values. Most tests build a
 * ComputedStyle straight from entries through the local resolve helper; there the longhand kinds
 * keep a fixed precedence whatever the entry order. The last two tests run a real cascade over a
 * one-element document instead, so source order and !important pick the winners. Table cases
 * stream the failing value into the assertion message.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "layout/value/box_style.hpp"

using namespace vellum;
using namespace vellum::layout::value;
using style::cascade::ComputedStyle;

namespace {

// Defaults give a 16px parent font and a 300px containing width, so a 10% margin below resolves to
// 30px.
BoxStyle resolve(std::vector<ComputedStyle::Entry> entries, float parent_font = 16,
                 float width = 300) {
    return resolve_box_style(ComputedStyle(std::move(entries)), parent_font, width);
}

// Channels are 8-bit with alpha 255 for opaque; GREEN is what the rgb(0, 128, 0) cases resolve to.
constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba GREEN{0, 128, 0, 255};
constexpr Rgba BLUE{0, 0, 255, 255};
constexpr Rgba WHITE{255, 255, 255, 255};
constexpr Rgba BLACK{0, 0, 0, 255};

}  // namespace

// With no declarations the result equals a default BoxStyle except font_size, which takes the
// parent font passed in (11 here).
TEST(LayoutBoxStyle, EmptyStyleGivesDefaults) {
    BoxStyle expected;
    expected.font_size = 11;
    EXPECT_EQ(resolve({}, 11), expected);
}

// The parent font is 10: em and % scale it (2em gives 20, 50% gives 5), rem scales 16 instead
// (2rem gives 32), and 12pt gives 16px at 4/3 px per pt.
TEST(LayoutBoxStyle, FontSizeAgainstParent) {
    struct Case {
        std::string_view value;
        float size;
    };
    // An unknown keyword, or a value that overflows float (1e39px, or 3e38em times 10), keeps the
    // parent size of 10. Large finite sizes clamp to 10^7, as in 10^11 px.
    const Case cases[] = {{"20px", 20}, {"2em", 20}, {"50%", 5}, {"2rem", 32},
                          {"12pt", 16}, {"huge", 10}, {"1e39px", 10}, {"3e38em", 10},
                          {"100000000000px", 1e7f}, {"1000000000em", 1e7f}};
    for (const Case& c : cases) {
        EXPECT_EQ(resolve({{"font-size", std::string(c.value)}}, 10).font_size, c.size) << c.value;
    }
    // Em lengths of the box use its own font size.
    EXPECT_EQ(resolve({{"font-size", "20px"}, {"padding", "1em"}}, 10).padding[0], 20);
}

// Longhands win over the shorthand on their side, and logical longhands win over physical ones
// whatever the entry order.
TEST(LayoutBoxStyle, MarginAndPaddingShorthandsAndLonghands) {
    struct Case {
        std::vector<ComputedStyle::Entry> style;
        Edges margin;
    };
    // Two to four shorthand values expand as top, right, bottom, left, so "1px 2px 3px" reuses 2px
    // for the left. Five values reject the whole shorthand, leaving zeros. A bad token such as "x"
    // becomes 0 only on its own sides. calc works in a longhand (10% of 300 plus 5 gives 35), but
    // the shorthand splits it at the space and rejects the whole value. A float-overflowing
    // longhand becomes 0, while finite sums clamp, as in 18000000 becoming 10^7.
    const Case cases[] = {
        {{{"margin", "10px 20px"}}, {10, 20, 10, 20}},
        {{{"margin", "1px 2px 3px"}}, {1, 2, 3, 2}},
        {{{"margin", "1px 2px 3px 4px"}}, {1, 2, 3, 4}},
        {{{"margin", "1px 2px 3px 4px 5px"}}, {0, 0, 0, 0}},
        {{{"margin", "10%"}}, {30, 30, 30, 30}},
        {{{"margin", "auto"}}, {0, 0, 0, 0}},
        {{{"margin", "5px"}, {"margin-left", "7px"}}, {5, 5, 5, 7}},
        {{{"margin-left", "7px"}, {"margin-inline-start", "9px"}}, {0, 0, 0, 9}},
        {{{"margin-block-end", "3px"}, {"margin-bottom", "8px"}}, {0, 0, 3, 0}},
        {{{"margin-top", "calc(10% + 5px)"}}, {35, 0, 0, 0}},
        {{{"margin", "calc(10% + 5px)"}}, {0, 0, 0, 0}},  // split at white space
        {{{"margin", "x 4px"}}, {0, 4, 0, 4}},
        {{{"margin-top", "1e39px"}}, {0, 0, 0, 0}},
        // Lengths saturate at 10^7 px either way.
        {{{"margin", "100000000000px -100000000000px 5000000px"}}, {1e7f, -1e7f, 5e6f, -1e7f}},
        {{{"margin-top", "calc(9000000px + 9000000px)"}}, {1e7f, 0, 0, 0}},
    };
    // Only the first entry is printed on failure, which is enough to tell the cases apart.
    for (const Case& c : cases) {
        const BoxStyle s = resolve(c.style);
        EXPECT_EQ(s.margin, c.margin) << c.style[0].first << ": " << c.style[0].second;
    }
    // "2px 4px" gives {2, 4, 2, 4}, and then padding-inline-end maps to the right side, replacing
    // 4 with 1.
    EXPECT_EQ(resolve({{"padding", "2px 4px"}, {"padding-inline-end", "1px"}}).padding,
              (Edges{2, 1, 2, 4}));
}

// auto_margins gives, per side, whether the winning margin is the auto keyword. Matching is
// case-sensitive ("AUTO" gives none), but a longhand is trimmed (" auto " counts). padding: auto
// has no effect, and a five-value shorthand marks nothing.
TEST(LayoutBoxStyle, AutoMargins) {
    // Which margins are auto, by the precedence margins are read with.
    using Sides = std::array<bool, 4>;  // top, right, bottom, left
    struct Case {
        std::vector<ComputedStyle::Entry> style;
        Sides autos;
    };
    const Case cases[] = {
        {{}, {false, false, false, false}},
        {{{"margin", "auto"}}, {true, true, true, true}},
        {{{"margin", "0 auto"}}, {false, true, false, true}},
        {{{"margin", "auto 0 0"}}, {true, false, false, false}},
        {{{"margin", "1px 2px 3px auto"}}, {false, false, false, true}},
        {{{"margin", "auto auto auto auto auto"}}, {false, false, false, false}},
        {{{"margin", "0 auto"}, {"margin-left", "5px"}}, {false, true, false, false}},
        {{{"margin-left", " auto "}, {"padding", "auto"}}, {false, false, false, true}},
        {{{"margin-inline-start", "auto"}, {"margin-left", "5px"}}, {false, false, false, true}},
        {{{"margin-block-end", "auto"}, {"margin-top", "auto"}}, {true, false, true, false}},
        {{{"margin", "AUTO"}}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        // The first case has no entries, so the message falls back to an empty string.
        EXPECT_EQ(auto_margins(ComputedStyle(c.style)), c.autos)
            << (c.style.empty() ? "" : c.style[0].second);
    }
}

// Each BorderSide holds a whole-pixel width and an optional colour; only the top and left are
// compared.
TEST(LayoutBoxStyle, BorderPrecedence) {
    struct Case {
        std::vector<ComputedStyle::Entry> style;
        BorderSide top;
        BorderSide left;
    };
    // A side shorthand replaces both width and colour on its side, so "border-top: 1px" leaves the
    // top without a colour. border-color then recolours every side, even over border-top. A
    // border-width or border-color with several values leaves the border shorthand in force.
    // "thin" gives 1px, 3.6px rounds to 4, and colour tokens may come in any order.
    const Case cases[] = {
        {{{"border", "2px solid red"}}, {2, RED}, {2, RED}},
        {{{"border", "2px solid red"}, {"border-top", "1px"}}, {1, std::nullopt}, {2, RED}},
        {{{"border", "2px solid red"}, {"border-top", "1px"}, {"border-color", "blue"}},
         {1, BLUE},
         {2, BLUE}},
        {{{"border", "2px solid red"}, {"border-width", "1px 2px"}}, {2, RED}, {2, RED}},
        {{{"border", "2px solid red"}, {"border-color", "red blue"}}, {2, RED}, {2, RED}},
        {{{"border", "thin"}}, {1, std::nullopt}, {1, std::nullopt}},
        {{{"border-top-width", "3.6px"}}, {4, std::nullopt}, {0, std::nullopt}},
        {{{"border", "1px solid red"}, {"border-top-color", "blue"}, {"border-width", "3px"}},
         {3, BLUE},
         {3, RED}},
        // A functional colour with spaces stays one token.
        {{{"border", "1px solid rgb(0, 128, 0)"}}, {1, GREEN}, {1, GREEN}},
        {{{"border-left", "rgb(0, 0, 255) 4px dashed"}}, {0, std::nullopt}, {4, BLUE}},
    };
    for (const Case& c : cases) {
        const BoxStyle s = resolve(c.style);
        EXPECT_EQ(s.borders[TOP], c.top) << c.style[0].second;
        EXPECT_EQ(s.borders[LEFT], c.left) << c.style[0].second;
    }
}

// An unparseable width gives auto but an unparseable min-width gives 0px, and max-width none gives
// auto. An em height becomes px at once against the box font (10 here, so 2em gives 20). calc
// stays as a percent-and-px pair to be resolved later.
TEST(LayoutBoxStyle, SizesRatiosAndRadius) {
    EXPECT_EQ(resolve({{"width", "50%"}}).width, LengthPct::percent(50));
    EXPECT_EQ(resolve({{"width", "abc"}}).width, LengthPct::auto_());
    EXPECT_EQ(resolve({{"min-width", "abc"}}).min_width, LengthPct::px(0));
    EXPECT_EQ(resolve({{"max-width", "none"}}).max_width, LengthPct::auto_());
    EXPECT_EQ(resolve({{"height", "2em"}}, 10).height, LengthPct::px(20));
    EXPECT_EQ(resolve({{"top", "calc(50% - 4px)"}}).top, LengthPct::calc(50, -4));

    struct Ratio {
        std::string_view value;
        std::optional<float> ratio;
    };
    // A ratio may be "w / h" or a single number, optionally after an "auto" keyword in any case. A
    // zero, negative or infinite ratio gives none, as does a quotient that overflows float
    // (1e30/1e-30).
    const Ratio ratios[] = {{"16 / 9", 16.0f / 9.0f}, {"AUTO 4/3", 4.0f / 3.0f},
                            {"2", 2.0f},               {"auto", std::nullopt},
                            {"0/1", std::nullopt},     {"1/0", std::nullopt},
                            {"1/inf", std::nullopt},   {"inf", std::nullopt},
                            {"1e30/1e-30", std::nullopt}, {"-1/2", std::nullopt}};
    for (const Ratio& r : ratios) {
        EXPECT_EQ(resolve({{"aspect-ratio", std::string(r.value)}}).aspect_ratio, r.ratio)
            << r.value;
    }
    // Only the first radius is kept ("10px 20px" gives 10px), and a leading slash is skipped, so
    // "/ 5px" gives 5px.
    EXPECT_EQ(resolve({{"border-radius", "10px 20px"}}).border_radius, LengthPct::px(10));
    EXPECT_EQ(resolve({{"border-radius", "/ 5px"}}).border_radius, LengthPct::px(5));
    EXPECT_EQ(resolve({{"border-radius", "50%"}}).border_radius, LengthPct::percent(50));
    // The box-sizing value is trimmed before it is matched.
    EXPECT_TRUE(resolve({{"box-sizing", " border-box "}}).border_box);
    EXPECT_FALSE(resolve({{"box-sizing", "content-box"}}).border_box);
}

// Families are split at commas and empty entries are dropped, as after the trailing comma. Both
// kinds of quotes are stripped, nested ones too, but the spaces inside them are kept.
TEST(LayoutBoxStyle, FontsAndText) {
    EXPECT_EQ(resolve({{"font-family", "'Open Sans', serif,"}}).font_families,
              (std::vector<std::string>{"Open Sans", "serif"}));
    EXPECT_EQ(resolve({{"font-family", "\"' Mono '\""}}).font_families,
              (std::vector<std::string>{" Mono "}));
    struct Weight {
        std::string_view value;
        int weight;
    };
    // Numeric weights are kept as given, and "+300" parses as 300. The relative keyword bolder and
    // the out-of-range 70000 fall back to 400.
    const Weight weights[] = {{"650", 650}, {"bold", 700}, {"normal", 400},
                              {"bolder", 400}, {"70000", 400}, {"+300", 300}};
    for (const Weight& w : weights) {
        EXPECT_EQ(resolve({{"font-weight", std::string(w.value)}}).font_weight, w.weight)
            << w.value;
    }
    // oblique counts as italic, and a colour that fails to parse gives black.
    EXPECT_TRUE(resolve({{"font-style", "oblique"}}).italic);
    EXPECT_FALSE(resolve({{"font-style", "normal"}}).italic);
    EXPECT_EQ(resolve({{"color", "#fff"}}).color, WHITE);
    EXPECT_EQ(resolve({{"color", "nope"}}).color, BLACK);

    struct LineHeight {
        std::string_view value;
        std::optional<float> px;
    };
    // The font is 10 here. A unitless number multiplies it (1.5 gives 15), and em is resolved
    // against it. Percentages and normal in any case give none. A product that is infinite or
    // overflows float (3e38 times 10) gives none, while a finite 1e31 clamps to 10^7.
    const LineHeight heights[] = {{"1.5", 15.0f},         {"150%", std::nullopt},
                                  {"NORMAL", std::nullopt}, {"20px", 20.0f},
                                  {"inf", std::nullopt},    {"3e38", std::nullopt},
                                  {"2em", 20.0f},           {"1e30", 1e7f}};
    for (const LineHeight& h : heights) {
        EXPECT_EQ(resolve({{"line-height", std::string(h.value)}}, 10).line_height, h.px)
            << h.value;
    }
    // start maps to Left; pre-wrap falls back to Normal; a length vertical-align falls back to
    // Baseline.
    EXPECT_EQ(resolve({{"text-align", "start"}}).text_align, TextAlign::Left);
    EXPECT_EQ(resolve({{"text-align", "justify"}}).text_align, TextAlign::Justify);
    EXPECT_EQ(resolve({{"white-space", "pre-wrap"}}).white_space, WhiteSpace::Normal);
    EXPECT_EQ(resolve({{"white-space", "nowrap"}}).white_space, WhiteSpace::Nowrap);
    EXPECT_EQ(resolve({{"vertical-align", "3px"}}).vertical_align, VerticalAlign::Baseline);
    EXPECT_EQ(resolve({{"vertical-align", "super"}}).vertical_align, VerticalAlign::Super);
    EXPECT_EQ(resolve({{"letter-spacing", "normal"}}).letter_spacing, 0);
    EXPECT_EQ(resolve({{"letter-spacing", "0.5em"}}, 10).letter_spacing, 5);
}

// Valid values come through, while the unparseable widows value "x" falls back to 2.
TEST(LayoutBoxStyle, PagingAndPositioning) {
    const BoxStyle s = resolve({{"break-before", "page"},
                                {"break-after", "avoid"},
                                {"break-inside", "avoid"},
                                {"page-break-before", "always"},
                                {"orphans", "3"},
                                {"widows", "x"},
                                {"z-index", "-5"},
                                {"position", "absolute"},
                                {"float", "left"},
                                {"display", "inline-block"}});
    EXPECT_EQ(s.break_before, BreakRule::Page);
    EXPECT_EQ(s.break_after, BreakRule::Avoid);
    EXPECT_TRUE(s.break_inside_avoid);
    EXPECT_EQ(s.orphans, 3);
    EXPECT_EQ(s.widows, 2);
    EXPECT_EQ(s.z_index, -5);
    EXPECT_EQ(s.position, Position::Absolute);
    EXPECT_EQ(s.float_side, FloatSide::Left);
    EXPECT_EQ(s.display, Display::InlineBlock);
    // z-index covers exactly the int32 range: one past INT32_MAX gives none, and INT32_MIN is
    // kept.
    EXPECT_EQ(resolve({{"z-index", "auto"}}).z_index, std::nullopt);
    EXPECT_EQ(resolve({{"z-index", "2147483648"}}).z_index, std::nullopt);
    EXPECT_EQ(resolve({{"z-index", "-2147483648"}}).z_index, INT32_MIN);
    // page-break-before alone leaves Auto, so in the block above the Page rule comes from
    // break-before only.
    EXPECT_EQ(resolve({{"page-break-before", "always"}}).break_before, BreakRule::Auto);
}

// transparent resolves to all-zero channels rather than none. The background shorthand takes its
// colour token from among url and repeat tokens, and is used when background-color fails to parse.
TEST(LayoutBoxStyle, Backgrounds) {
    EXPECT_EQ(resolve({{"background-color", "transparent"}}).background, (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(resolve({{"background", "url(x.png) no-repeat #fff"}}).background, WHITE);
    EXPECT_EQ(resolve({{"background-color", "bad"}, {"background", "red"}}).background, RED);
    EXPECT_EQ(resolve({{"background", "rgb(0, 0, 255) url(x.png)"}}).background, BLUE);
    // A gradient in the shorthand gives no colour but a gradient whose default angle is 180.
    const BoxStyle g = resolve({{"background", "linear-gradient(red, blue)"}});
    EXPECT_EQ(g.background, std::nullopt);
    ASSERT_TRUE(g.gradient);
    EXPECT_EQ(g.gradient->angle, 180);
}

// Shadow fields run x, y, blur, spread, colour, inset.
TEST(LayoutBoxStyle, Shadows) {
    struct Case {
        std::vector<ComputedStyle::Entry> style;
        std::optional<Shadow> shadow;
    };
    // Offsets round half away from zero (1.5 gives 2, -1.5 gives -2), and a negative blur becomes
    // 0. A missing colour takes the color property, or black by default. A single length gives no
    // shadow. Only the first non-empty comma layer counts, so "none, ..." gives none, while a
    // leading empty layer is skipped. Offsets clamp to 10^7 like other lengths.
    const Case cases[] = {
        {{{"box-shadow", "2px 3px"}, {"color", "blue"}}, Shadow{2, 3, 0, 0, BLUE, false}},
        {{{"box-shadow", "1.5px -1.5px 4px red"}}, Shadow{2, -2, 4, 0, RED, false}},
        {{{"box-shadow", "inset 1px 1px -3px 2px rgb(0, 128, 0)"}},
         Shadow{1, 1, 0, 2, GREEN, true}},
        {{{"box-shadow", "3px red"}}, std::nullopt},
        {{{"box-shadow", "none, 2px 2px blue"}}, std::nullopt},
        {{{"box-shadow", "NONE"}}, std::nullopt},
        {{{"box-shadow", ", 2px 2px blue"}}, Shadow{2, 2, 0, 0, BLUE, false}},
        {{{"box-shadow", "1px 1px"}}, Shadow{1, 1, 0, 0, BLACK, false}},
        // Lengths saturate at 10^7 px.
        {{{"box-shadow", "3000000000px 1px"}}, Shadow{10000000, 1, 0, 0, BLACK, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.style).shadow, c.shadow) << c.style[0].second;
}

TEST(LayoutBoxStyle, Gradients) {
    struct Case {
        std::string_view value;
        float angle;
        std::vector<float> offsets;  // empty: no gradient
    };
    // Angles count clockwise from to top: to bottom is 180, to top right 45, to left top 315, and
    // 180 when omitted. Stops without offsets are spread evenly between their neighbours: red,
    // white, green, blue 90% gives 0, 0.3, 0.6, 0.9. 150% clamps to 1. A gradient after a url
    // layer is still found. A bad direction, a single stop, a missing parenthesis or an infinite
    // angle gives none.
    const Case cases[] = {
        {"linear-gradient(red, blue)", 180, {0, 1}},
        {"linear-gradient(to top right, red, green 30%, blue)", 45, {0, 0.3f, 1}},
        {"linear-gradient(to left top, red, blue)", 315, {0, 1}},
        {"linear-gradient(to bottom, red, blue)", 180, {0, 1}},
        {"linear-gradient(90deg, red, lime 10%, blue)", 0, {}},
        {"linear-gradient(red, white, green, blue 90%)", 180, {0, 0.3f, 0.6f, 0.9f}},
        {"linear-gradient(to middle, red, blue)", 0, {}},
        {"linear-gradient(red)", 0, {}},
        {"linear-gradient(red, blue", 0, {}},
        {"repeating-linear-gradient(45deg, red, blue 150%)", 45, {0, 1}},
        {"url(a.png), linear-gradient(rgb(0, 0, 255), red 10px)", 180, {0, 1}},
        {"linear-gradient(infdeg, red, blue)", 0, {}},
    };
    for (const Case& c : cases) {
        const BoxStyle s = resolve({{"background-image", std::string(c.value)}});
        // For rows with no gradient the angle column is never checked.
        if (c.offsets.empty()) {
            EXPECT_EQ(s.gradient, std::nullopt) << c.value;
            continue;
        }
        ASSERT_TRUE(s.gradient) << c.value;
        EXPECT_EQ(s.gradient->angle, c.angle) << c.value;
        ASSERT_EQ(s.gradient->stops.size(), c.offsets.size()) << c.value;
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_NEAR(s.gradient->stops[i].offset, c.offsets[i], 1e-6) << c.value;
        }
    }
    // A present background-image without a gradient does not fall back.
    EXPECT_EQ(resolve({{"background-image", "url(x.png)"},
                       {"background", "linear-gradient(red, blue)"}})
                  .gradient,
              std::nullopt);
}

// rotate(90deg) fills a, b, c, d as cos, sin, minus sin, cos, giving 0, 1, -1, 0.
TEST(LayoutBoxStyle, Transforms) {
    auto t = [](std::string_view v) {
        return resolve({{"transform", std::string(v)}}).transform;
    };
    const auto rot = t("rotate(90deg)");
    ASSERT_TRUE(rot);
    EXPECT_NEAR(rot->a, 0, 1e-6);
    EXPECT_NEAR(rot->b, 1, 1e-6);
    EXPECT_NEAR(rot->c, -1, 1e-6);
    EXPECT_NEAR(rot->d, 0, 1e-6);

    // The translation stays a length beside the 2x2 part, so the earlier scale(2) does not double
    // it.
    TransformSpec scaled;
    scaled.a = scaled.d = 2;
    scaled.translate_x = LengthPct::px(10);
    EXPECT_EQ(t("scale(2) translate(10px)"), scaled);
    // A second translate replaces the first (5px, not 15px).
    EXPECT_EQ(t("translate(10px) translate(5px)")->translate_x, LengthPct::px(5));
    EXPECT_EQ(t("translate(50%)")->translate_x, LengthPct::percent(50));
    // An uppercase function name, or a matrix with a non-number argument, gives a default
    // TransformSpec, not none. A matrix with too few arguments, none, perspective and an
    // overflowing product all give none.
    EXPECT_EQ(t("ROTATE(90DEG)"), TransformSpec{});
    EXPECT_EQ(t("matrix(1, 0, 0, 1, 5)"), std::nullopt);
    EXPECT_EQ(t("matrix(2, 0, 0, 2, 5, a)"), TransformSpec{});
    TransformSpec m;
    m.a = 1;
    m.b = 2;
    m.c = 3;
    m.d = 4;
    m.translate_x = LengthPct::px(5);
    m.translate_y = LengthPct::px(6);
    EXPECT_EQ(t("matrix(1, 2, 3, 4, 5, 6)"), m);
    EXPECT_EQ(t("none"), std::nullopt);
    EXPECT_EQ(t("perspective(10px)"), std::nullopt);
    EXPECT_EQ(t("scale(1e30) scale(1e30)"), std::nullopt);  // overflowing matrix
    EXPECT_EQ(t("scaleX(3)")->a, 3);
    EXPECT_NEAR(t("skewX(45deg)")->c, 1, 1e-6);

    struct Origin {
        std::string_view value;
        LengthPct x;
        LengthPct y;
    };
    // A single length sets x and leaves y at 50%. Keywords go to their own axis whatever their
    // position, so "top 10px" puts 10px on x and "center left" puts left on x. Units match in any
    // case.
    const Origin origins[] = {
        {"right bottom", LengthPct::percent(100), LengthPct::percent(100)},
        {"10px", LengthPct::px(10), LengthPct::percent(50)},
        {"top 10px", LengthPct::px(10), LengthPct::percent(0)},
        {"10PX 20PX", LengthPct::px(10), LengthPct::px(20)},
        {"center left", LengthPct::percent(0), LengthPct::percent(50)},
    };
    for (const Origin& o : origins) {
        const BoxStyle s = resolve({{"transform-origin", std::string(o.value)}});
        EXPECT_EQ(s.transform_origin_x, o.x) << o.value;
        EXPECT_EQ(s.transform_origin_y, o.y) << o.value;
    }
    // The box is 200 by 100: 50% of the width gives e = 100, 10px gives f = 10, and the 50% origin
    // gives origin_x = 100.
    const Transform resolved =
        resolve_transform(*t("translate(50%, 10px)"), LengthPct::percent(50), LengthPct::px(0),
                          200, 100);
    EXPECT_EQ(resolved.e, 100);
    EXPECT_EQ(resolved.f, 10);
    EXPECT_EQ(resolved.origin_x, 100);
    EXPECT_EQ(resolved.origin_y, 0);
}

#include <random>

#include "style/cascade.hpp"

namespace {

// The computed style of a `p` whose style attribute is `decls`.
style::cascade::StylePtr styled_p(const std::string& decls) {
    // The top and bottom 16px margins that the last test expects on a bare p come through this
    // cascade.
    node::Document doc;
    doc.push_back(node::Node::element(node::Element{std::string("p"), {{"style", decls}}, {}}));
    const auto styled = style::cascade::style_tree(doc, style::build_cascade("", "", {}));
    return styled.at(0).as_element().style;
}

}  // namespace

// Random border declarations in one block: each side's width and colour come
// from the declaration that wins the cascade among those that set it, as a
// browser resolves them, whatever order layout reads them in.
TEST(LayoutBoxStyle, BorderLonghandsFollowTheCascade) {
    // The fixed seed 19 makes the 400 rounds the same on every run.
    static const char* SIDES[] = {"top", "right", "bottom", "left"};
    static const char* COLORS[] = {"red", "green", "blue"};
    static const Rgba RGBA[] = {RED, GREEN, BLUE};
    struct Decl {
        std::string property;
        int width = -1;  // -1: none given
        int color = -1;
        bool important = false;
        // The longhands it sets: bits 0-3 widths, 4-7 colours, in side order.
        unsigned covers = 0;
    };
    std::mt19937 rng(19);
    for (int round = 0; round < 400; ++round) {
        std::vector<Decl> decls;
        // Each round writes one to six declarations, widths 1 to 5 px and colour indexes 0 to 2.
        const int n = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) {
            Decl d;
            // kind picks the property form; side is used only by the per-side forms.
            const int kind = static_cast<int>(rng() % 6);
            const int side = static_cast<int>(rng() % 4);
            d.width = 1 + static_cast<int>(rng() % 5);
            d.color = static_cast<int>(rng() % 3);
            switch (kind) {
                case 0: d.property = "border"; d.covers = 0xFF; break;
                case 1:
                    d.property = std::string("border-") + SIDES[side];
                    // For the bottom side (2) this covers bits 2 and 6, that is 0x44.
                    d.covers = (1u << side) | (16u << side);
                    if (rng() % 3 == 0) d.color = -1;  // a side shorthand without colour
                    break;
                case 2: d.property = "border-width"; d.covers = 0x0F; d.color = -1; break;
                case 3: d.property = "border-color"; d.covers = 0xF0; d.width = -1; break;
                case 4:
                    d.property = std::string("border-") + SIDES[side] + "-width";
                    d.covers = 1u << side;
                    d.color = -1;
                    break;
                default:
                    d.property = std::string("border-") + SIDES[side] + "-color";
                    d.covers = 16u << side;
                    d.width = -1;
                    break;
            }
            d.important = rng() % 8 == 0;
            decls.push_back(d);
        }
        // The text reads as a style attribute, such as "border-top: 3px red; border-width: 2px
        // !important; ".
        std::string text;
        for (const Decl& d : decls) {
            text += d.property + ":";
            if (d.width >= 0) text += " " + std::to_string(d.width) + "px";
            if (d.color >= 0) text += std::string(" ") + COLORS[d.color];
            text += d.important ? " !important; " : "; ";
        }
        const BoxStyle s = resolve_box_style(*styled_p(text), 16, 300);
        for (int side = 0; side < 4; ++side) {
            // The winner of one longhand: important first, then the later.
            const auto winner = [&](unsigned bit) -> const Decl* {
                const Decl* best = nullptr;
                for (const Decl& d : decls) {
                    // With >=, a later declaration of equal importance takes over, but a normal
                    // one never replaces an important one, since false >= true fails.
                    if ((d.covers & bit) != 0 && (best == nullptr || d.important >= best->important)) {
                        best = &d;
                    }
                }
                return best;
            };
            BorderSide expected;
            if (const Decl* w = winner(1u << side)) expected.width = static_cast<std::uint16_t>(std::max(w->width, 0));
            // A side shorthand written without a colour still wins the colour bit, and then the
            // side has no colour, as with "border-top: 1px" above.
            if (const Decl* c = winner(16u << side); c != nullptr && c->color >= 0) {
                expected.color = RGBA[c->color];
            }
            EXPECT_EQ(s.borders[static_cast<std::size_t>(side)], expected) << text << " side " << side;
        }
        // Stopping at the first failing round keeps the output to one declaration text.
        if (HasFailure()) return;
    }
}

// Shorthands win their longhands back by the cascade: from the style sheet
// through to the resolved box style.
TEST(LayoutBoxStyle, ShorthandsAgainstLonghandsThroughTheCascade) {
    // Unlike the direct ComputedStyle tests, source order decides here: a later shorthand resets
    // an earlier longhand, an important longhand survives it, and a later margin-left loses to a
    // still later margin-inline-start. Margins not set keep the p default of 16px top and bottom.
    struct Case {
        const char* decls;
        Edges padding;
        Edges margin;
    };
    const Case cases[] = {
        {"padding-left: 30px; padding: 0", {0, 0, 0, 0}, {16, 0, 16, 0}},
        {"padding: 0; padding-left: 30px", {0, 0, 0, 30}, {16, 0, 16, 0}},
        {"padding-left: 30px !important; padding: 1px", {1, 1, 1, 30}, {16, 0, 16, 0}},
        {"margin-inline-start: 9px; margin: 2px", {0, 0, 0, 0}, {2, 2, 2, 2}},
        {"margin: 2px; margin-left: 7px; margin-inline-start: 9px", {0, 0, 0, 0}, {2, 2, 2, 9}},
        {"margin-bottom: 5px", {0, 0, 0, 0}, {16, 0, 5, 0}},
    };
    for (const Case& c : cases) {
        const BoxStyle s = resolve_box_style(*styled_p(c.decls), 16, 300);
        EXPECT_EQ(s.padding, c.padding) << c.decls;
        EXPECT_EQ(s.margin, c.margin) << c.decls;
    }
}
