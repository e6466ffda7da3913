// Block layout with the test font (10 px text: characters 10 wide, spaces 5,
// lines 10 high).
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "layout/intrinsic.hpp"
#include "layout_test_util.hpp"

using namespace vellum;
using namespace vellum::layout_test;

namespace {

// The direct box children of the root.
std::vector<const Fragment*> top(const Laid& l) { return boxes(l.root); }

// Packs a fragment's position and size into an array, so that EXPECT_EQ can compare all four at
// once.
std::array<float, 4> rect_of(const Fragment& f) { return {f.x, f.y, f.width, f.height}; }

}  // namespace

// The root gets id 0, spans the requested width of 321, and is as tall as its one 10 px line.
TEST(BlockLayout, RootFragment) {
    const Laid l = lay("<p>aa</p>", "", 321);
    EXPECT_EQ(l.root.id, 0u);
    EXPECT_EQ(l.root.role, layout::fragment::Role::Division);
    EXPECT_EQ(l.root.x, 0);
    EXPECT_EQ(l.root.y, 0);
    EXPECT_EQ(l.root.width, 321);
    EXPECT_EQ(l.root.height, 10);
    ASSERT_EQ(top(l).size(), 1u);
    EXPECT_EQ(top(l)[0]->role, layout::fragment::Role::Paragraph);
}

// The lay calls below use no width, and every case lays out in a 500 px container.
TEST(BlockLayout, MarginCollapsing) {
    struct Case {
        const char* name;
        const char* html;
        const char* css;
        std::size_t index;  // which top-level box
        float y;
    };
    // Expected y values by case. Siblings: 10 + max(20, 30) = 40. Mixed signs: 10 + 30 − 10 = 30.
    // Both negative: 10 − 30 = −20. Through the empty box, the margins 10, 15, 25 and 20 all
    // adjoin: 10 + 25 = 35. With clearance, the border edge sits at the float's bottom of 100,
    // unless the margin alone already reaches 120.
    const Case cases[] = {
        {"siblings: the larger margin", "<div class=a></div><div class=b></div>",
         "div{height:10px} .a{margin-bottom:20px} .b{margin-top:30px}", 1, 40},
        {"negative and positive", "<div class=a></div><div class=b></div>",
         "div{height:10px} .a{margin-bottom:-10px} .b{margin-top:30px}", 1, 30},
        {"both negative: the most negative", "<div class=a></div><div class=b></div>",
         "div{height:10px} .a{margin-bottom:-10px} .b{margin-top:-30px}", 1, -20},
        {"through an empty box", "<div class=a></div><div class=e></div><div class=b></div>",
         "div{height:10px} .a{margin-bottom:10px} .e{height:0;margin:15px 0 25px} .b{margin-top:20px}",
         2, 35},
        {"first child through its parent", "<div class=p><div class=c>x</div></div>",
         ".c{margin-top:24px}", 0, 24},
        {"not through padding", "<div class=p><div class=c>x</div></div>",
         ".c{margin-top:24px} .p{padding-top:1px}", 0, 0},
        {"not into a new formatting context", "<div class=p><div class=c>x</div></div>",
         ".c{margin-top:24px} .p{overflow:hidden}", 0, 0},
        {"clearance puts the border edge at the float bottom",
         "<div class=f></div><div class=b>x</div>",
         ".f{float:left;width:10px;height:100px} .b{clear:both;margin-top:5px}", 1, 100},
        {"a margin reaching below the float needs no clearance",
         "<div class=f></div><div class=b>x</div>",
         ".f{float:left;width:10px;height:100px} .b{clear:both;margin-top:120px}", 1, 120},
        {"clear on a float has no effect", "<div class=f></div><div class=g></div>",
         ".f{float:left;width:10px;height:100px} .g{float:left;clear:left;width:10px;height:5px}",
         1, 0},
    };
    for (const Case& c : cases) {
        const Laid l = lay(c.html, c.css);
        const auto b = top(l);
        ASSERT_GT(b.size(), c.index) << c.name;
        EXPECT_FLOAT_EQ(b[c.index]->y, c.y) << c.name;
    }
    // The child of a padded parent sits 24 below the parent's content top.
    const Laid padded = lay("<div class=p><div class=c>x</div></div>",
                            ".c{margin-top:24px} .p{padding-top:1px}");
    // The parent stays at 0, and the child sits at 1 px of padding plus 24 = 25.
    EXPECT_EQ(boxes(*top(padded)[0])[0]->y, 25);
    // The last child's bottom margin adds nothing to its parent.
    const Laid last = lay("<div class=p><div class=c>x</div></div><div>y</div>",
                          ".c{margin-bottom:30px}");
    // The parent's height is only the child's 10 px line.
    EXPECT_EQ(top(last)[0]->height, 10);
}

// Adjoining margins collapse as one set (the largest positive plus the most
// negative), across empty boxes and down chains of first children; a first
// child that clears floats keeps its margins inside its parent, which stays
// put with the floats before the child.
TEST(BlockLayout, MarginSetsAndClearanceThroughParents) {
    // Every case starts with a 10 px block (A), so a text_y of 10 + n means n px of collapsed
    // margin below it. A float_y of −1 marks a case with no float to check.
    struct Case {
        const char* name;
        const char* html;
        const char* css;
        float text_y;   // the line of "x"
        float float_y;  // the float (class f), when there is one
    };
    const char* A = "<div class=a></div>";  // a 10 px block first
    const std::string base = ".a{height:10px} .f{float:left;width:10px;height:50px} ";
    // Set arithmetic by case. 40 + (−10) = 30. The chain gives 40 + (−20) = 20, since only the
    // most negative counts. With a margin of 60 above: 60 − 10 = 50. In the cleared case,
    // collapsing through would move the parent and its float down with the margin, so clearance is
    // set instead: the parent and float stay at 10 and the text lands at the float's bottom, 10 +
    // 50 = 60. With an outside float, 10 + 80 = 90 is already below its bottom of 60, but not
    // below 110.
    const Case cases[] = {
        {"an empty box's negative margin counts once", "<div class=e1></div><div class=e2></div>"
         "<div>x</div>", ".e1{margin:40px 0} .e2{margin:-10px 0}", 10 + 30, -1},
        {"a chain of first children", "<div class=p><div class=q><div class=c>x</div></div></div>",
         ".p{margin-top:-20px} .q{margin-top:40px} .c{margin-top:-10px}", 10 + 20, -1},
        {"an empty first child", "<div class=p><div class=e></div><div class=c>x</div></div>",
         ".e{margin:40px 0} .c{margin-top:-10px}", 10 + 30, -1},
        {"an empty first child and the margin above",
         "<div class=p><div class=e></div><div class=c>x</div></div>",
         ".a{margin-bottom:60px} .e{margin:40px 0} .c{margin-top:-10px}", 10 + 50, -1},
        {"a cleared first child leaves its parent and the float in place",
         "<div class=p><div class=f></div><div class=c>x</div></div>",
         ".c{clear:both;margin-top:80px}", 10 + 50, 10},
        {"clearing nothing, it collapses through", "<div class=p><div class=c>x</div></div>",
         ".c{clear:both;margin-top:80px}", 10 + 80, -1},
        {"an earlier float it would pass anyway", "<div class=f></div><div class=p><div class=c>x</div></div>",
         ".c{clear:both;margin-top:80px}", 10 + 80, 10},
        {"an earlier float reaching below its margin",
         "<div class=f></div><div class=p><div class=c>x</div></div>",
         ".f{height:100px} .c{clear:both;margin-top:80px}", 10 + 100, 10},
        {"clear on the other side", "<div class=p><div class=f></div><div class=c>x</div></div>",
         ".c{clear:right;margin-top:80px}", 10 + 80, 10 + 80},
    };
    for (const Case& c : cases) {
        const Laid l = lay(std::string(A) + c.html, base + c.css);
        const auto t = texts(l.root);
        ASSERT_EQ(t.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(t[0]->y, c.text_y) << c.name;
        if (c.float_y >= 0) {
            // Picks out the float by its size. It is the only box 10 wide and at least 50 tall,
            // since the leading block is 500 × 10.
            const Fragment* f = find(l.root, [](const Fragment& g) {
                return g.box() != nullptr && g.width == 10 && g.height >= 50;
            });
            ASSERT_NE(f, nullptr) << c.name;
            EXPECT_FLOAT_EQ(f->y, c.float_y) << c.name;
        }
    }
}

TEST(BlockLayout, SizesAndAlignment) {
    struct Case {
        const char* name;
        const char* html;
        const char* css;
        float x, width, height;
    };
    // Worked numbers. 500 − 2 × 7 = 486. Padding and border give 100 + 10 + 4 = 114 wide and 10 +
    // 10 + 4 = 24 tall. 50% of 500 = 250, and min-width 60% = 300. The calc width 250 − 400 is
    // negative, so it floors at 0 plus 8 of padding. Percentage and calc heights and percentage
    // min-heights leave the 10 px content height. Aspect ratio 2 gives 200 / 2 = 100.
    const Case cases[] = {
        {"auto width fills", "<div>x</div>", "div{margin:0 7px}", 7, 486, 10},
        {"negative margin widens", "<div>x</div>", "div{margin-left:-10px}", -10, 510, 10},
        {"padding and border add", "<div>x</div>", "div{width:100px;padding:5px;border:2px solid red}",
         0, 114, 24},
        {"border-box", "<div>x</div>", "div{width:100px;height:50px;padding:5px;box-sizing:border-box}",
         0, 100, 50},
        {"percentage width", "<div>x</div>", "div{width:50%}", 0, 250, 10},
        {"max-width wins", "<div>x</div>", "div{width:80%;min-width:300px;max-width:200px}", 0, 200, 10},
        {"min-width", "<div>x</div>", "div{width:100px;min-width:60%}", 0, 300, 10},
        {"negative calc width is 0", "<div>x</div>", "div{width:calc(50% - 400px);padding:0 4px}",
         0, 8, 10},
        {"height wins over content", "<div>x<br>y<br>z</div>", "div{height:15px}", 0, 500, 15},
        {"percentage height in flow keeps content", "<div>x</div>", "div{height:50%}", 0, 500, 10},
        {"min-height in pixels", "<div>x</div>", "div{min-height:30px}", 0, 500, 30},
        {"percentage min-height: no effect", "<div>x</div>", "div{min-height:50%}", 0, 500, 10},
        {"max-height", "<div>x<br>y</div>", "div{max-height:12px}", 0, 500, 12},
        {"calc height in flow keeps content", "<div>x</div>", "div{height:calc(10% - 90px)}", 0, 500,
         10},
        {"aspect ratio", "<div></div>", "div{width:200px;aspect-ratio:2}", 0, 200, 100},
    };
    // Each case must give exactly one top-level box, whose border box is compared.
    for (const Case& c : cases) {
        const Laid l = lay(c.html, c.css);
        const auto b = top(l);
        ASSERT_EQ(b.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(b[0]->x, c.x) << c.name;
        EXPECT_FLOAT_EQ(b[0]->width, c.width) << c.name;
        EXPECT_FLOAT_EQ(b[0]->height, c.height) << c.name;
    }
}

// CSS 2.1 §10.3.3: auto side margins take the room a narrow block leaves,
// each side counted on its own; without them the parent's text-align
// places it.
TEST(BlockLayout, AutoMarginsCountSideBySide) {
    // The parent .p fills the 500 px container, so the room left beside a box of width w is 500 −
    // w minus its fixed margins.
    struct Case {
        const char* name;
        const char* css;  // for .p, the parent, and .c, the box
        float x;
    };
    // Worked numbers. (500 − 300) / 2 = 100. 500 − 300 − 20 = 180. The shorthand's right side is
    // 0, so left = 500 − 240 = 260. margin-inline-start maps to the left side: 200. max-width 200
    // gives 500 − 200 = 300. A right margin of −50 gives 500 − 200 + 50 = 350. With text-align
    // right, the right margin of 20 sets the right edge at 480, so 480 − 300 = 180.
    const Case cases[] = {
        {"both auto centre", ".c{width:300px;margin:0 auto}", 100},
        {"both longhands auto", ".c{width:300px;margin-left:auto;margin-right:auto}", 100},
        {"left auto pushes right", ".c{width:300px;margin-left:auto;margin-right:20px}", 180},
        {"the shorthand's sides one by one", ".c{width:240px;margin:10px 0 0 auto}", 260},
        {"right auto alone stays left", ".c{width:300px;margin-left:30px;margin-right:auto}", 30},
        {"top and bottom auto only", ".c{width:300px;margin:auto 0}", 0},
        {"a longhand overrides a side", ".c{width:300px;margin:0 auto;margin-left:10px}", 10},
        {"a logical longhand", ".c{width:300px;margin-inline-start:auto}", 200},
        {"a max-width narrows an auto width", ".c{max-width:200px;margin-left:auto}", 300},
        {"a negative right margin", ".c{width:200px;margin-left:auto;margin-right:-50px}", 350},
        {"no room: auto counts as 0", ".c{width:600px;margin:0 auto}", 0},
        {"over-constrained: the right margin gives", ".c{width:300px;margin:0 100px 0 50px}",
         50},
        {"an auto margin wins over text-align", ".p{text-align:right} .c{width:300px;"
         "margin-right:auto}", 0},
        {"text-align right, margins included", ".p{text-align:right} .c{width:300px;"
         "margin:0 20px 0 10px}", 180},
        {"text-align center", ".p{text-align:center} .c{width:300px}", 100},
    };
    for (const Case& c : cases) {
        const Laid l = lay("<div class=p><div class=c>x</div></div>", c.css);
        // The box is the first child of the parent, which is the first top-level box.
        const Fragment& box = *boxes(*top(l)[0])[0];
        EXPECT_FLOAT_EQ(box.x, c.x) << c.name;
        ASSERT_EQ(texts(box).size(), 1u) << c.name;
        // The box's single text run starts at the box's own x, so the line moves with the box.
        EXPECT_FLOAT_EQ(texts(box)[0]->x, c.x) << c.name;
    }
    // Beside a float the box moves as a whole; its line starts at its own
    // left, clear of the float.
    const Laid beside = lay("<div class=f></div><div class=c>x</div>",
                            ".f{float:left;width:100px;height:30px}"
                            " .c{width:200px;margin-left:auto}");
    // The float takes 0–100, and the 200 px box goes to the far right at 500 − 200 = 300, which
    // keeps the float out of its line.
    const Fragment& box = *top(beside)[1];
    EXPECT_EQ(box.x, 300);
    EXPECT_EQ(texts(box)[0]->x, 300);
}

TEST(BlockLayout, Decorations) {
    struct Case {
        const char* css;
        float radius;
    };
    // The radius is clamped to half the shorter side: both 50% of 100 × 40 and 80px become 20,
    // while 6px stays 6.
    const Case cases[] = {{"border-radius:50%", 20}, {"border-radius:80px", 20}, {"border-radius:6px", 6}};
    for (const Case& c : cases) {
        const Laid l = lay("<div></div>", std::string("div{width:100px;height:40px;") + c.css + "}");
        ASSERT_NE(top(l)[0]->box(), nullptr);
        EXPECT_EQ(top(l)[0]->box()->border_radius, c.radius) << c.css;
    }
    const Laid bg = lay("<div>x</div>", "div{background-color:#102030;border-top:3px solid #ff0000}");
    const auto* box = top(bg)[0]->box();
    ASSERT_TRUE(box->background.has_value());
    EXPECT_EQ(*box->background, (layout::value::Rgba{0x10, 0x20, 0x30, 255}));
    // borders[0] holds the top border here.
    EXPECT_EQ(box->borders[0].width, 3);
    // A mask that does not resolve, or a gradient (neither can be drawn),
    // leaves the background colour painted.
    const Laid mask = lay("<div>x</div>", "div{background-color:red;mask-image:url(m.png)}");
    EXPECT_EQ(top(mask)[0]->box()->background, (layout::value::Rgba{255, 0, 0, 255}));
    // The gradient is recorded in effects, and the background colour is still filled in underneath
    // it.
    const Laid gradient = lay("<div>x</div>",
                              "div{background-color:#00ff00;background-image:linear-gradient(red, blue)}");
    ASSERT_NE(top(gradient)[0]->box()->effects, nullptr);
    EXPECT_TRUE(top(gradient)[0]->box()->effects->gradient.has_value());
    EXPECT_EQ(top(gradient)[0]->box()->background, (layout::value::Rgba{0, 255, 0, 255}));
}

TEST(BlockLayout, InlineContentLinksAndMarkers) {
    // A 500 px width keeps everything on one line.
    const Laid l = lay("<p>aa <a href=\"#s2\">bb</a> cc<t:anchor name=\"here\"></t:anchor></p>", "",
                       500);
    const Fragment& p = *top(l)[0];
    // Text runs of the line, then the link's piece of the line, then the marker.
    ASSERT_EQ(p.children.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(p.children[i].text(), nullptr);
        // The glyph y of 8 is the baseline within the 10 px line.
        EXPECT_EQ(p.children[i].text()->glyph_run()[0].y, 8);  // one baseline
        EXPECT_EQ(p.children[i].height, 10);
    }
    const Fragment& link = p.children[3];
    ASSERT_TRUE(link.xref.link.has_value());
    EXPECT_EQ(*link.xref.link, "s2");
    ASSERT_NE(link.box(), nullptr);
    EXPECT_FALSE(link.box()->background.has_value());
    // The link piece starts after "aa" (20) and a space (5), and spans "bb" (20).
    EXPECT_EQ(rect(link), (Rect{25, 0, 20, 10}));  // after "aa" and a space
    EXPECT_EQ(link.role, layout::fragment::Role::None);
    const Fragment& marker = p.children[4];
    ASSERT_NE(marker.marker(), nullptr);
    EXPECT_EQ(marker.xref.anchor, "here");
    EXPECT_EQ(marker.width, 0);
    // The anchor marker takes no width and sits at the paragraph's own origin.
    EXPECT_EQ(marker.x, p.x);
    EXPECT_EQ(marker.y, p.y);
    // "cc" follows the link and a space.
    EXPECT_EQ(p.children[2].text()->glyph_run()[0].x, 50);
}

TEST(BlockLayout, LinksWrapWithAPiecePerLine) {
    struct Case {
        const char* name;
        const char* html;
        float width;
        std::vector<Rect> pieces;
    };
    // Piece positions follow the 10/5 font. "x " puts the link at 15. At width 60, "x aa bb" is
    // exactly 60 and fits. At width 50, "x aa" ends at 35, so "bb" moves to the next line. In the
    // centred case, "x aa" is 35 wide in 100, so the line starts at 32.5 and the link at 32.5 + 15
    // = 47.5. A 20 px "b" makes the piece 10 + 5 + 20 = 35 wide and 20 tall.
    const Case cases[] = {
        {"one line", "<p>x <a href=#t>aa bb</a> y</p>", 500, {{15, 0, 45, 10}}},
        {"two lines", "<p>x <a href=#t>aa bb cc</a> y</p>", 60, {{15, 0, 45, 10}, {0, 10, 20, 10}}},
        {"three lines", "<p>x <a href=#t>aa bb cc dd</a> y</p>", 50,
         {{15, 0, 20, 10}, {0, 10, 45, 10}, {0, 20, 20, 10}}},
        {"a word longer than the line", "<p><a href=#t>aaaaaaaa</a></p>", 50, {{0, 0, 80, 10}}},
        {"centred", "<p style=text-align:center>x <a href=#t>aa</a></p>", 100, {{47.5, 0, 20, 10}}},
        // The box sits on the baseline: its bottom 2 below the text's descent.
        {"a box inside", "<p><a href=#t>a<span style=display:inline-block>bb</span>c</a></p>", 500,
         {{0, 0, 40, 12}}},
        {"a taller line", "<p><a href=#t>a <b style=font-size:20px>b</b></a></p>", 500,
         {{0, 0, 35, 20}}},
        {"two links side by side", "<p><a href=#t>aa</a><a href=#t>bb</a></p>", 500,
         {{0, 0, 20, 10}, {20, 0, 20, 10}}},
    };
    for (const Case& c : cases) {
        const Laid l = lay(c.html, "", c.width);
        std::vector<const Fragment*> found;
        // Every fragment carrying a link is gathered in tree order, one per line piece.
        collect(l.root, [](const Fragment& f) { return f.xref.link.has_value(); }, found);
        std::vector<Rect> pieces;
        for (const Fragment* f : found) pieces.push_back(rect(*f));
        // The rectangle lists are compared through their descriptions, so a failure prints both
        // lists readably.
        EXPECT_EQ(describe(pieces), describe(c.pieces)) << c.name;
    }
    // The link's text sits on the line's baseline, like the text around it.
    const Laid l = lay("<p>x <a href=#t>aa bb cc dd</a> y</p>", "", 50);
    // Every text run across all three lines has its glyphs at y 8.
    for (const Fragment* t : texts(l.root)) EXPECT_EQ(t->text()->glyph_run()[0].y, 8);
    EXPECT_EQ(line_tops(l.root), (std::vector<float>{0, 10, 20}));
}

TEST(BlockLayout, NoBreakSpacesKeepALine) {
    struct Case {
        const char* name;
        const char* html;
        layout::fragment::Role role;  // of the fragment measured
        float height;
    };
    using layout::fragment::Role;
    // No-break spaces, including U+202F, keep a 10 px line where plain spaces collapse to nothing.
    // Between blocks, "a", the nbsp line and "b" give 3 × 10 = 30.
    const Case cases[] = {
        {"blank paragraph", "<p>&nbsp;</p>", Role::Paragraph, 10},
        {"narrow no-break space", "<p>&#x202F;</p>", Role::Paragraph, 10},
        {"spaces alone collapse", "<p> \n </p>", Role::Paragraph, 0},
        {"between blocks", "<div><p>a</p> &nbsp; <p>b</p></div>", Role::Division, 30},
        {"empty cell", "<table><tr><td>&nbsp;</td><td>x</td></tr></table>", Role::DataCell, 10},
        {"cell of spaces", "<table><tr><td> </td></tr></table>", Role::DataCell, 0},
    };
    for (const Case& c : cases) {
        const Laid l = lay(c.html);
        // The first fragment of the given role in tree order is measured.
        const Fragment* f = find(l.root, [&](const Fragment& x) { return x.role == c.role; });
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(f->height, c.height) << c.name;
    }
}

TEST(BlockLayout, InlineBlockShrinkToFit) {
    struct Case {
        float container;
        float width;
    };
    // Natural width 105 + 20 padding; min-content 50 + 20.
    const Case cases[] = {{500, 125}, {100, 100}, {30, 70}};
    for (const Case& c : cases) {
        const Laid l = lay("<div><span>aaaaa aaaaa</span></div>",
                           "span{display:inline-block;padding:0 10px}", c.container);
        // The inline-block is picked by its fragment id.
        const Fragment* ib = find(l.root, [](const Fragment& f) { return f.id == 2; });
        ASSERT_NE(ib, nullptr);
        EXPECT_EQ(ib->width, c.width) << c.container;
    }
}

TEST(BlockLayout, IntrinsicWidths) {
    struct Case {
        const char* name;
        const char* html;
        float natural;
        float min_content;
    };
    // Natural width is the unbroken line; min-content is the widest piece that cannot break. "aa
    // bbb c" = 20 + 5 + 30 + 5 + 10 = 70 against "bbb" = 30. "See S2 below" = 30 + 5 + 20 + 5 + 50
    // = 110 against "below" = 50. The inline-block with margins counts as 7 + 20 + 7 = 34, plus
    // "a" = 44. For block children, widths are max(40, 45) and max(40, 20).
    const Case cases[] = {
        {"words", "<div>aa bbb c</div>", 70, 30},
        {"forced break", "<div>Name<br>Surname</div>", 70, 70},
        {"links and the spaces around them", "<div>See <a href=\"#s2\">S2</a> below</div>", 110, 50},
        {"atomic margins", "<div>a<span style=\"display:inline-block;margin:0 7px\">bb</span></div>",
         44, 34},
        {"nowrap is one piece", "<div style=\"white-space:nowrap\">aa bb</div>", 45, 45},
        {"padding counts", "<div style=\"padding:0 3px\">aa</div>", 26, 26},
        {"px width", "<div style=\"width:33px\">aaaaaa</div>", 33, 33},
        {"block children: the widest", "<div><p>aaaa</p><p>bb cc</p></div>", 45, 40},
    };
    for (const Case& c : cases) {
        const auto nodes = styled(c.html, "");
        // Measures straight from the box tree, without laying out, so the widths come from the
        // flex intrinsic functions alone.
        const layout::boxgen::LayoutBox root = layout::boxgen::build_tree(nodes);
        error::Diagnostics diagnostics;
        const layout::ImageCtx images;
        layout::block::BlockCtx ctx(root, registry(), images, diagnostics);
        const auto& div = std::get<layout::boxgen::BlockKind>(root.kind).boxes.at(0);
        EXPECT_EQ(layout::flex::natural_width(div, ctx), c.natural) << c.name;
        EXPECT_EQ(layout::flex::min_content_width(div, ctx), c.min_content) << c.name;
        // Asked again, the same width (it is worked out once per layout).
        EXPECT_EQ(layout::flex::natural_width(div, ctx), c.natural) << c.name;
    }
}

// A shrink-to-fit box does not wrap the text it was measured from.
TEST(BlockLayout, ShrinkToFitKeepsMeasuredLine) {
    struct Case {
        const char* html;
        float width;
    };
    // The float shrinks to the natural width measured earlier: 110, and 15 + 20 + 15 = 50. Laying
    // out in that width must not wrap the text onto a second line.
    const Case cases[] = {
        {"<div class=f>See <a href=\"#s2\">S2</a> below</div>", 110},
        {"<div class=f>a <span style=\"display:inline-block\">bb</span> c</div>", 50},
    };
    for (const Case& c : cases) {
        const Laid l = lay(c.html, ".f{float:left}");
        const Fragment& f = *top(l)[0];
        EXPECT_EQ(f.width, c.width) << c.html;
        for (const Fragment& child : f.children) {
            if (child.text() != nullptr) {
                EXPECT_EQ(child.y, f.y) << c.html;
            }
        }
        EXPECT_EQ(line_tops(f), std::vector<float>{f.y}) << c.html;
    }
    // A forced break gives two lines, so the float is 70 wide (Surname) and 2 × 10 tall.
    const Laid names = lay("<div class=f>Name<br>Surname</div>", ".f{float:left}");
    EXPECT_EQ(top(names)[0]->width, 70);
    EXPECT_EQ(top(names)[0]->height, 20);
}

// The deepest nesting markup parsing lets through lays out without trouble.
TEST(BlockLayout, DeepNesting) {
    std::string html;
    // Each of the 120 levels adds 1 px of left padding, so the innermost text sits at x = 120.
    for (int i = 0; i < 120; ++i) {
        html += "<div style=\"padding-left:1px\"><span style=\"display:inline-block\">";
    }
    html += "x";
    for (int i = 0; i < 120; ++i) html += "</span></div>";
    const Laid l = lay(html, "", 100);
    const auto t = texts(l.root);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]->x, 120);
}

namespace {

// Serves the 5 × 4 JPEG fixture under the name "j"; everything else is missing.
class FixtureImages final : public image::ImageResolver {
public:
    FixtureImages() : bytes_(read_file(std::string(VELLUM_TEST_DATA) + "/images/rgb_5x4.jpg")) {}
    // Each resolve call returns its own copy of the fixture bytes.
    std::optional<image::Bytes> resolve(std::string_view src) const override {
        if (src != "j") return std::nullopt;
        return image::Bytes(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

Laid lay_images(const std::string& html, const std::string& css, std::optional<float> cap = {}) {
    // One resolver serves every call. The ImageCtx holds a pointer to it, so it must outlive the
    // layout.
    static const FixtureImages images;
    Laid out;
    const layout::ImageCtx ctx{cap, &images};
    out.root =
        layout::layout_with_images(styled(html, css), registry(), ctx, out.diagnostics, 500, 0);
    return out;
}

}  // namespace

TEST(BlockLayout, ReplacedImagesAndImageDecorations) {
    struct Case {
        const char* name;
        const char* html;
        std::optional<float> cap;
        float w, h;
    };
    // The fixture is 5 × 4, so a set width keeps height = width × 4/5: 50 → 40, 250 → 200, and
    // fitted 500 → 400. With a cap of 100, the height is limited to 0.6 × 100 = 60 and the width
    // follows as 75. An unresolved source lays out as an ordinary block, full width with its 7 px
    // height.
    const Case cases[] = {
        {"intrinsic size", "<img src=\"j\">", {}, 5, 4},
        {"width keeps the ratio", "<img src=\"j\" style=\"width:50px\">", {}, 50, 40},
        {"percentage width", "<img src=\"j\" style=\"width:50%\">", {}, 250, 200},
        {"wider than the line: fitted", "<img src=\"j\" style=\"width:1000px\">", {}, 500, 400},
        {"capped at 0.6 of the page body", "<img src=\"j\" style=\"width:500px\">", 100, 75, 60},
        {"not resolved: an ordinary box", "<img src=\"missing\" style=\"height:7px\">", {}, 500, 7},
    };
    for (const Case& c : cases) {
        const Laid l = lay_images(c.html, "", c.cap);
        const auto& kids = l.root.children;
        ASSERT_EQ(kids.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(kids[0].width, c.w) << c.name;
        EXPECT_FLOAT_EQ(kids[0].height, c.h) << c.name;
        // Only the unresolved case is 500 × 7, so every other case must carry an image fragment.
        if (c.w != 500 || c.h != 7) {
            ASSERT_NE(kids[0].image(), nullptr) << c.name;
            EXPECT_EQ(kids[0].image()->src, "j");
            EXPECT_EQ(kids[0].image()->intrinsic_width, 5u);
        }
    }
    // A float around an image takes the image's probed width.
    const Laid fl = lay_images("<div class=f><img src=\"j\"></div>", ".f{float:left}");
    // The float shrinks to the image's probed intrinsic width of 5.
    EXPECT_EQ(fl.root.children.at(0).width, 5);
    // Background image first, then the mask, then the content; no background
    // colour with a mask.
    const Laid deco = lay_images("<div>x</div>",
                                 "div{background:red url(j);mask-image:url(j);padding:2px}");
    const Fragment& div = deco.root.children.at(0);
    ASSERT_GE(div.children.size(), 3u);
    ASSERT_NE(div.children[0].image(), nullptr);
    EXPECT_FALSE(div.children[0].image()->is_mask);
    ASSERT_NE(div.children[1].image(), nullptr);
    EXPECT_TRUE(div.children[1].image()->is_mask);
    EXPECT_EQ(div.children[1].image()->mask_color, (layout::value::Rgba{255, 0, 0, 255}));
    // The mask covers the content box, inside the 2 px padding: 500 − 4 = 496 wide and one 10 px
    // line tall.
    EXPECT_EQ(rect_of(div.children[1]), (std::array<float, 4>{2, 2, 496, 10}));
    // The background colour is not painted when a mask is present; it becomes the mask's colour
    // instead.
    EXPECT_FALSE(div.box()->background.has_value());
}

namespace {

// Walks the whole fragment tree, rejecting any non-finite position or size, any negative size, and
// any non-finite glyph position in text runs.
bool all_finite(const Fragment& f) {
    if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.width) ||
        !std::isfinite(f.height) || f.width < 0 || f.height < 0) {
        return false;
    }
    if (const auto* t = f.text()) {
        for (const auto& g : t->glyph_run()) {
            if (!std::isfinite(g.x) || !std::isfinite(g.y)) return false;
        }
    }
    for (const Fragment& c : f.children) {
        if (!all_finite(c)) return false;
    }
    return true;
}

}  // namespace

// Extreme lengths never put a non-finite or negative size into the tree.
TEST(BlockLayout, ExtremeValuesStayFinite) {
    // Values of 3e38 lie near the largest float, so adding or scaling them overflows to infinity
    // unless layout guards against it. Each case is laid out next to a float, with text, an inline
    // span and a line break, so float placement and line breaking both see the values.
    const char* cases[] = {
        "div{width:3e38px;padding:3e38px}",
        "div{margin:-3e38px 3e38px}",
        "div{font-size:3e38px}",
        "div{letter-spacing:-3e38px}",
        "div{line-height:3e38}",
        "div{height:-5px;min-height:-9px;max-height:-1px}",
        "div{width:calc(100% - 3e38px)}",
        "div{position:absolute;left:3e38px;top:-3e38px;right:3e38px;bottom:3e38px}",
        "div{position:relative;left:3e38px;top:3e38px}",
        "div{float:right;width:3e38px;margin-right:-3e38px}",
        "div{aspect-ratio:0.00000001;width:3e38px}",
        "div{border-radius:-50%;border:65535px solid red}",
        "span{display:inline-block;width:3e38px;vertical-align:super;font-size:3e38px}",
    };
    for (const char* css : cases) {
        const Laid l = lay("<div class=f></div><div>aa <span>bb</span> cc<br>dd</div><div>x</div>",
                           std::string(css) + " .f{float:left;width:10px;height:10px}");
        EXPECT_TRUE(all_finite(l.root)) << css;
    }
}
