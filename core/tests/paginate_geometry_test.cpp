/*
 * Tests for resolve_geometry, which reads @page at-rules into a PageGeometry starting from given
 * defaults. Lengths are CSS px at 96 per inch, and MM converts millimetres. resolve_ok fails the
 * test on an error, printing its message. It then returns a default geometry so the later checks
 * in the test still run.
 */
#include <gtest/gtest.h>

#include "paginate/geometry.hpp"

using namespace vellum;
using paginate::geometry::resolve_geometry;
using style::parser::AtRule;

namespace {

// The A4 defaults: 210 by 297 mm at 96 / 25.4 px per mm, with 20 mm margins and zero in the last
// two fields.
const PageGeometry A4{75.59055f, 75.59055f, 75.59055f, 75.59055f, 793.7008f, 1122.5198f, 0, 0};
constexpr float MM = 96.0f / 25.4f;

PageGeometry resolve_ok(std::vector<AtRule> rules, PageGeometry defaults = A4) {
    auto g = resolve_geometry(rules, defaults);
    EXPECT_TRUE(g.has_value()) << (g ? "" : g.error().message);
    return g.value_or(PageGeometry{});
}

// Builds an at-rule with an empty prelude, so it applies to every page; the name defaults to page.
AtRule page(std::string body, std::string name = "page") { return AtRule{name, "", body}; }

}  // namespace

// A non-@page rule leaves the defaults, and the header and footer heights survive even when an
// @page rule changes the size.
TEST(PageGeometry, NoPageRuleKeepsDefaultsAndBandHeights) {
    PageGeometry d = A4;
    d.header_height = 12;
    d.footer_height = 7;
    PageGeometry g = resolve_ok({AtRule{"media", "print", "p{}"}}, d);
    EXPECT_EQ(g.width, d.width);
    EXPECT_EQ(g.header_height, 12);
    EXPECT_EQ(g.footer_height, 7);
    g = resolve_ok({page("size: a5")}, d);
    EXPECT_EQ(g.header_height, 12);
}

// Size keywords and property names match in any case. landscape swaps width and height (alone it
// turns the default A4), and one length makes a square. An empty size keeps the defaults, and
// other declarations in the body are ignored. Margins stay at the defaults throughout.
TEST(PageGeometry, Sizes) {
    struct Case {
        std::string body;
        float width, height;
    };
    const Case cases[] = {
        {"size: A4 landscape", 1122.5198f, 793.7008f},
        {"size: landscape", 1122.5198f, 793.7008f},
        {"SIZE: LETTER", 816, 1056},
        {"size: legal", 816, 1344},
        {"size: a3", 1122.5198f, 1587.4016f},
        {"size: 500px", 500, 500},
        {"size: a5 300px", 559.3701f, 793.7008f},
        {"size: 200mm 100mm landscape", 100 * MM, 200 * MM},
        {"size: landscape portrait", 793.7008f, 1122.5198f},
        {"size:", 793.7008f, 1122.5198f},
        {"size: 300px 400px 500px", 300, 400},
        {"padding: 5px; size: 10in 5in", 960, 480},
    };
    for (const Case& c : cases) {
        PageGeometry g = resolve_ok({page(c.body)});
        EXPECT_FLOAT_EQ(g.width, c.width) << c.body;
        EXPECT_FLOAT_EQ(g.height, c.height) << c.body;
        EXPECT_FLOAT_EQ(g.margin_top, A4.margin_top) << c.body;
    }
}

// The margin shorthand takes one to four values as in CSS, so three values reuse the second for
// the left. auto, !important, five values, an empty value or an overflowing length throw out the
// declaration and keep the defaults. Declarations apply in order, so the later of a shorthand and
// a longhand wins.
TEST(PageGeometry, Margins) {
    struct Case {
        std::string body;
        float top, right, bottom, left;
    };
    const float d = A4.margin_top;
    const Case cases[] = {
        {"margin: 10mm 20mm", 10 * MM, 20 * MM, 10 * MM, 20 * MM},
        {"margin: 1px", 1, 1, 1, 1},
        {"margin: 1px 2px 3px 4px", 1, 2, 3, 4},
        {"margin: 1px 2px 3px", 1, 2, 3, 2},
        {"margin: 1px auto", d, d, d, d},
        {"margin: 1px !important", d, d, d, d},
        {"margin: 1px 2px 3px 4px 5px", d, d, d, d},
        {"margin:", d, d, d, d},
        {"margin: 1px; margin: 2px", 2, 2, 2, 2},
        {"margin: 1e40px", d, d, d, d},
        // Longhands apply in declaration order with the shorthand.
        {"margin-left: 1px", d, d, d, 1},
        {"MARGIN-TOP: 1in; margin-bottom: 2px", 96, d, 2, d},
        {"margin: 1px; margin-right: 5px", 1, 5, 1, 1},
        {"margin-right: 5px; margin: 1px", 1, 1, 1, 1},
        {"margin-top: 1px 2px; margin-left: auto", d, d, d, d},
    };
    for (const Case& c : cases) {
        PageGeometry g = resolve_ok({page(c.body)});
        EXPECT_FLOAT_EQ(g.margin_top, c.top) << c.body;
        EXPECT_FLOAT_EQ(g.margin_right, c.right) << c.body;
        EXPECT_FLOAT_EQ(g.margin_bottom, c.bottom) << c.body;
        EXPECT_FLOAT_EQ(g.margin_left, c.left) << c.body;
    }
}

// Rules with a selector such as :first are skipped. Of the plain rules the first one applies, so
// a3 holds and the later letter does not.
TEST(PageGeometry, OnlyTheFirstPageRuleWithoutASelectorCounts) {
    const std::vector<AtRule> rules{AtRule{"page", ":first", "size: a5; margin: 0"},
                                    page("size: a3"), page("size: letter")};
    const PageGeometry g = resolve_ok(rules);
    EXPECT_FLOAT_EQ(g.width, 1122.5198f);
    EXPECT_FLOAT_EQ(g.margin_top, A4.margin_top);
    // Rules for some pages only leave the defaults.
    const PageGeometry d = resolve_ok({AtRule{"page", ":first", "margin: 0"},
                                       AtRule{"page", "wide :left", "size: a3"}});
    EXPECT_FLOAT_EQ(d.width, A4.width);
    EXPECT_FLOAT_EQ(d.margin_left, A4.margin_left);
}

// Each failure is a Render error with an empty span. Its message quotes the size value as written
// after the colon, so a negative pair is quoted whole.
TEST(PageGeometry, UnrecognisedSizesFail) {
    struct Case {
        std::string body;
        std::string token;
    };
    const Case cases[] = {
        {"size: auto", "auto"},
        {"size: A4 !important", "!important"},
        {"size: Tabloid", "Tabloid"},
        {"size: 0px", "0px"},
        {"size: -5px 10px", "-5px 10px"},
        {"size: 1e40px", "1e40px"},
    };
    for (const Case& c : cases) {
        auto g = resolve_geometry({page(c.body)}, A4);
        ASSERT_FALSE(g.has_value()) << c.body;
        EXPECT_EQ(g.error().code, error::ErrorCode::Render);
        EXPECT_EQ(g.error().span, error::Span{});
        EXPECT_EQ(g.error().message, "unknown @page size `" + c.token +
                                         "` (valid: A3, A4, A5, Letter, Legal, or `W H` lengths)")
            << c.body;
    }
}
