// Grid containers: track lists, lines and areas read from CSS, and whole
// layouts with fixed-size boxes or the test font (10 px text: characters 10
// wide, lines 10 high).
#include <gtest/gtest.h>

#include "layout/flex/flex.hpp"
#include "layout/grid.hpp"
#include "layout_test_util.hpp"

using namespace vellum;
using namespace vellum::layout_test;
using layout::solver::GridLine;
using layout::solver::GridPlacement;
using layout::solver::Track;
using layout::solver::TrackMax;
using layout::solver::TrackMin;

namespace {

// px builds a fixed track: its minimum and maximum are the same length.
Track px(float v) { return {{TrackMin::Kind::Length, v}, {TrackMax::Kind::Length, v}}; }
// fr builds a flexible track with an auto minimum and a flex maximum. This is the shape
// grid_tracks gives for a plain "1fr".
Track fr(float v) { return {{TrackMin::Kind::Auto, 0}, {TrackMax::Kind::Fr, v}}; }
// pct takes a fraction, not a whole percentage: the "25%" case below expects pct(0.25f), and "10%"
// in minmax is stored as 0.1.
Track pct(float v) { return {{TrackMin::Kind::Percent, v}, {TrackMax::Kind::Percent, v}}; }
// AUTO is what the cases below expect for every keyword or form that grid_tracks does not size
// here: auto, auto-fill repeats, a negative repeat count, fit-content and a one-argument minmax.
const Track AUTO = Track::auto_();

// box points into laid.root, so a Gridded must outlive any use of box. items copies each child's
// rectangle.
struct Gridded {
    Laid laid;
    const Fragment* box = nullptr;
    std::vector<Rect> items;
};

// Lays the markup out at the given width and takes the first top-level box as the grid container.
// Each of its child boxes is recorded as a rectangle, in document order. If no top-level box
// exists, the expectation fails and the result comes back with box null and no items.
Gridded grid(const std::string& html, const std::string& css, float width = 400) {
    Gridded g;
    g.laid = lay(html, css, width);
    const std::vector<const Fragment*> top = boxes(g.laid.root);
    EXPECT_FALSE(top.empty());
    if (top.empty()) return g;
    g.box = top[0];
    for (const Fragment* c : boxes(*g.box)) g.items.push_back({c->x, c->y, c->width, c->height});
    return g;
}

// Builds a grid div with n empty children classed i0, i1, and so on, so CSS can reach each child
// by index. For example, items(2) gives <div class=g><div class=i0></div><div
// class=i1></div></div>.
std::string items(int n) {
    std::string s = "<div class=g>";
    for (int i = 0; i < n; ++i) s += "<div class=i" + std::to_string(i) + "></div>";
    return s + "</div>";
}

// Cascades one div of class g against a single .g rule holding the declarations, and returns that
// element's computed style. nodes.at and std::get throw if the first node is missing or is not an
// element.
style::cascade::ComputedStyle computed(const std::string& css) {
    const auto nodes = styled("<div class=g></div>", ".g{" + css + "}");
    return *std::get<style::cascade::StyledElement>(nodes.at(0).v).style;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading CSS

TEST(GridRecords, TrackLists) {
    // An empty tracks vector stands both for an empty list and for one that is invalid as a whole.
    struct Case {
        const char* text;
        std::vector<Track> tracks;
    };
    const Track minmax_a{{TrackMin::Kind::Length, 100}, {TrackMax::Kind::Fr, 1}};
    const Track minmax_b{{TrackMin::Kind::Percent, 0.1f}, {TrackMax::Kind::Percent, 0.5f}};
    // In minmax(2fr, 20px) the flexible minimum is read as auto, while 20px stays the maximum.
    const Track minmax_c{{TrackMin::Kind::Auto, 0}, {TrackMax::Kind::Length, 20}};
    const Track minc{{TrackMin::Kind::MinContent, 0}, {TrackMax::Kind::MinContent, 0}};
    const Track maxc{{TrackMin::Kind::MaxContent, 0}, {TrackMax::Kind::MaxContent, 0}};
    // In these cases 2em reads as 32 px, so an em counts as 16 px here, which matches column-gap:
    // 1em giving 16 below. A repeat count may carry a leading plus sign, a count of 0 adds no
    // tracks, and line names inside a repeat are dropped like any other.
    const Case cases[] = {
        {"100px 1fr 25%", {px(100), fr(1), pct(0.25f)}},
        {"repeat(3, 1fr 2fr)", {fr(1), fr(2), fr(1), fr(2), fr(1), fr(2)}},
        {"repeat(+2,10px) auto", {px(10), px(10), AUTO}},
        {"repeat(auto-fill, 100px)", {AUTO}},
        {"repeat(-1, 100px)", {AUTO}},
        {"repeat(0, 1fr)", {}},
        {"minmax(100px, 1fr) minmax(10%,50%) minmax(2fr, 20px)", {minmax_a, minmax_b, minmax_c}},
        {"min-content max-content fit-content(10px) minmax(1px)", {minc, maxc, AUTO, AUTO}},
        {"2em", {px(32)}},
        {"none", {}},
        {"  ", {}},
        // Line names name nothing here and are skipped.
        {"[a] 100px [b] 200px [c]", {px(100), px(200)}},
        {"[a b]1fr[c] repeat(2, [x] 10px)", {fr(1), px(10), px(10)}},
        {"[start", {}},
        // A negative size or flex factor makes the whole list invalid.
        {"-1fr 100px", {}},
        {"100px -20px", {}},
        {"minmax(-5px, 1fr) 10px", {}},
        {"repeat(2, 1fr -10%)", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layout::flex::grid_tracks(c.text), c.tracks) << c.text;
    }
    // An absent value gives no tracks, the same as none.
    EXPECT_TRUE(layout::flex::grid_tracks(std::nullopt).empty());
    // Huge counts stop at the track bound without doing the work.
    EXPECT_EQ(layout::flex::grid_tracks("repeat(99999999999999999999999, 1fr 2fr) 5px").size(),
              layout::solver::MAX_TRACKS);
    // With an empty list, fill_tracks yields n auto tracks. A non-empty list is returned unchanged
    // rather than padded out to n.
    EXPECT_EQ(layout::flex::fill_tracks({}, 3), (std::vector<Track>{AUTO, AUTO, AUTO}));
    EXPECT_EQ(layout::flex::fill_tracks({px(1)}, 3), (std::vector<Track>{px(1)}));
}

// The boolean argument is true for the column axis. The rows of grid-template come from the sizes
// after its area strings, here 40px.
TEST(GridRecords, AxisTracksFromShorthands) {
    using layout::flex::axis_tracks;
    const auto t = computed("grid-template: \"a a\" 40px / 1fr 2fr");
    EXPECT_EQ(axis_tracks(t, "grid-template-rows", false), (std::vector<Track>{px(40)}));
    EXPECT_EQ(axis_tracks(t, "grid-template-columns", true), (std::vector<Track>{fr(1), fr(2)}));
    const auto g = computed("grid: 100px / auto");
    EXPECT_EQ(axis_tracks(g, "grid-template-rows", false), (std::vector<Track>{px(100)}));
    EXPECT_EQ(axis_tracks(g, "grid-template-columns", true), (std::vector<Track>{AUTO}));
    // A longhand written after the shorthand wins for its own axis.
    const auto longhand = computed("grid: 100px / auto; grid-template-columns: 5px");
    EXPECT_EQ(axis_tracks(longhand, "grid-template-columns", true), (std::vector<Track>{px(5)}));
    // The grid shorthand with no slash gives no row tracks to axis_tracks.
    EXPECT_TRUE(axis_tracks(computed("grid: 100px"), "grid-template-rows", false).empty());
}

// The first two cases trace as follows: "span 2" gives a span start with an auto end, and "2 / -1"
// keeps a negative end line as written.
TEST(GridRecords, LinesAreasAndGaps) {
    using layout::flex::grid_line;
    const GridPlacement A = GridPlacement::auto_();
    EXPECT_EQ(grid_line("span 2"), (GridLine{GridPlacement::span(2), A}));
    EXPECT_EQ(grid_line("2 / -1"), (GridLine{GridPlacement::line(2), GridPlacement::line(-1)}));
    EXPECT_EQ(grid_line(" +3 / span 65535"),
              (GridLine{GridPlacement::line(3), GridPlacement::span(65535)}));
    // Values beyond the ones kept above (3 and span 65535) turn into auto on both sides, not into
    // an error.
    EXPECT_EQ(grid_line("40000 / span 70000"), (GridLine{A, A}));
    EXPECT_EQ(grid_line("a / 0"), (GridLine{A, GridPlacement::line(0)}));
    EXPECT_EQ(grid_line("AUTO"), std::nullopt);
    EXPECT_EQ(grid_line(""), std::nullopt);
    EXPECT_EQ(grid_line(std::nullopt), std::nullopt);

    // Each entry is {first row, last row, first column, last column}, zero-based and inclusive. So
    // "a" covers rows 0–1 and columns 0–1, and "b" covers rows 0–1 of column 2. Single and double
    // quotes both delimit a row.
    const layout::grid::AreaMap areas = layout::grid::areas("\"a a b\" 'a a b'");
    EXPECT_EQ(areas.at("a"), (std::array<std::int32_t, 4>{0, 1, 0, 1}));
    EXPECT_EQ(areas.at("b"), (std::array<std::int32_t, 4>{0, 1, 2, 2}));
    // The cells of "a" do not form a rectangle, yet its entry spans their bounding rows and
    // columns. The unclosed third string adds no entry for "b", so the map holds one area.
    const layout::grid::AreaMap split = layout::grid::areas("\"a .\" \". a\" \"b");
    EXPECT_EQ(split.size(), 1u);
    EXPECT_EQ(split.at("a"), (std::array<std::int32_t, 4>{0, 1, 0, 1}));

    using layout::flex::gap_axis;
    EXPECT_EQ(gap_axis(computed("gap: 10px 20px"), "column-gap"), 0);
    EXPECT_EQ(gap_axis(computed("gap: 12px"), "row-gap"), 12);
    // A column-gap that is not a valid length gives 0, even though the earlier gap set 12px.
    EXPECT_EQ(gap_axis(computed("gap: 12px; column-gap: wide"), "column-gap"), 0);
    // 1em is 16 px here, as with the 2em track above.
    EXPECT_EQ(gap_axis(computed("column-gap: 1em"), "column-gap"), 16);
}

// ---------------------------------------------------------------------------
// Layout

TEST(GridLayout, TrackSizing) {
    struct Case {
        const char* name;
        int n;
        const char* css;
        std::vector<Rect> items;
        float height;
    };
    const std::string base = ".g{display:grid} .g>div{height:20px} ";
    // Worked cases. For "px and fr", 400 − 100 leaves 300, split 1:2 into 100 and 200. For "gaps",
    // the later column-gap and row-gap win, so each column is (400 − 10) / 2 = 195 and the height
    // is 20 + 5 + 20 = 45. For "justify-content center", 400 − 100 leaves 300, and half of that
    // puts the first column at 150. For "fr rows", 100 px splits 1:3 into 25 and 75. For
    // "content-box items", width 100 plus padding-right 20 gives 120, and height 20 plus
    // padding-bottom 5 gives 25.
    const Case cases[] = {
        {"px and fr", 3, ".g{grid-template-columns:100px 1fr 2fr}",
         {{0, 0, 100, 20}, {100, 0, 100, 20}, {200, 0, 200, 20}}, 20},
        {"percentages", 2, ".g{grid-template-columns:25% 75%}", {{0, 0, 100, 20}, {100, 0, 300, 20}}, 20},
        {"gaps", 4, ".g{grid-template-columns:1fr 1fr; gap:10px 20px; column-gap:10px; row-gap:5px}",
         {{0, 0, 195, 20}, {205, 0, 195, 20}, {0, 25, 195, 20}, {205, 25, 195, 20}}, 45},
        {"repeat with implicit rows", 5, ".g{grid-template-columns:repeat(2, 50px)}",
         {{0, 0, 50, 20}, {50, 0, 50, 20}, {0, 20, 50, 20}, {50, 20, 50, 20}, {0, 40, 50, 20}}, 60},
        {"no template: one auto column", 2, "",
         {{0, 0, 400, 20}, {0, 20, 400, 20}}, 40},
        {"row tracks", 2, ".g{grid-template-rows:30px 50px} .g>div{height:auto}",
         {{0, 0, 400, 30}, {0, 30, 400, 50}}, 80},
        {"auto columns share free space", 2, ".g{grid-template-columns:auto auto}",
         {{0, 0, 200, 20}, {200, 0, 200, 20}}, 20},
        {"justify-content center", 2, ".g{grid-template-columns:50px 50px; justify-content:center}",
         {{150, 0, 50, 20}, {200, 0, 50, 20}}, 20},
        {"justify-content space-between", 2,
         ".g{grid-template-columns:50px 50px; justify-content:space-between}",
         {{0, 0, 50, 20}, {350, 0, 50, 20}}, 20},
        {"fr rows fill a fixed height", 2, ".g{height:100px; grid-template-rows:1fr 3fr} .g>div{height:auto}",
         {{0, 0, 400, 25}, {0, 25, 400, 75}}, 100},
        {"halves of an odd width", 2, ".g{grid-template-columns:repeat(2, 1fr)}",
         {{0, 0, 99.5f, 20}, {99.5f, 0, 99.5f, 20}}, 20},
        {"line names are skipped", 2, ".g{grid-template-columns:[a] 100px [b] 200px [c]}",
         {{0, 0, 100, 20}, {100, 0, 200, 20}}, 20},
        {"a negative fr: the list is ignored", 2, ".g{grid-template-columns:-1fr 100px}",
         {{0, 0, 400, 20}, {0, 20, 400, 20}}, 40},
        {"content-box items add their insets", 2,
         ".g{grid-template-columns:auto auto; justify-content:start}"
         " .g>div{width:100px; padding:0 20px 5px 0}",
         {{0, 0, 120, 25}, {120, 0, 120, 25}}, 25},
    };
    for (const Case& c : cases) {
        // Only the odd-width case is laid at 199 px, so each fr column gets 199 / 2 = 99.5.
        const Gridded g = grid(items(c.n), base + c.css, c.name == std::string("halves of an odd width") ? 199 : 400);
        EXPECT_EQ(g.items, c.items) << c.name << ": " << describe(g.items);
        ASSERT_NE(g.box, nullptr);
        EXPECT_EQ(g.box->height, c.height) << c.name;
    }
}

TEST(GridLayout, ContentSizedTracks) {
    // Auto tracks grow to their content, fr tracks take what is left, and a
    // row is as tall as its tallest item.
    const Gridded g = grid("<div class=g><div>aaaa</div><div>b</div><div>cc cc cc</div></div>",
                           ".g{display:grid; grid-template-columns:auto 1fr 50px}", 300);
    // "aaaa" is 40 wide, so the auto column is 40. The 1fr column takes what remains: 300 − 40 −
    // 50 = 210.
    EXPECT_EQ(g.items, (std::vector<Rect>{{0, 0, 40, 20}, {40, 0, 210, 20}, {250, 0, 50, 20}}))
        << describe(g.items);
    const Gridded m = grid("<div class=g><div>aaa bbbbbbbbbb c</div><div>b</div></div>",
                           ".g{display:grid; grid-template-columns:min-content max-content}", 300);
    ASSERT_EQ(m.items.size(), 2u);
    // The min-content column is the width of "bbbbbbbbbb", 10 characters × 10 = 100. The text
    // breaks into three 10 px lines, so the item is 30 high. The max-content item then starts at x
    // = 100.
    EXPECT_EQ(m.items[0], (Rect{0, 0, 100, 30}));  // the longest word; three lines
    EXPECT_EQ(m.items[1].x, 100);

    // An auto track takes the free space only up to what the flexible
    // track's content needs: its longest word (60) stays inside the grid.
    const Gridded a = grid("<div class=g><div>aaaa bbbb cccc dddd eeee ffff gggg hhhh</div>"
                           "<div>xxxxxx yyy zz</div></div>",
                           ".g{display:grid; grid-template-columns:auto 1fr}", 300);
    ASSERT_EQ(a.items.size(), 2u);
    EXPECT_EQ(a.items[0].x, 0);
    // The second item's longest word "xxxxxx" is 60 wide, so the auto column stops at 300 − 60 =
    // 240.
    EXPECT_EQ(a.items[0].w, 240);
    EXPECT_EQ(a.items[1].x, 240);
    EXPECT_EQ(a.items[1].w, 60);
}

TEST(GridLayout, PlacementAndAutoPlacement) {
    struct Case {
        const char* name;
        int n;
        const char* css;
        std::vector<Rect> items;
    };
    const std::string base =
        ".g{display:grid; grid-template-columns:repeat(3, 100px)} "
        ".g>div{height:20px} ";
    const Case cases[] = {
        {"explicit lines", 2, ".i0{grid-column:2 / 4; grid-row:2} .i1{grid-column:1}",
         {{100, 20, 200, 20}, {0, 0, 100, 20}}},
        {"auto items skip occupied cells", 3, ".i0{grid-column:1 / 3; grid-row:1}",
         {{0, 0, 200, 20}, {200, 0, 100, 20}, {0, 20, 100, 20}}},
        {"spans wrap to the next row", 3, ".i1{grid-column:span 3}",
         {{0, 0, 100, 20}, {0, 20, 300, 20}, {0, 40, 100, 20}}},
        {"negative lines count from the end", 1, ".i0{grid-column:-2 / -1}",
         {{200, 0, 100, 20}}},
        {"a row-locked item takes the first free column", 3,
         ".i0{grid-row:2} .i1{grid-row:2} .i2{grid-column:3; grid-row:2}",
         {{0, 0, 100, 20}, {100, 0, 100, 20}, {200, 0, 100, 20}}},  // row 1 is empty
        {"a column-locked item moves the cursor down", 3, ".i1{grid-column:1}",
         {{0, 0, 100, 20}, {0, 20, 100, 20}, {100, 20, 100, 20}}},
        {"lines past the grid add implicit tracks", 1, ".i0{grid-column:5}",
         {{350, 0, 50, 20}}},  // the two implicit auto columns share the free space
        {"a row span shares what the rows lack equally", 4, ".g>.i0{grid-row:span 2; height:50px}",
         {{0, 0, 100, 50}, {100, 0, 100, 20}, {200, 0, 100, 20}, {100, 25, 100, 20}}},
        {"a width is kept, not stretched", 1, ".i0{width:40px}", {{0, 0, 40, 20}}},
        {"justify-self and align-self", 2,
         ".g{grid-template-rows:50px} .i0{justify-self:center; width:40px} .i1{align-self:end; justify-self:end}",
         {{30, 0, 40, 20}, {200, 30, 0, 20}}},
    };
    for (const Case& c : cases) {
        const Gridded g = grid(items(c.n), base + c.css);
        EXPECT_EQ(g.items, c.items) << c.name << ": " << describe(g.items);
    }
}

TEST(GridLayout, TemplateAreas) {
    // The spaces around b in grid-area are read the same as b alone. c names an area the template
    // lacks, so only its grid-column:3 places it.
    const Gridded g = grid(
        "<div class=g><div class=a></div><div class=b></div><div class=c></div></div>",
        ".g{display:grid; grid-template-areas:\"a a b\" \"a a b\"; grid-template-columns:50px 50px 100px} "
        ".a{grid-area:a} .b{grid-area: b ; height:30px} .c{grid-area:zz; grid-column:3}",
        400);
    // a spans rows 1-2 and columns 1-2; the auto rows take b's 30 px (b
    // spans both rows, each row 15) and c lands in an implicit third row.
    EXPECT_EQ(g.items, (std::vector<Rect>{{0, 0, 100, 30}, {100, 0, 100, 30}, {100, 30, 100, 0}}))
        << describe(g.items);
}

TEST(GridLayout, EmptyAndHugeInputsStayBounded) {
    const Gridded empty = grid("<div class=g></div>", ".g{display:grid; grid-template-columns:1fr}");
    // A grid with no items is 0 high.
    EXPECT_EQ(empty.box->height, 0);

    // The repeat counts and line numbers here exceed the track bound checked in TrackLists. The
    // test asks only that all three rectangles come out finite, not for any particular placement.
    const Gridded g = grid(
        items(3),
        ".g{display:grid; grid-template-columns:repeat(1000000000, 1px); grid-template-rows:repeat(100000, 1px)} "
        ".i0{grid-column:32000 / span 65535; grid-row:-32000} .i1{grid-row:span 65535} .i2{grid-column:-32768}");
    ASSERT_EQ(g.items.size(), 3u);
    for (const Rect& r : g.items) {
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h));
    }
}

TEST(GridLayout, AbsoluteItemsInTheirArea) {
    // An absolutely positioned item is placed in the area between its lines;
    // without lines, against the container. It takes no cell.
    const Gridded g = grid(
        "<div class=g><div class=p></div><div class=q></div><div class=r></div><div class=s></div></div>",
        ".g{display:grid;position:relative;grid-template-columns:repeat(3, 100px);"
        "grid-template-rows:20px 20px} .s{height:20px} "
        ".p{position:absolute;grid-column:2 / 4;grid-row:2;left:5px;top:0;width:10px;height:10px} "
        ".q{position:absolute;right:0;bottom:0;width:10px;height:10px;grid-column:2} "
        ".r{position:absolute;left:0;top:0;width:8px;height:8px}");
    // q's end line is auto: the container's right edge (it is 400 wide).
    EXPECT_EQ(g.items, (std::vector<Rect>{{105, 20, 10, 10},
                                          {390, 30, 10, 10},
                                          {0, 0, 8, 8},
                                          {0, 0, 100, 20}}))
        << describe(g.items);
}
