// Floats, clearance and positioned boxes with the test font (10 px text:
// characters 10 wide, spaces 5, lines 10 high).
#include <gtest/gtest.h>

#include "layout/block/float.hpp"
#include "layout_test_util.hpp"

using namespace vellum;
using namespace vellum::layout_test;
using layout::block::Band;
using layout::block::FloatList;
using layout::block::FloatRect;
using layout::block::FloatSides;
using layout::value::FloatSide;

namespace {

// Glyph ids of the test font: ASCII from "!" count from 2.
constexpr std::uint16_t X_GLYPH = 2 + 'x' - '!';

// The box holding the text "x".
const Fragment* x_box(const Fragment& root) {
    return find(root, [](const Fragment& f) {
        if (f.box() == nullptr) return false;
        for (const Fragment& ch : f.children) {
            if (ch.text() && ch.text()->glyph_run().at(0).glyph_id == X_GLYPH) return true;
        }
        return false;
    });
}

std::vector<Rect> rects(const std::vector<const Fragment*>& fs) {
    std::vector<Rect> out;
    for (const Fragment* f : fs) out.push_back(rect(*f));
    return out;
}

}  // namespace

TEST(Floats, BandQueries) {
    FloatList list;
    list.push(FloatRect{0, 150, 10, 50, FloatSide::Left});
    list.push(FloatRect{400, 500, 0, 20, FloatSide::Right});
    struct Case {
        float y;
        float left, width;
    };
    const Case cases[] = {
        {0, 0, 400},        // only the right float
        {9.6f, 150, 250},   // 0.4 above the left float's top: narrowed already
        {30, 150, 350},     // right float over
        {49.6f, 0, 500},    // 0.4 above the left float's bottom: free again
        {100, 0, 500},
    };
    for (const Case& c : cases) {
        const Band b = layout::block::band_at(list.live(c.y), 0, 500, c.y);
        EXPECT_FLOAT_EQ(b.left, c.left) << c.y;
        EXPECT_FLOAT_EQ(b.width, c.width) << c.y;
    }
    // Floats that end above a position are not looked at again.
    EXPECT_EQ(list.live(100).size(), 0u);
    EXPECT_EQ(list.live(0).size(), 2u);
    EXPECT_EQ(list.max_bottom(FloatSides::of(FloatSide::Left)), 50);
    EXPECT_EQ(list.max_bottom(FloatSides::of(FloatSide::Right)), 20);
    EXPECT_EQ(list.max_bottom(), 50);
    // No room at all still gives a width of 1.
    EXPECT_EQ(layout::block::band_at(list.live(15), 100, 140, 15).width, 1);
}

TEST(Floats, Placement) {
    struct Case {
        const char* name;
        const char* html;
        const char* css;
        std::vector<Rect> boxes;
    };
    const Case cases[] = {
        {"two left floats side by side, the third below the shorter",
         "<div class=a></div><div class=b></div><div class=c></div>",
         "div{float:left;width:200px} .a{height:50px} .b{height:30px} .c{height:10px}",
         {{0, 0, 200, 50}, {200, 0, 200, 30}, {200, 30, 200, 10}}},
        {"right floats stack from the right", "<div class=a></div><div class=b></div>",
         "div{float:right;width:100px;height:10px} .b{margin-right:5px}",
         {{400, 0, 100, 10}, {295, 0, 100, 10}}},
        {"margins around a float", "<div class=a></div>",
         ".a{float:left;width:100px;height:10px;margin:3px 0 0 7px}", {{7, 3, 100, 10}}},
        {"too wide: below the lowest float bottom", "<div class=a></div><div class=b></div>",
         "div{float:left;height:10px} .a{width:100px;height:40px} .b{width:600px}",
         {{0, 0, 100, 40}, {0, 40, 600, 10}}},
        {"too wide without floats: stays and overflows", "<div class=b></div>",
         ".b{float:left;width:600px;height:10px}", {{0, 0, 600, 10}}},
        {"auto width shrinks to its content", "<div class=a>aa bb</div>", ".a{float:right}",
         {{455, 0, 45, 10}}},
        {"overflow hidden box beside a float is narrowed",
         "<div class=f></div><div class=o>x</div>",
         ".f{float:left;width:120px;height:50px} .o{overflow:hidden}",
         {{0, 0, 120, 50}, {120, 0, 380, 10}}},
        {"clear both after a float", "<div class=f></div><div class=c>x</div>",
         ".f{float:left;width:10px;height:100px} .c{clear:both}", {{0, 0, 10, 100}, {0, 100, 500, 10}}},
        {"clear none", "<div class=f></div><div class=c>x</div>",
         ".f{float:left;width:10px;height:100px} .c{clear:none}", {{0, 0, 10, 100}, {0, 0, 500, 10}}},
        {"clear right ignores left floats", "<div class=f></div><div class=c>x</div>",
         ".f{float:left;width:10px;height:100px} .c{clear:right}", {{0, 0, 10, 100}, {0, 0, 500, 10}}},
        {"no float goes above an earlier one, though it fits there",
         "<div class=a></div><div class=b></div><div class=c></div><div class=r></div>",
         ".a,.b,.c{float:left;width:200px} .a{height:50px} .b{height:80px} .c{height:40px}"
         " .r{float:right;width:80px;height:30px}",
         {{0, 0, 200, 50}, {200, 0, 200, 80}, {0, 80, 200, 40}, {420, 80, 80, 30}}},
        {"a float fits beside a narrower one further down",
         "<div class=a></div><div class=b></div><div class=c></div>",
         ".a{float:left;width:300px;height:20px} .b{float:right;width:150px;height:50px}"
         " .c{float:left;width:250px;height:10px}",
         {{0, 0, 300, 20}, {350, 0, 150, 50}, {0, 20, 250, 10}}},
    };
    for (const Case& c : cases) {
        const Laid l = lay(c.html, c.css);
        EXPECT_EQ(rects(boxes(l.root)), c.boxes) << c.name;
    }
}

TEST(Floats, TextFlowsBesideFloats) {
    const Laid l = lay("<div class=f></div><p>aa bb cc dd ee ff</p>",
                       ".f{float:left;width:150px;height:15px} p{width:200px}");
    // Lines beside the float start 150 in and are 50 wide; the third line is
    // below it and full width.
    const auto t = texts(l.root);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(rect(*t[0]), (Rect{150, 0, 50, 10}));
    EXPECT_EQ(rect(*t[1]), (Rect{150, 10, 50, 10}));
    EXPECT_EQ(rect(*t[2]), (Rect{0, 20, 200, 10}));
    EXPECT_EQ(t[0]->text()->glyph_run().size(), 4u);  // "aa bb"
    EXPECT_EQ(t[2]->text()->glyph_run().size(), 4u);  // "ee ff"
}

// A line too narrow beside the floats for its first word moves down to where
// the word fits, or below the floats, instead of running over them.
TEST(Floats, LinesMoveDownToFit) {
    struct Case {
        const char* name;
        const char* html;
        const char* css;
        std::vector<Rect> lines;
    };
    const Case cases[] = {
        {"below the float", "<div class=f></div><p>aaaaaa bb</p>",
         ".f{float:left;width:150px;height:15px} p{width:200px}", {{0, 15, 200, 10}}},
        {"to the next band where it fits, beside a float still there",
         "<div class=w><div class=f></div><div class=g></div><p>aaaaaa bb</p></div>",
         ".w{width:300px} .f{float:left;width:250px;height:15px}"
         " .g{float:right;width:20px;height:40px}",
         {{0, 15, 280, 10}}},
        {"a later line too", "<div class=f></div><p>bb aaaaaa</p>",
         ".f{float:left;width:150px;height:25px} p{width:200px}",
         {{150, 0, 50, 10}, {0, 25, 200, 10}}},
        {"a first word that fits stays beside the float", "<div class=f></div><p>aaaa</p>",
         ".f{float:left;width:150px;height:15px} p{width:200px}", {{150, 0, 50, 10}}},
        {"wider than the box: below the floats, then it overflows",
         "<div class=f></div><p>aaaaaaaaaaaaaaaaaaaaaa</p>",
         ".f{float:left;width:150px;height:15px} p{width:200px}", {{0, 15, 220, 10}}},
    };
    for (const Case& c : cases) {
        const Laid l = lay(c.html, c.css);
        std::vector<Rect> lines;
        for (const Fragment* t : texts(l.root)) lines.push_back(rect(*t));
        EXPECT_EQ(lines, c.lines) << c.name << ": " << describe(lines);
    }
}

// Floats stacking up: a placement looks only at the floats that end below
// the last one's top, never at all those placed before.
TEST(Floats, PlacementLooksOnlyAtFloatsStillReaching) {
    FloatList list;
    std::size_t most = 0;
    for (int i = 0; i < 5000; ++i) {
        const float w = static_cast<float>(20 + (i * 37) % 90);
        const float h = static_cast<float>(10 + (i * 53) % 70);
        const float y = list.fit_y(0, 0, 500, w);
        // Left floats fill each band from the left: the band's left edge.
        const float x = layout::block::band_at(list.reaching(y), 0, 500, y).left;
        list.push(FloatRect{x, x + w, y, y + h, FloatSide::Left});
        most = std::max(most, list.reaching(y).size());
    }
    EXPECT_LT(most, 40u);
    // Still a search of the floats that reach: the same result as the
    // band of all of them.
    const float y = list.fit_y(0, 0, 500, 480);
    EXPECT_GE(y, list.all().back().top);
    EXPECT_GE(layout::block::band_at(list.all(), 0, 500, y).width, 479.5f);
}

TEST(Floats, FormattingContextsKeepTheirFloats) {
    // overflow hidden: the box grows to its float; otherwise the root does.
    const Laid hidden = lay("<div class=o><div class=f></div>x</div>",
                            ".o{overflow:hidden} .f{float:left;width:50px;height:80px}");
    EXPECT_EQ(boxes(hidden.root)[0]->height, 80);
    const Laid open = lay("<div class=o><div class=f></div>x</div>",
                          ".f{float:left;width:50px;height:80px}");
    EXPECT_EQ(boxes(open.root)[0]->height, 10);
    EXPECT_EQ(open.root.height, 80);
    // An inline-block is its own context: a float outside does not narrow its
    // lines and a float inside does not leave it.
    const Laid ib = lay(
        "<div class=f></div><div>a <span class=ib><div class=g></div>bb</span> c</div><p>dd</p>",
        ".f{float:left;width:30px;height:100px} .ib{display:inline-block;width:100px}"
        " .g{float:left;width:20px;height:40px}");
    const Fragment* inner = find(ib.root, [](const Fragment& f) {
        return f.text() != nullptr && f.text()->glyph_run().size() == 2 && f.x > 50;
    });
    ASSERT_NE(inner, nullptr);
    // "a " is 15 wide after the 30 px float: the inline-block starts at 45,
    // its float at 45, and its text right of that float.
    EXPECT_EQ(inner->x, 65);
    // The last paragraph is beside the outer float only: it starts 30 in.
    const auto t = texts(ib.root);
    EXPECT_EQ(t.back()->x, 30);
}

TEST(Positioning, Schemes) {
    struct Case {
        const char* name;
        const char* html;
        const char* css;
        Rect target;  // the box with class t
    };
    const Case cases[] = {
        {"relative: drawn shifted, percentages of the width", "<div class=p><div class=t>x</div><div>y</div></div>",
         ".p{width:400px} .t{position:relative;top:10px;left:10%;width:50px}", {40, 10, 50, 10}},
        {"sticky does not stick", "<div class=t>x</div>", ".t{position:sticky;top:7px;width:50px}",
         {0, 7, 50, 10}},
        {"absolute with left and top in a positioned parent",
         "<div class=p><div class=t>x</div></div>",
         ".p{position:relative;height:100px;margin:20px 0 0 30px;padding:5px}"
         " .t{position:absolute;left:10px;top:12px;margin:1px 2px;width:40px}",
         {30 + 5 + 10 + 2, 20 + 5 + 12 + 1, 40, 10}},
        {"absolute bottom 0 in an auto-height parent ends at its content bottom",
         "<div class=p><div class=t>x</div>aa<br>bb<br>cc</div>",
         ".p{position:relative} .t{position:absolute;bottom:0;width:20px}", {0, 20, 20, 10}},
        // The foot of a parent of auto height is where its used height ends:
        // min-height and max-height count, as does a percentage height.
        {"absolute bottom 0 at the foot of a min-height parent",
         "<div class=p><div>aa</div><div>bb</div><div class=t>x</div></div>",
         ".p{position:relative;min-height:300px} .t{position:absolute;bottom:0;width:20px}",
         {0, 290, 20, 10}},
        {"absolute bottom with padding, under min-height",
         "<div class=p><div>aa</div><div class=t>x</div></div>",
         ".p{position:relative;min-height:100px;padding:7px} .t{position:absolute;bottom:5px;"
         "left:0;width:20px}",
         {7, 7 + 100 - 5 - 10, 20, 10}},
        {"absolute bottom 0 at the foot of a max-height parent",
         "<div class=p><div>aa</div><div>bb</div><div>cc</div><div class=t>x</div></div>",
         ".p{position:relative;max-height:25px} .t{position:absolute;bottom:0;width:20px}",
         {0, 15, 20, 10}},
        {"a px height held to min-height is what offsets refer to",
         "<div class=p><div class=t>x</div></div>",
         ".p{position:relative;height:10px;min-height:100px} .t{position:absolute;top:50%;"
         "width:20px}",
         {0, 50, 20, 10}},
        {"absolute bottom 0 in a parent whose percentage height resolves",
         "<div class=o><div class=p><div>aa</div><div class=t>x</div></div></div>",
         ".o{position:relative;height:200px} .p{position:absolute;top:0;width:100px;height:50%}"
         " .t{position:absolute;bottom:0;width:20px}",
         {0, 90, 20, 10}},
        {"absolute without offsets stays where it would stand", "<div>aa</div><div class=t>x</div>",
         ".t{position:absolute;margin-top:6px;width:20px}", {0, 16, 20, 10}},
        {"fixed at the origin inside a positioned ancestor",
         "<div class=p><div class=t>x</div></div>",
         ".p{position:relative;margin:40px;height:50px} .t{position:fixed;left:0;top:0;width:20px}",
         {0, 0, 20, 10}},
        {"right-anchored: its right margin edge at right of the block",
         "<div class=p><div class=t>x</div></div>",
         ".p{position:relative;width:300px;height:50px}"
         " .t{position:absolute;right:10px;top:0;width:50px;margin-right:5px;padding:0 4px}",
         {300 - 10 - 5 - 58, 0, 58, 10}},
        {"auto width shrinks to fit; right places its right edge",
         "<div class=p><div class=t>x</div></div>",
         ".p{position:relative;width:300px;height:50px} .t{position:absolute;right:10px;top:0}",
         {280, 0, 10, 10}},
        {"from a left offset it wraps at the containing block's edge",
         "<div class=p><div class=t>xx xx xx</div></div>",
         ".p{position:relative;width:300px;height:50px} .t{position:absolute;left:250px;top:0}",
         {250, 0, 50, 20}},
        {"from a right offset the room left of it",
         "<div class=p><div class=t>xx xx xx</div></div>",
         ".p{position:relative;width:300px;height:50px}"
         " .t{position:absolute;right:240px;top:0;margin-left:5px}",
         {5, 0, 55, 20}},
        {"between a left and a right offset it fills",
         "<div class=p><div class=t>x</div></div>",
         ".p{position:relative;width:300px;height:50px}"
         " .t{position:absolute;left:20px;right:30px;top:0;padding:0 5px}",
         {20, 0, 250, 10}},
        {"without offsets it shrinks from its static position",
         "<div class=p><div>aa</div><div class=t>x</div></div>",
         ".p{position:relative;width:300px} .t{position:absolute;min-width:15px}",
         {0, 10, 15, 10}},
        {"fixed, anchored on the layout's right edge",
         "<div class=p><div class=t>x</div></div>",
         ".p{position:relative;width:300px;height:50px} .t{position:fixed;right:0;top:0}",
         {490, 0, 10, 10}},
        {"right-anchored in a narrower parent",
         "<div class=p><div class=q><div class=t>x</div></div></div>",
         ".p{position:relative;width:400px;height:50px} .q{width:100px}"
         " .t{position:absolute;right:0;top:0;width:50%}",
         {400 - 50, 0, 50, 10}},
    };
    for (const Case& c : cases) {
        const Laid l = lay(c.html, c.css);
        const Fragment* target = x_box(l.root);
        ASSERT_NE(target, nullptr) << c.name;
        EXPECT_EQ(rect(*target), c.target) << c.name;
    }
    // The next sibling of a relatively positioned box is placed as if it had
    // not moved; deferred absolute boxes come after all other children.
    const Laid rel = lay("<div class=t>x</div><div>y</div>", ".t{position:relative;top:30px}");
    EXPECT_EQ(boxes(rel.root)[1]->y, 10);
    const Laid deferred = lay("<div class=p><div class=a>x</div><div>y</div></div>",
                              ".p{position:relative} .a{position:absolute;bottom:0}");
    const auto kids = boxes(*boxes(deferred.root)[0]);
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_TRUE(kids[1]->positioned);
    EXPECT_EQ(kids[1]->y, 0);
}

namespace {

// Laid out for pages whose body is 500 × 600: the initial containing block.
Laid lay_on_page(const std::string& html, const std::string& css) {
    static const image::NoImages no_images;
    const layout::ImageCtx images{std::nullopt, &no_images};
    Laid out;
    out.root = layout::layout_with_images(styled(html, css), registry(), images, out.diagnostics,
                                          500, 600);
    return out;
}

}  // namespace

// Fixed boxes, and absolutely positioned boxes with no positioned ancestor,
// take the first page's body as their containing block.
TEST(Positioning, AgainstTheFirstPagesBody) {
    struct Case {
        const char* name;
        const char* html;
        const char* css;
        Rect target;  // the box holding "x"
        bool pinned;
    };
    const Case cases[] = {
        {"fixed, bottom 0", "<div>aa</div><div class=t>x</div>",
         ".t{position:fixed;bottom:0;width:20px}", {0, 590, 20, 10}, true},
        {"absolute with no positioned ancestor, bottom 0",
         "<div><div>aa</div><div class=t>x</div></div>",
         ".t{position:absolute;bottom:0;left:0;width:20px}", {0, 590, 20, 10}, true},
        {"top 50%", "<div class=t>x</div>", ".t{position:absolute;top:50%;width:20px}",
         {0, 300, 20, 10}, true},
        {"bottom 10%, with a margin", "<div class=t>x</div>",
         ".t{position:fixed;bottom:10%;margin-bottom:5px;width:20px}", {0, 525, 20, 10}, true},
        {"fixed inside a positioned ancestor",
         "<div class=p><div class=t>x</div></div>",
         ".p{position:relative;height:100px;margin-top:40px}"
         " .t{position:fixed;bottom:0;width:20px}",
         {0, 590, 20, 10}, true},
        {"height 50% is definite for what it holds",
         "<div class=h><div class=t>x</div></div>",
         ".h{position:absolute;top:0;height:50%;width:100px}"
         " .t{position:absolute;bottom:0;width:20px}",
         {0, 290, 20, 10}, false},
        {"absolute at its static position follows the flow", "<div>aa</div><div class=t>x</div>",
         ".t{position:absolute;width:20px}", {0, 10, 20, 10}, false},
        {"absolute in a positioned parent: the parent's box",
         "<div class=p><div class=t>x</div></div>",
         ".p{position:relative;height:100px} .t{position:absolute;bottom:0;width:20px}",
         {0, 90, 20, 10}, false},
        // Flex and grid items likewise; a positioned container, though, is
        // the containing block of its absolute items, not of fixed ones.
        {"absolute in a flex container, bottom 0",
         "<div class=c><div>aa</div><div class=t>x</div></div>",
         ".c{display:flex;margin-top:40px} .t{position:absolute;bottom:0;width:20px}",
         {0, 590, 20, 10}, true},
        {"absolute in a grid container, top and right 0",
         "<div class=c><div>aa</div><div class=t>x</div></div>",
         ".c{display:grid;margin-top:40px} .t{position:absolute;top:0;right:0;width:20px}",
         {480, 0, 20, 10}, true},
        {"absolute in a flex container, no offsets: its content corner",
         "<div class=c><div>aa</div><div class=t>x</div></div>",
         ".c{display:flex;margin-top:40px;padding:5px} .t{position:absolute;width:20px}",
         {5, 45, 20, 10}, false},
        {"absolute in a flex container inside a positioned block: the block's box",
         "<div class=p><div class=c><div>aa</div><div class=t>x</div></div></div>",
         ".p{position:relative;height:100px} .c{display:flex} .t{position:absolute;bottom:0}",
         {0, 90, 10, 10}, false},
        {"absolute in a positioned flex container: the container's box",
         "<div class=c><div>aa</div><div class=t>x</div></div>",
         ".c{display:flex;position:relative;margin-top:40px} .t{position:absolute;bottom:0}",
         {0, 40, 10, 10}, false},
        {"absolute in a positioned grid container: the container's box",
         "<div class=c><div>aa</div><div class=t>x</div></div>",
         ".c{display:grid;position:relative;margin-top:40px;height:50px}"
         " .t{position:absolute;bottom:0}",
         {0, 80, 10, 10}, false},
        {"fixed in a positioned flex container",
         "<div class=c><div>aa</div><div class=t>x</div></div>",
         ".c{display:flex;position:relative;margin-top:40px} .t{position:fixed;bottom:0}",
         {0, 590, 10, 10}, true},
        {"relative with a percentage height keeps its content's",
         "<div class=t>x</div>", ".t{position:relative;height:50%;width:20px}", {0, 0, 20, 10},
         false},
    };
    for (const Case& c : cases) {
        const Laid l = lay_on_page(c.html, c.css);
        const Fragment* target = x_box(l.root);
        ASSERT_NE(target, nullptr) << c.name;
        EXPECT_EQ(rect(*target), c.target) << c.name;
        EXPECT_EQ(target->pinned, c.pinned) << c.name;
        // A pinned box is a child of the root, after the flow.
        if (c.pinned) {
            EXPECT_EQ(&l.root.children.back(), target) << c.name;
        }
    }
    // A pinned box inside another leaves it too, after it.
    const Laid nested = lay_on_page(
        "<div><div class=o><div class=t>x</div></div></div>",
        ".o{position:fixed;top:0;width:100px;height:50px} .t{position:fixed;bottom:0}");
    const auto& top = nested.root.children;
    ASSERT_EQ(top.size(), 3u);
    EXPECT_TRUE(top[1].pinned && top[1].children.empty());  // .o, its child taken out
    EXPECT_EQ(rect(top[2]), (Rect{0, 590, 10, 10}));           // .t, pinned
    // Pinned boxes among flow boxes of one parent (a guard): the parent keeps
    // its flow boxes in order, and the pinned ones follow the flow in
    // document order.
    const Laid mixed = lay_on_page(
        "<div><i class=p1></i><b class=f1></b><i class=p2></i><i class=p3></i><b class=f2></b>"
        "<i class=p4></i></div>",
        "i,b{display:block;width:20px;height:10px} i{position:absolute;top:0}"
        " .f1{height:1px} .f2{height:2px} .p1{width:1px} .p2{width:2px} .p3{width:3px}"
        " .p4{width:4px}");
    std::vector<float> order;
    for (const Fragment* f : boxes(mixed.root.children.front())) order.push_back(f->height);
    for (const Fragment* f : boxes(mixed.root)) order.push_back(f->width);
    EXPECT_EQ(order, (std::vector<float>{1, 2, 500, 1, 2, 3, 4}));
    // Off pages the initial containing block has no height: offsets from the
    // bottom do not apply, and nothing is pinned.
    const Laid off = lay("<div>aa</div><div class=t>x</div>", ".t{position:fixed;bottom:0}");
    EXPECT_EQ(x_box(off.root)->y, 10);
    EXPECT_FALSE(x_box(off.root)->pinned);
}

TEST(Positioning, OnlyAbsoluteAndFixedBoxesLeaveTheFlow) {
    const char* const positions[] = {"static", "relative", "sticky", "absolute", "fixed"};
    for (const char* position : positions) {
        const Laid l = lay("<div class=t>x</div>", std::string(".t{position:") + position + "}");
        const std::string_view p = position;
        EXPECT_EQ(boxes(l.root)[0]->out_of_flow, p == "absolute" || p == "fixed") << position;
    }
}

// Many floats down a long document: each line and float looks only at the
// floats that can still reach it (a guard on the result, not on time).
TEST(Floats, LongDocumentWithManyFloats) {
    std::string html;
    for (int i = 0; i < 300; ++i) html += "<div class=f></div><p>aa bb cc dd</p>";
    const Laid l = lay(html, ".f{float:left;width:20px;height:10px} p{width:100px}");
    const auto t = texts(l.root);
    ASSERT_EQ(t.size(), 600u);
    EXPECT_EQ(t[598]->x, 20);  // first line of the last paragraph, beside its float
    EXPECT_EQ(t[599]->x, 0);
    EXPECT_EQ(l.root.height, 6000);
}
