// Flex containers: the CSS read into solver records, and whole layouts with
// the test font (10 px text: characters 10 wide, spaces 5, lines 10 high)
// or fixed-size boxes.
#include <gtest/gtest.h>

#include "layout/boxgen.hpp"
#include "layout/flex/flex.hpp"
#include "layout_test_util.hpp"

using namespace vellum;
using namespace vellum::layout_test;
using layout::solver::AlignContent;
using layout::solver::AlignItems;
using layout::solver::Dimension;

namespace {

// The container (first top-level box) and its item fragments.
struct Flexed {
    Laid laid;
    const Fragment* box = nullptr;
    std::vector<const Fragment*> items;
};

Flexed flexed(const std::string& html, const std::string& css, float width = 500) {
    Flexed f;
    f.laid = lay(html, css, width);
    const std::vector<const Fragment*> top = boxes(f.laid.root);
    EXPECT_FALSE(top.empty());
    if (top.empty()) return f;
    f.box = top[0];
    f.items = boxes(*f.box);
    return f;
}

std::vector<Rect> rects(const Flexed& f) {
    std::vector<Rect> out;
    for (const Fragment* c : f.items) out.push_back({c->x, c->y, c->width, c->height});
    return out;
}

// The first item box of a document's first container, for record tests.
struct Tree {
    layout::boxgen::LayoutBox root;
    const layout::boxgen::LayoutBox& item(std::size_t i = 0) const {
        const auto& container = std::get<layout::boxgen::BlockKind>(root.kind).boxes.at(0);
        if (const auto* f = std::get_if<layout::boxgen::FlexKind>(&container.kind)) {
            return f->items.at(i);
        }
        return std::get<layout::boxgen::GridKind>(container.kind).items.at(i);
    }
};

Tree tree_of(const std::string& html, const std::string& css) {
    return {layout::boxgen::build_tree(styled(html, css))};
}

const std::string ROW = ".c{display:flex} .c>div{height:20px}";

}  // namespace

// ---------------------------------------------------------------------------
// Records

TEST(FlexRecords, FlexShorthandAndBasis) {
    struct Case {
        const char* css;
        float grow;
        float shrink;
        Dimension basis;
    };
    const Case cases[] = {
        {"flex:1", 1, 1, Dimension::length(0)},
        {"flex:2 3 50%", 2, 3, Dimension::percent(0.5f)},
        {"flex:100px", 1, 1, Dimension::length(100)},
        {"flex:auto", 1, 1, Dimension::auto_()},
        {"flex:auto; width:70px", 1, 1, Dimension::length(70)},
        {"flex:none", 0, 0, Dimension::auto_()},
        {"flex:initial; width:70px", 0, 1, Dimension::auto_()},
        {"flex:2 2em", 2, 1, Dimension::length(20)},
        {"flex:1; flex-grow:3; flex-shrink:x", 3, 1, Dimension::length(0)},
        {"flex-basis:content; width:40px", 0, 1, Dimension::auto_()},
        {"flex-basis:auto; flex:1", 1, 1, Dimension::length(0)},
        {"flex:1; flex-basis:auto; width:40px", 1, 1, Dimension::length(40)},
        {"flex-basis:bogus; width:40px", 0, 1, Dimension::length(40)},
        {"flex-basis:30%", 0, 1, Dimension::percent(0.3f)},
        {"width:25%", 0, 1, Dimension::percent(0.25f)},
        {"", 0, 1, Dimension::auto_()},
        {"flex:-2", 0, 1, Dimension::length(0)},
    };
    for (const Case& c : cases) {
        const Tree t = tree_of("<div class=c><div class=i></div></div>",
                               ".c{display:flex} .i{" + std::string(c.css) + "}");
        layout::boxgen::StyleMemo memo;
        const layout::solver::Style s = layout::flex::item_style(t.item(), 10, memo);
        EXPECT_EQ(s.flex_grow, c.grow) << c.css;
        EXPECT_EQ(s.flex_shrink, c.shrink) << c.css;
        EXPECT_EQ(s.flex_basis.kind, c.basis.kind) << c.css;
        EXPECT_FLOAT_EQ(s.flex_basis.value, c.basis.value) << c.css;
        // An in-flow item's width reaches the solver only as the basis.
        EXPECT_TRUE(s.size[0].is_auto()) << c.css;
    }
}

TEST(FlexRecords, AbsoluteItem) {
    const Tree t = tree_of("<div class=c><div class=i></div></div>",
                           ".c{display:flex} .i{position:absolute; width:30px; flex:1; top:auto}");
    layout::boxgen::StyleMemo memo;
    const layout::solver::Style s = layout::flex::item_style(t.item(), 10, memo);
    EXPECT_EQ(s.position, layout::solver::Position::Absolute);
    EXPECT_EQ(s.inset[layout::solver::LEFT], Dimension::length(0));
    EXPECT_TRUE(s.inset[layout::solver::TOP].is_auto());
    EXPECT_EQ(s.size[0], Dimension::length(30));
    EXPECT_EQ(s.flex_grow, 0);
    EXPECT_EQ(s.flex_shrink, 1);
}

TEST(FlexRecords, ParseBasisAndKeywords) {
    EXPECT_EQ(layout::flex::parse_basis("content", 10), Dimension::auto_());
    EXPECT_EQ(layout::flex::parse_basis(" 2em ", 10), Dimension::length(20));
    EXPECT_EQ(layout::flex::parse_basis("12.5%", 10), Dimension::percent(0.125f));
    EXPECT_EQ(layout::flex::parse_basis("auto", 10), std::nullopt);
    EXPECT_EQ(layout::flex::parse_basis("fit-content", 10), std::nullopt);

    struct Case {
        const char* text;
        AlignContent value;
    };
    for (const Case& c : {Case{"end", AlignContent::FlexEnd}, Case{" flex-end ", AlignContent::FlexEnd},
                          Case{"center", AlignContent::Center},
                          Case{"space-between", AlignContent::SpaceBetween},
                          Case{"space-around", AlignContent::SpaceAround},
                          Case{"space-evenly", AlignContent::SpaceEvenly},
                          Case{"stretch", AlignContent::FlexStart},
                          Case{"Center", AlignContent::FlexStart}}) {
        EXPECT_EQ(layout::flex::justify_content_value(c.text), c.value) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Layout

TEST(FlexLayout, RowsColumnsAndGrowth) {
    struct Case {
        const char* name;
        const char* css;
        std::vector<Rect> items;
        float height;  // the container's
    };
    const std::string three = "<div class=c><div class=a></div><div class=b></div><div class=d></div></div>";
    const Case cases[] = {
        {"fixed widths in a row", ".c>div{width:100px}",
         {{0, 0, 100, 20}, {100, 0, 100, 20}, {200, 0, 100, 20}}, 20},
        {"grow 1 : 2 : 0", ".a{flex:1} .b{flex:2} .d{width:200px}",
         {{0, 0, 100, 20}, {100, 0, 200, 20}, {300, 0, 200, 20}}, 20},
        {"grow with bases", ".c>div{flex:1 1 100px} .c>.d{flex-grow:0}",
         {{0, 0, 200, 20}, {200, 0, 200, 20}, {400, 0, 100, 20}}, 20},
        {"shrink by basis times factor", ".c>div{width:300px} .a{flex-shrink:2}",
         {{0, 0, 100, 20}, {100, 0, 200, 20}, {300, 0, 200, 20}}, 20},
        {"max-width freezes a growing item", ".c>div{flex:1} .a{max-width:50px}",
         {{0, 0, 50, 20}, {50, 0, 225, 20}, {275, 0, 225, 20}}, 20},
        {"min-width stops shrinking", ".c>div{width:300px} .a{min-width:280px}",
         {{0, 0, 280, 20}, {280, 0, 110, 20}, {390, 0, 110, 20}}, 20},
        {"flex:none overflows", ".c>div{flex:none; width:200px}",
         {{0, 0, 200, 20}, {200, 0, 200, 20}, {400, 0, 200, 20}}, 20},
        {"gap between items", ".c{gap:10px} .c>div{flex:1}",
         {{0, 0, 160, 20}, {170, 0, 160, 20}, {340, 0, 160, 20}}, 20},
        {"margins", ".c>div{width:100px; margin:5px 10px}",
         {{10, 5, 100, 20}, {130, 5, 100, 20}, {250, 5, 100, 20}}, 30},
        {"row-reverse", ".c{flex-direction:row-reverse} .c>div{width:100px}",
         {{400, 0, 100, 20}, {300, 0, 100, 20}, {200, 0, 100, 20}}, 20},
        {"column", ".c{flex-direction:column; gap:5px} .c>div{width:100px}",
         {{0, 0, 100, 20}, {0, 25, 100, 20}, {0, 50, 100, 20}}, 70},
        {"column stretches width", ".c{flex-direction:column}",
         {{0, 0, 500, 20}, {0, 20, 500, 20}, {0, 40, 500, 20}}, 60},
        {"column grows into a fixed height", ".c{flex-direction:column; height:100px} .c>.b{flex:1; height:auto}",
         {{0, 0, 500, 20}, {0, 20, 500, 60}, {0, 80, 500, 20}}, 100},
        {"column of flex:1 items with an auto height shows their content",
         ".c{flex-direction:column} .c>div{flex:1} .c>.b{height:auto;padding-top:30px}",
         {{0, 0, 500, 20}, {0, 20, 500, 50}, {0, 70, 500, 20}}, 90},
        {"column-reverse", ".c{flex-direction:column-reverse; height:100px}",
         {{0, 80, 500, 20}, {0, 60, 500, 20}, {0, 40, 500, 20}}, 100},
        {"wrap", ".c{flex-wrap:wrap; gap:10px} .c>div{width:200px}",
         {{0, 0, 200, 20}, {210, 0, 200, 20}, {0, 30, 200, 20}}, 50},
        {"wrap-reverse", ".c{flex-wrap:wrap-reverse} .c>div{width:200px}",
         {{0, 20, 200, 20}, {200, 20, 200, 20}, {0, 0, 200, 20}}, 40},
        {"wrap lines grow separately", ".c{flex-wrap:wrap} .c>div{flex:1 0 200px}",
         {{0, 0, 250, 20}, {250, 0, 250, 20}, {0, 20, 500, 20}}, 40},
        {"percent basis", ".c>div{flex-basis:20%}",
         {{0, 0, 100, 20}, {100, 0, 100, 20}, {200, 0, 100, 20}}, 20},
        // Content-box items: padding and border come on top of their sizes.
        {"content-box width and padding", ".c>div{width:100px; padding:0 20px}",
         {{0, 0, 140, 20}, {140, 0, 140, 20}, {280, 0, 140, 20}}, 20},
        {"content-box border", ".c>div{width:100px; border:2px solid}",
         {{0, 0, 104, 24}, {104, 0, 104, 24}, {208, 0, 104, 24}}, 24},
        {"border-box keeps its size", ".c>div{width:100px; padding:0 20px; box-sizing:border-box}",
         {{0, 0, 100, 20}, {100, 0, 100, 20}, {200, 0, 100, 20}}, 20},
        {"percentage width and padding", ".c>div{width:20%; padding:0 10px}",
         {{0, 0, 120, 20}, {120, 0, 120, 20}, {240, 0, 120, 20}}, 20},
        {"content-box minimum", ".c>div{flex:1; min-width:200px; padding:0 10px}",
         {{0, 0, 220, 20}, {220, 0, 220, 20}, {440, 0, 220, 20}}, 20},
        {"column of padded heights", ".c{flex-direction:column} .c>div{padding:5px 0}",
         {{0, 0, 500, 30}, {0, 30, 500, 30}, {0, 60, 500, 30}}, 90},
    };
    for (const Case& c : cases) {
        const Flexed f = flexed(three, ROW + c.css);
        EXPECT_EQ(rects(f), c.items) << c.name << ": " << describe(rects(f));
        ASSERT_NE(f.box, nullptr);
        EXPECT_EQ(f.box->height, c.height) << c.name;
    }
}

TEST(FlexLayout, JustifyContent) {
    struct Case {
        const char* value;
        std::vector<float> xs;
    };
    const Case cases[] = {
        {"flex-start", {0, 100}},       {"flex-end", {300, 400}},
        {"end", {300, 400}},            {"center", {150, 250}},
        {"space-between", {0, 400}},    {"space-around", {75, 325}},
        {"space-evenly", {100, 300}},   {"stretch", {0, 100}},
    };
    for (const Case& c : cases) {
        const Flexed f = flexed("<div class=c><div></div><div></div></div>",
                                ROW + ".c>div{width:100px} .c{justify-content:" + c.value + "}");
        ASSERT_EQ(f.items.size(), 2u) << c.value;
        EXPECT_EQ(f.items[0]->x, c.xs[0]) << c.value;
        EXPECT_EQ(f.items[1]->x, c.xs[1]) << c.value;
    }
    // Overflowing content: space-between starts at the start, space-around
    // and space-evenly are centred.
    const Flexed between = flexed("<div class=c><div></div><div></div></div>",
                                  ROW + ".c>div{width:300px;flex-shrink:0} .c{justify-content:space-between}");
    EXPECT_EQ(between.items[0]->x, 0);
    const Flexed around = flexed("<div class=c><div></div><div></div></div>",
                                 ROW + ".c>div{width:300px;flex-shrink:0} .c{justify-content:space-around}");
    EXPECT_EQ(around.items[0]->x, -50);
}

TEST(FlexLayout, AutoMargins) {
    // CSS Flexbox §8.1: auto margins take the free space of their axis
    // before justify-content and align-self; without free space they are 0.
    struct Case {
        const char* name;
        const char* css;
        std::vector<Rect> items;
    };
    const std::string three = "<div class=c><div class=a></div><div class=b></div><div class=d></div></div>";
    const Case cases[] = {
        {"margin-left pushes to the end", ".d{margin-left:auto}",
         {{0, 0, 100, 20}, {100, 0, 100, 20}, {400, 0, 100, 20}}},
        {"margin 0 auto centres in the free space", ".b{margin:0 auto}",
         {{0, 0, 100, 20}, {200, 0, 100, 20}, {400, 0, 100, 20}}},
        {"before justify-content", ".c{justify-content:center} .a{margin-right:auto}",
         {{0, 0, 100, 20}, {300, 0, 100, 20}, {400, 0, 100, 20}}},
        {"no free space: 0", ".c>div{width:200px;flex-shrink:0} .d{margin-left:auto}",
         {{0, 0, 200, 20}, {200, 0, 200, 20}, {400, 0, 200, 20}}},
        {"cross axis: pushed down", ".c{height:100px} .b{margin-top:auto}",
         {{0, 0, 100, 20}, {100, 80, 100, 20}, {200, 0, 100, 20}}},
        {"cross axis: centred, not stretched", ".c{height:100px} .c>.b{margin:auto 0;height:auto}",
         {{0, 0, 100, 20}, {100, 50, 100, 0}, {200, 0, 100, 20}}},
        {"both axes", ".c{height:100px} .b{margin:auto}",
         {{0, 0, 100, 20}, {200, 40, 100, 20}, {400, 0, 100, 20}}},
        {"column: margin-top", ".c{flex-direction:column;height:100px} .c>div{width:auto} .d{margin-top:auto}",
         {{0, 0, 500, 20}, {0, 20, 500, 20}, {0, 80, 500, 20}}},
    };
    for (const Case& c : cases) {
        const Flexed f = flexed(three, ROW + ".c>div{width:100px} " + c.css);
        EXPECT_EQ(rects(f), c.items) << c.name << ": " << describe(rects(f));
    }
}

TEST(FlexLayout, CrossAxisAlignment) {
    struct Case {
        const char* css;
        std::vector<Rect> items;
    };
    const std::string html = "<div class=c><div class=t></div><div class=s>x</div></div>";
    const std::string base = ".c{display:flex} .t{width:50px;height:80px} .s{width:50px}";
    const Case cases[] = {
        {"", {{0, 0, 50, 80}, {50, 0, 50, 80}}},
        {".c{align-items:flex-start}", {{0, 0, 50, 80}, {50, 0, 50, 10}}},
        {".c{align-items:end}", {{0, 0, 50, 80}, {50, 70, 50, 10}}},
        {".c{align-items:center}", {{0, 0, 50, 80}, {50, 35, 50, 10}}},
        {".c{align-items:baseline}", {{0, 0, 50, 80}, {50, 70, 50, 10}}},
        {".c{align-items:center} .s{align-self:stretch}", {{0, 0, 50, 80}, {50, 0, 50, 80}}},
        {".c{align-items:center} .s{align-self:auto}", {{0, 0, 50, 80}, {50, 35, 50, 10}}},
        // A px height is kept whatever the line's size.
        {".s{height:50px}", {{0, 0, 50, 80}, {50, 0, 50, 50}}},
        {".s{max-height:30px}", {{0, 0, 50, 80}, {50, 0, 50, 30}}},
        {".c{height:100px}", {{0, 0, 50, 80}, {50, 0, 50, 100}}},
    };
    for (const Case& c : cases) {
        const Flexed f = flexed(html, base + c.css);
        EXPECT_EQ(rects(f), c.items) << c.css << ": " << describe(rects(f));
    }
}

TEST(FlexLayout, StretchedItemContentFollows) {
    // A stretched auto-height item is laid out at exactly the solver's
    // height, its padding and border inside it.
    const Flexed f = flexed("<div class=c><div class=t></div><div class=s>x</div></div>",
                            ".c{display:flex} .t{width:50px;height:80px} "
                            ".s{padding:5px;border:2px solid red;box-sizing:border-box}");
    ASSERT_EQ(f.items.size(), 2u);
    EXPECT_EQ(f.items[1]->height, 80);
    EXPECT_EQ(f.items[1]->width, 24);  // natural: 10 + 2 * 5 + 2 * 2
    const std::vector<const Fragment*> t = texts(*f.items[1]);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]->x, 57);
    EXPECT_EQ(t[0]->y, 7);
}

TEST(FlexLayout, TextItemsAndContentSizes) {
    // Text directly in the container is an anonymous item; items shrink to
    // their natural width, and long text wraps when the row is too narrow.
    const Flexed f = flexed("<div class=c>Total: <b>5</b></div>", ".c{display:flex}");
    const std::vector<const Fragment*> t = texts(*f.box);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]->x, 0);
    EXPECT_EQ(t[1]->x, 60);
    EXPECT_EQ(f.box->height, 10);

    const Flexed wrap = flexed("<div class=c><div>aaaa bbbb cccc</div><div class=f>x</div></div>",
                               ".c{display:flex} .f{width:60px;flex-shrink:0}", 120);
    ASSERT_EQ(wrap.items.size(), 2u);
    EXPECT_EQ(wrap.items[0]->width, 60);
    EXPECT_EQ(wrap.items[0]->height, 30);
    EXPECT_EQ(wrap.items[1]->x, 60);
    EXPECT_EQ(wrap.box->height, 30);
}

TEST(FlexLayout, NestedAndPositioned) {
    // A nested container is measured through block layout like any item;
    // absolute items leave the flow (with no positioned ancestor, `top` is
    // from the layout's top); fragments are absolute coordinates.
    const Flexed f = flexed(
        "<div class=o><div class=c><div class=i><div class=a></div><div class=a></div></div>"
        "<div class=p></div><div class=b></div></div></div>",
        ".o{padding:7px} .c{display:flex;padding:3px} .i{display:flex;gap:4px} "
        ".a{width:10px;height:10px} .b{width:20px;height:30px} "
        ".p{position:absolute;width:5px;height:5px;top:2px}");
    const Fragment* c = boxes(*f.box).at(0);
    const std::vector<const Fragment*> items = boxes(*c);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ((Rect{items[0]->x, items[0]->y, items[0]->width, items[0]->height}),
              (Rect{10, 10, 24, 30}));
    EXPECT_EQ((Rect{items[1]->x, items[1]->y, items[1]->width, items[1]->height}),
              (Rect{10, 2, 5, 5}));
    EXPECT_EQ(items[2]->x, 34);
    const std::vector<const Fragment*> inner = boxes(*items[0]);
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[1]->x, 24);
    EXPECT_EQ(inner[1]->y, 10);
    EXPECT_EQ(inner[1]->height, 10);  // a px height is kept
}

TEST(FlexLayout, EmptyContainerAndThirds) {
    const Flexed empty = flexed("<div class=c></div><p>x</p>", ".c{display:flex}");
    EXPECT_EQ(empty.box->height, 0);

    // Three equal items in 100 px: a third each, no gaps between.
    const Flexed f = flexed("<div class=c><div></div><div></div><div></div></div>",
                            ROW + ".c>div{flex:1}", 100);
    ASSERT_EQ(f.items.size(), 3u);
    EXPECT_EQ(f.items[0]->x, 0);
    for (const Fragment* item : f.items) EXPECT_FLOAT_EQ(item->width, 100.0f / 3);
    EXPECT_EQ(f.items[1]->x, f.items[0]->x + f.items[0]->width);
    EXPECT_EQ(f.items[2]->x, f.items[1]->x + f.items[1]->width);
    EXPECT_FLOAT_EQ(f.items[2]->x + f.items[2]->width, 100);
}

TEST(FlexLayout, ItemsLaidOutAtTheWidthTheyWereMeasuredAt) {
    // The text breaks into three lines at 99.5 px and two at 100 px: an item
    // measured at 99.5 px is also laid out at 99.5 px, so the container is
    // exactly as tall as its tallest item's lines.
    const std::string text = "aaaa aaaa a aaaa aaaa a";
    struct Case {
        const char* name;
        std::string html;
        std::string css;
        float width;
    };
    const Case cases[] = {
        {"row of two halves", "<div class=c><div>" + text + "</div><div>b</div></div>",
         ".c{display:flex} .c>div{flex:1}", 199},
        {"grid of two halves", "<div class=c><div>" + text + "</div><div>b</div></div>",
         ".c{display:grid; grid-template-columns:1fr 1fr}", 199},
        {"stretched column", "<div class=c><div>" + text + "</div></div>",
         ".c{display:flex; flex-direction:column}", 99.5f},
    };
    for (const Case& c : cases) {
        const Flexed f = flexed(c.html, c.css, c.width);
        ASSERT_FALSE(f.items.empty()) << c.name;
        EXPECT_EQ(f.items[0]->width, 99.5f) << c.name;
        EXPECT_EQ(line_tops(*f.items[0]).size(), 3u) << c.name;
        float bottom = 0;
        for (const Fragment* t : texts(*f.box)) bottom = std::max(bottom, t->y + t->height);
        EXPECT_EQ(f.box->height, bottom) << c.name;
    }
}

TEST(FlexLayout, ItemsAreNeverNarrowerThanTheirLongestWord) {
    // A flex item's automatic minimum in the main axis is its content's
    // min-content size (CSS Flexbox §4.5), capped by its own width; a set
    // min-width or a scroll container's overflow makes it what it says.
    struct Case {
        const char* name;
        const char* css;
        std::vector<Rect> items;
    };
    const std::string two =
        "<div class=c><div class=a>aaaaaaaaaaaaaaa</div><div class=b>bb cc</div></div>";
    const std::string row = ".c{display:flex;width:200px} .a,.b{flex:1} ";
    const Case cases[] = {
        {"the long word pushes its sibling right", "", {{0, 0, 150, 10}, {150, 0, 50, 10}}},
        {"padding and border count", ".a{padding:0 10px;border:2px solid}",
         {{0, 0, 174, 20}, {174, 0, 26, 20}}},
        {"past the container when the words need it", ".b{flex:none;width:100px}",
         {{0, 0, 150, 10}, {150, 0, 100, 10}}},
        {"min-width 0", ".a{min-width:0}", {{0, 0, 100, 10}, {100, 0, 100, 10}}},
        {"min-width auto", ".a{min-width:auto}", {{0, 0, 150, 10}, {150, 0, 50, 10}}},
        {"overflow hidden", ".a{overflow:hidden}", {{0, 0, 100, 10}, {100, 0, 100, 10}}},
        {"overflow-x auto", ".a{overflow-x:auto}", {{0, 0, 100, 10}, {100, 0, 100, 10}}},
        {"overflow clip is no scroll container", ".a{overflow:clip}",
         {{0, 0, 150, 10}, {150, 0, 50, 10}}},
        // A width caps the minimum: a narrower width wins over the word,
        // and short words let the item shrink below its width.
        {"a border-box width under the word", ".a{flex:0 1 auto;width:100px;padding:0 20px;"
         "box-sizing:border-box} .b{flex:none;width:150px}", {{0, 0, 100, 10}, {100, 0, 150, 10}}},
        {"a percentage width under the word", ".a{flex:0 1 auto;width:20%}",
         {{0, 0, 40, 10}, {40, 0, 160, 10}}},
    };
    for (const Case& c : cases) {
        const Flexed f = flexed(two, row + c.css);
        EXPECT_EQ(rects(f), c.items) << c.name << ": " << describe(rects(f));
    }
    const Flexed shrunk = flexed("<div class=c><div class=a>aa bb</div><div class=b>x</div></div>",
                                 ".c{display:flex;width:200px} .a{width:150px} .b{flex:none;width:150px}");
    EXPECT_EQ(rects(shrunk), (std::vector<Rect>{{0, 0, 50, 10}, {50, 0, 150, 10}}))
        << describe(rects(shrunk));

    // In a column the minimum is the content's height: items of a short
    // container keep their lines.
    const std::string column = "<div class=c><div class=a>aa<br>bb</div><div class=b>cc<br>dd</div></div>";
    const Case columns[] = {
        {"column items keep their lines", "", {{0, 0, 100, 20}, {0, 20, 100, 20}}},
        {"column items with min-height 0", ".a,.b{min-height:0}", {{0, 0, 100, 15}, {0, 15, 100, 15}}},
    };
    for (const Case& c : columns) {
        const Flexed f = flexed(column, std::string(".c{display:flex;flex-direction:column;"
                                                    "height:30px;width:100px} ") + c.css);
        EXPECT_EQ(rects(f), c.items) << c.name << ": " << describe(rects(f));
    }
}

TEST(FlexLayout, IntrinsicWidthsOfRowsAndGrids) {
    // A flex row is as wide as its items side by side with their margins and
    // gaps, a grid as its tracks and gaps; a shrink-to-fit box around one
    // keeps that width (max-content), or its min-content width in a narrow
    // line.
    struct Case {
        const char* name;
        std::string inner;  // the container inside the shrink-to-fit box
        const char* css;
        float width;        // of the page
        float box;          // the shrink-to-fit box's width
    };
    const std::string two = "<div class=i>aa aa</div><div class=i>bb bb</div>";
    const Case cases[] = {
        {"row: max-content", "<div class=f>" + two + "</div>", ".f{display:flex;gap:10px}", 500,
         45 + 10 + 45},
        {"row: margins", "<div class=f>" + two + "</div>", ".f{display:flex} .i{margin:0 3px}",
         500, 45 + 45 + 12},
        {"row: min-content", "<div class=f>" + two + "</div>", ".f{display:flex;gap:10px}", 30,
         20 + 10 + 20},
        {"wrapping row: min-content", "<div class=f>" + two + "</div>",
         ".f{display:flex;flex-wrap:wrap}", 10, 20},
        {"row: positioned items take no room",
         "<div class=f>" + two + "<div style='position:absolute'>zzzzzzzz</div></div>",
         ".f{display:flex}", 500, 90},
        {"grid: max-content", "<div class=g>" + two + "</div>",
         ".g{display:grid;grid-template-columns:100px auto;column-gap:5px}", 500, 100 + 5 + 45},
        {"grid: min-content", "<div class=g>" + two + "</div>",
         ".g{display:grid;grid-template-columns:auto auto;column-gap:5px}", 30, 20 + 5 + 20},
        {"grid: fr tracks share the widest", "<div class=g><div>aaaa</div><div>bb</div></div>",
         ".g{display:grid;grid-template-columns:1fr 1fr}", 500, 80},
    };
    for (const Case& c : cases) {
        const Laid l = lay("<div><span class=s>" + c.inner + "</span></div>",
                           std::string(".s{display:inline-block} ") + c.css, c.width);
        const Fragment* s = find(l.root, [](const Fragment& f) {
            return f.role == layout::fragment::Role::Span;
        });
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->width, c.box) << c.name;
    }
    // A float around a flex row: the items keep their lines.
    const Laid f = lay("<div class=o><div class=f>" + two + "</div></div>",
                       ".o{float:left} .f{display:flex;gap:10px}");
    const std::vector<const Fragment*> t = texts(f.root);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]->y, t[1]->y);
    EXPECT_EQ(t[1]->x, 55);
}

TEST(FlexMeasure, MemoisedByWidth) {
    Tree t = tree_of("<div class=c><div class=i>aaaa bbbb</div></div>", ".c{display:flex}");
    const auto& item = t.item();
    error::Diagnostics diagnostics;
    const layout::ImageCtx images;
    layout::block::BlockCtx ctx(t.root, registry(), images, diagnostics);
    using AS = layout::solver::AvailableSpace;
    // "aaaa bbbb" is 85 px wide: one line at 85 px, two just below. Each
    // width is measured on its own: 84.6 does not take the height found at
    // 85, nor the other way round.
    const auto a = layout::flex::measure_item(84.6f, std::nullopt, AS::max_content(), item, ctx, 10);
    const auto b = layout::flex::measure_item(85.0f, std::nullopt, AS::max_content(), item, ctx, 10);
    const auto again = layout::flex::measure_item(84.6f, std::nullopt, AS::max_content(), item, ctx, 10);
    EXPECT_EQ(a.width, 84.6f);  // a known width is returned as given
    EXPECT_EQ(a.height, 20);
    EXPECT_EQ(b.width, 85.0f);
    EXPECT_EQ(b.height, 10);
    EXPECT_EQ(again.height, 20);
    // Without a known width: the natural width, capped by the available one.
    const auto c = layout::flex::measure_item(std::nullopt, 5.0f, AS::definite(50), item, ctx, 10);
    EXPECT_EQ(c.width, 50);
    EXPECT_EQ(c.height, 5);
    // A min-content probe: the longest word, found without a layout.
    const auto d = layout::flex::measure_item(std::nullopt, std::nullopt, AS::min_content(), item, ctx, 10);
    EXPECT_EQ(d.width, 40);
    // Measuring reports nothing: the layout in place does.
    EXPECT_TRUE(diagnostics.lints.empty());
}

// A measuring layout only sizes: a flex container is solved without its
// items laid out in place, and what the content reports is dropped (the
// layout in place reports it).
TEST(FlexMeasure, MeasuringModeSizesWithoutPlacing) {
    Tree t = tree_of("<div class=c><div>aaaa</div><div>b\u0378</div></div>", ".c{display:flex}");
    const auto& container = std::get<layout::boxgen::BlockKind>(t.root.kind).boxes.at(0);
    for (const layout::block::Mode mode : {layout::block::Mode::Normal, layout::block::Mode::Measure}) {
        error::Diagnostics diagnostics;
        const layout::ImageCtx images;
        layout::block::BlockCtx ctx(t.root, registry(), images, diagnostics);
        layout::block::Constraints within;
        within.initial = layout::block::ContainingBlock{0, 0, 500, 0};
        within.mode = mode;
        const auto& style = container.resolved(16, 500, ctx.memo.styles);
        const Fragment f =
            layout::block::layout_box_sized_impl(container, style, within, ctx, true, 0, 0, 500);
        const bool normal = mode == layout::block::Mode::Normal;
        EXPECT_EQ(f.width, 500);
        EXPECT_EQ(f.height, 10);
        EXPECT_EQ(f.children.size(), normal ? 2u : 0u);
        EXPECT_EQ(diagnostics.lints.size(), normal ? 1u : 0u);
    }
}

TEST(FlexLayout, ContainerLimitsWithBorderBoxSizing) {
    // The content box the items share is what block layout gave the
    // container: border-box limits are not applied to it a second time.
    const Flexed w = flexed("<div class=c><div></div></div>",
                            ROW + ".c{box-sizing:border-box;width:100px;min-width:300px;padding:0 20px}"
                                  " .c>div{flex:1}");
    ASSERT_EQ(w.items.size(), 1u);
    EXPECT_EQ(w.box->width, 300);
    EXPECT_EQ(w.items[0]->width, 260);
    EXPECT_EQ(w.items[0]->x, 20);

    const Flexed h = flexed("<div class=c><div></div></div>",
                            ".c{display:flex;flex-direction:column;box-sizing:border-box;"
                            "min-height:100px;padding:10px 0} .c>div{flex:1}");
    ASSERT_EQ(h.items.size(), 1u);
    EXPECT_EQ(h.box->height, 100);
    EXPECT_EQ(h.items[0]->height, 80);
    EXPECT_EQ(h.items[0]->y, 10);
}

TEST(FlexLayout, ExtremeValuesStayFinite) {
    // Huge, negative and overflowing values never put a non-finite number
    // into the fragment tree.
    const char* cases[] = {
        ".c{display:flex} .c>div{flex:1e30 1e30 3e38px; margin:0 -3e38px}",
        ".c{display:flex;flex-wrap:wrap;gap:3e38px} .c>div{width:3e38px;height:3e38px}",
        ".c{display:flex;flex-direction:column;height:3e38px} .c>div{flex:1;min-height:3e38px}",
        ".c{display:flex} .c>div{flex-basis:-100px;flex-grow:-1;max-width:-5px;min-width:3e38px}",
        ".c{display:grid;grid-template-columns:repeat(3, minmax(3e38px, 1fr)) 3e38fr;gap:3e38px}",
        ".c{display:grid;grid-template-rows:repeat(2, 1e38fr);grid-template-columns:-50% 1e30%}",
        ".c{display:grid} .c>div{grid-column:span 65535 / -32768;grid-row:32767 / span 9}",
    };
    for (const char* css : cases) {
        const Laid l = lay("<div class=c><div>aa bb</div><div>c</div><div></div></div>", css);
        std::vector<const Fragment*> all;
        collect(l.root, [](const Fragment&) { return true; }, all);
        for (const Fragment* f : all) {
            EXPECT_TRUE(std::isfinite(f->x) && std::isfinite(f->y) && std::isfinite(f->width) &&
                        std::isfinite(f->height))
                << css;
        }
    }
}

TEST(FlexLayout, OutOfFlowDescendantsOfItems) {
    // Boxes positioned against a block outside the item, and fixed boxes,
    // are not shifted by the item's position.
    const Laid l = lay(
        "<div class=c><div class=s></div><div class=i><div class=a></div><div class=f></div></div></div>",
        ".c{display:flex;position:relative;padding:10px} .s{width:30px;height:5px} "
        ".a{position:absolute;left:0;top:0;width:5px;height:5px} "
        ".f{position:fixed;left:0;top:0;width:4px;height:4px}");
    const Fragment* a = find(l.root, [](const Fragment& f) {
        return f.width == 5 && f.height == 5 && f.children.empty();
    });
    const Fragment* fixed = find(l.root, [](const Fragment& f) { return f.width == 4; });
    ASSERT_NE(a, nullptr);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(a->x, 10);
    EXPECT_EQ(a->y, 10);
    EXPECT_EQ(fixed->x, 0);
    EXPECT_EQ(fixed->y, 0);
}

TEST(FlexLayout, DeeplyNestedContainers) {
    // Row, column and grid containers nested 200 deep, each with a fixed
    // item before the next level: the text at the bottom sits after every
    // level's padding and fixed item.
    std::string html;
    const char* kinds[] = {"r", "c", "g"};
    for (int i = 0; i < 200; ++i) html += std::string("<div class=") + kinds[i % 3] + "><div class=a></div>";
    html += "x";
    for (int i = 0; i < 200; ++i) html += "</div>";
    const Laid l = lay(html,
                       ".r{display:flex;padding-left:1px} .c{display:flex;flex-direction:column;padding-left:1px} "
                       ".g{display:grid;grid-template-columns:auto 1fr;padding-left:1px} "
                       ".r,.c,.g{flex-grow:1} .a{width:2px;height:1px}",
                       5000);
    const std::vector<const Fragment*> t = texts(l.root);
    ASSERT_EQ(t.size(), 1u);
    // Rows and grids put the next level beside the fixed item (padding 1 +
    // item 2), columns below it (padding 1, and 1 down).
    const int beside = 133;  // levels that are rows or grids
    const int below = 67;    // column levels
    EXPECT_EQ(t[0]->x, beside * 3 + below * 1);
    EXPECT_EQ(t[0]->y, below * 1);
}
