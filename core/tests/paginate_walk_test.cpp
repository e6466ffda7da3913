#include <gtest/gtest.h>

#include <map>
#include <set>
#include <optional>

#include "paginate/footnotes.hpp"
#include "paginate/walk.hpp"

using namespace vellum;
using layout::fragment::Fragment;
using layout::fragment::FragmentFields;
using layout::fragment::RowGroup;
using layout::value::BreakRule;

namespace {

Fragment box(float y, float h, std::vector<Fragment> children = {}) {
    FragmentFields f;
    f.content = layout::fragment::BoxContent{};
    f.y = y;
    f.height = h;
    Fragment out(std::move(f));
    out.children = std::move(children);
    return out;
}

Fragment run(float y, float h, float x = 0) {
    FragmentFields f;
    f.content = layout::fragment::TextContent{};
    f.x = x;
    f.y = y;
    f.height = h;
    return Fragment(std::move(f));
}

Fragment marker(float y, node::TKind kind = node::TKind::Footnote) {
    FragmentFields f;
    f.content = layout::fragment::MarkerContent{kind};
    f.y = y;
    return Fragment(std::move(f));
}

// A paragraph of `n` lines of 10 px starting at y.
Fragment paragraph(float y, int n, std::uint8_t orphans = 2, std::uint8_t widows = 2) {
    std::vector<Fragment> lines;
    for (int i = 0; i < n; ++i) lines.push_back(run(y + 10.0f * i, 10));
    Fragment p = box(y, 10.0f * n, std::move(lines));
    p.orphans = orphans;
    p.widows = widows;
    return p;
}

// A paragraph of `n` lines of `line` px at (x, y).
Fragment text_column(float x, float y, int n, float line) {
    std::vector<Fragment> lines;
    for (int i = 0; i < n; ++i) lines.push_back(run(y + line * i, line, x));
    Fragment p = box(y, line * n, std::move(lines));
    p.x = x;
    return p;
}

Fragment forced_before(Fragment f) {
    f.break_before = BreakRule::Page;
    return f;
}

Fragment forced_after(Fragment f) {
    f.break_after = BreakRule::Page;
    return f;
}

// An absolutely or fixed positioned box.
Fragment out_of_flow(float y, float h) {
    Fragment f = box(y, h);
    f.out_of_flow = true;
    return f;
}

// An out-of-flow box placed by its offsets against the first page's body.
Fragment pinned(float y, float h) {
    Fragment f = out_of_flow(y, h);
    f.pinned = true;
    return f;
}

Fragment header_row(float y, float h, std::vector<Fragment> children = {}) {
    Fragment f = box(y, h, std::move(children));
    f.row_group = RowGroup::Header;
    return f;
}

// The placements of each page that place a fragment (the marks of the
// slices boxes cut over pages show left out).
std::vector<paginate::walk::PagePlacements> placed_only(
    const std::vector<paginate::walk::PagePlacements>& pages) {
    std::vector<paginate::walk::PagePlacements> out;
    for (const auto& page : pages) {
        auto& kept = out.emplace_back();
        for (const auto& p : page) {
            if (p.places()) kept.push_back(p);
        }
    }
    return out;
}

// A walk with the fragments it placed (placements point into `blocks`;
// moving the record keeps the vector's elements where they are): `pages`
// without the marks of slices, `marked` with them.
struct Walk {
    std::vector<Fragment> blocks;
    std::vector<paginate::walk::PagePlacements> pages;
    std::vector<paginate::walk::PagePlacements> marked;
    error::Diagnostics diagnostics;
};

// Whether some placement lies inside another one (the same fragment placed
// again, as a repeated header row, is fine): moving placed subtrees into
// pages relies on that never happening.
bool nested_placements(const Walk& w) {
    std::set<const Fragment*> inside;
    for (const auto& page : w.pages) {
        for (const auto& p : page) {
            layout::fragment::for_each_in_order(*p.fragment, [&](const Fragment& d) {
                if (&d != p.fragment) inside.insert(&d);
            });
        }
    }
    for (const auto& page : w.pages) {
        for (const auto& p : page) {
            if (inside.count(p.fragment) != 0) return true;
        }
    }
    return false;
}

Walk run_walk(std::vector<Fragment> blocks, float body_height, std::vector<float> reserve = {}) {
    Walk w;
    w.blocks = std::move(blocks);
    w.marked = paginate::footnotes::walk_pass(w.blocks, reserve, w.diagnostics, body_height);
    w.pages = placed_only(w.marked);
    EXPECT_FALSE(nested_placements(w));
    return w;
}

// Tops of the placements of each page, in placement order (walker coordinates).
std::vector<std::vector<float>> tops(const Walk& w) {
    std::vector<std::vector<float>> out;
    for (const auto& page : w.pages) {
        out.emplace_back();
        for (const auto& p : page) out.back().push_back(p.fragment->y + p.dy);
    }
    return out;
}

std::vector<std::size_t> counts(const Walk& w) {
    std::vector<std::size_t> out;
    for (const auto& page : w.pages) out.push_back(page.size());
    return out;
}

using Tops = std::vector<std::vector<float>>;

}  // namespace

TEST(PageWalker, PagesKeepTheLaidOutGeometry) {
    struct Case {
        const char* what;
        std::vector<Fragment> blocks;
        float body;
        Tops expected;
    };
    const Case cases[] = {
        {"the first page keeps the space above the first fragment", {box(200, 50)}, 300, {{200}}},
        {"an unforced break drops the space above", {box(0, 80), box(100, 50)}, 120, {{0}, {0}}},
        {"a forced break keeps it", {box(0, 10), forced_before(box(40, 10))}, 100, {{0}, {30}}},
        {"a forced break inside a box keeps the space from what came before",
         {box(0, 10), box(40, 30, {forced_before(box(40, 10)), box(60, 10)})},
         100,
         {{0}, {30, 50}}},
        {"a negative gap stays negative",
         {box(0, 50), box(40, 50), box(90, 10)},
         200,
         {{0, 40, 90}}},
        {"a box laid over the next one pushes nothing",
         {box(0, 50), box(80, 50), box(100, 50)},
         200,
         {{0, 80, 100}}},
        {"an out-of-flow box pushes nothing", {box(0, 50), out_of_flow(10, 500), box(50, 50)}, 200,
         {{0, 10, 50}}},
        {"an out-of-flow box is painted in document order, after what comes before it",
         {box(0, 50), box(50, 50), out_of_flow(10, 80)},
         200,
         {{0, 50, 10}}},
        {"an out-of-flow box goes on the page that holds its top",
         {box(0, 90), box(90, 90), out_of_flow(150, 20)},
         100,
         {{0}, {0, 60}}},
        {"a float and the text beside it move together",
         {box(0, 50), box(60, 100), text_column(160, 60, 3, 10), box(160, 10)},
         140,
         {{0}, {0, 0, 100}}},
    };
    for (const Case& c : cases) EXPECT_EQ(tops(run_walk(c.blocks, c.body)), c.expected) << c.what;
}

TEST(PageWalker, PinnedBoxesStayOnTheFirstPage) {
    struct Case {
        const char* what;
        std::vector<Fragment> blocks;
        float body;
        Tops expected;
    };
    const Case cases[] = {
        {"at the foot of the first page while the block it overlaps moves on",
         {box(0, 80), box(85, 30), pinned(95, 5)},
         100,
         {{0, 95}, {0}}},
        {"where layout put it, whatever the flow's own offset",
         {box(0, 80), box(85, 30), pinned(-20, 40)},
         100,
         {{0, -20}, {0}}},
        {"one whose top lies below the first page's body goes with the flow",
         {box(0, 90), box(90, 90), pinned(150, 20)},
         100,
         {{0}, {0, 60}}},
    };
    for (const Case& c : cases) EXPECT_EQ(tops(run_walk(c.blocks, c.body)), c.expected) << c.what;
}

TEST(PageWalker, NoBlankFirstPageForABreakBeforeTheFirstContent) {
    struct Case {
        const char* what;
        std::vector<Fragment> blocks;
        Tops expected;
    };
    const Case cases[] = {
        {"the first block", {forced_before(box(30, 10)), box(40, 10)}, {{30, 40}}},
        {"the first block of a box", {box(0, 30, {forced_before(box(10, 10)), box(20, 10)})},
         {{10, 20}}},
        {"after out-of-flow boxes only", {out_of_flow(0, 5), forced_before(box(10, 10))},
         {{0, 10}}},
        {"after an empty block the break is taken", {box(0, 0), forced_before(box(10, 10))},
         {{0}, {10}}},
        {"after content the break is taken", {box(0, 10), forced_before(box(10, 10))},
         {{0}, {0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(tops(run_walk(c.blocks, 100)), c.expected) << c.what;
}

TEST(PageWalker, StacksBlocksAndDropsSpaceAtPageTop) {
    // Two 50 px blocks with a 20 px margin between them.
    const std::vector<Fragment> blocks{box(0, 50), box(70, 50)};
    EXPECT_EQ(tops(run_walk(blocks, 200)), (Tops{{0, 70}}));
    EXPECT_EQ(tops(run_walk(blocks, 100)), (Tops{{0}, {0}}));
}

TEST(PageWalker, ForcedBreaks) {
    Fragment first = box(0, 10);
    first.break_before = BreakRule::Page;
    Fragment last = box(10, 10);
    last.break_after = BreakRule::Page;
    // A break before the first content leaves no empty first page; the
    // trailing empty page is kept by the walk.
    EXPECT_EQ(counts(run_walk({first, last}, 100)), (std::vector<std::size_t>{2, 0}));

    // A forced break inside a wrapper that fits is honoured.
    Fragment inner = box(10, 10);
    inner.break_before = BreakRule::Page;
    Fragment wrapper = box(0, 30, {box(0, 10), inner, box(20, 10)});
    EXPECT_EQ(tops(run_walk({wrapper}, 100)), (Tops{{0}, {0, 10}}));
}

TEST(PageWalker, ForcedBreakStaysTakenWhenWhatFollowsItMovesOn) {
    // After the break the empty block does not fit below the space kept
    // above it (as tall as the page): the space goes, and the break is not
    // taken again. (An empty block before it is the first content, so the
    // break is one to take.)
    Fragment item = box(0, 100, {forced_before(box(150, 0))});
    Walk w = run_walk({box(0, 0), box(0, 100, {item})}, 120);
    EXPECT_EQ(tops(w), (Tops{{0}, {0}}));
}

TEST(PageWalker, ForcedBreakInsideIsFoundAtAnyDepthAndWidth) {
    // Many nested siblings and a break in the last, deepest one: what
    // follows the tree starts a new page.
    const auto tree = [](bool with_break) {
        std::vector<Fragment> wide;
        for (int i = 0; i < 100; ++i) wide.push_back(box(0, 1, {box(0, 1, {run(0, 1)})}));
        Fragment deep = box(0, 1);
        if (with_break) deep.break_after = BreakRule::Page;
        for (int d = 0; d < 50; ++d) deep = box(0, 1, {box(0, 1), std::move(deep)});
        wide.push_back(std::move(deep));
        return box(0, 1, std::move(wide));
    };
    EXPECT_EQ(counts(run_walk({tree(true), box(1, 10)}, 100)).size(), 2u);
    EXPECT_EQ(counts(run_walk({tree(false), box(1, 10)}, 100)).size(), 1u);
}

TEST(PageWalker, MarkerIndicesComeInDocumentOrder) {
    const auto with = [](Fragment f, std::vector<std::uint32_t> markers) {
        f.markers = std::move(markers);
        return f;
    };
    const Fragment tree = with(box(0, 10, {with(box(0, 5, {with(run(0, 5), {2})}), {1}),
                                           with(run(5, 5), {3, 4}), box(5, 5)}),
                               {0});
    std::vector<std::uint32_t> got{9};  // appended to what is there
    paginate::footnotes::collect_marker_indices(tree, got);
    EXPECT_EQ(got, (std::vector<std::uint32_t>{9, 0, 1, 2, 3, 4}));
    got.clear();
    paginate::footnotes::collect_marker_indices(with(run(0, 1), {7}), got);
    EXPECT_EQ(got, (std::vector<std::uint32_t>{7}));
}

TEST(PageWalker, OrphansAndWidows) {
    struct Case {
        const char* what;
        float lead;  // height of the block before the paragraph
        std::vector<std::size_t> lines_per_page;
    };
    // Body 95 px; a 10-line paragraph (100 px) never fits on one page.
    const Case cases[] = {
        {"4 fit: 4 stay, 6 go", 55, {1 + 4, 6}},
        {"9 fit: widows keep 2 for the next page", 5, {1 + 8, 2}},
        {"1 fits: orphans move it on", 85, {1, 8, 2}},
    };
    for (const Case& c : cases) {
        Walk w = run_walk({box(0, c.lead), paragraph(c.lead, 10)}, 95);
        EXPECT_EQ(counts(w), c.lines_per_page) << c.what;
    }
    // On an empty page a paragraph taller than the body places what fits.
    EXPECT_EQ(counts(run_walk({paragraph(0, 25)}, 100)), (std::vector<std::size_t>{10, 10, 5}));
}

TEST(PageWalker, RunsOfOneLineAndInlineMarkersMoveTogether) {
    // Each line has two runs and the second line carries a footnote call.
    std::vector<Fragment> kids;
    for (int i = 0; i < 6; ++i) {
        kids.push_back(run(20 + 10.0f * i, 10, 0));
        kids.push_back(run(20 + 10.0f * i, 10, 40));
    }
    kids.push_back(marker(32));
    Fragment p = box(20, 60, std::move(kids));
    Walk w = run_walk({box(0, 20), p}, 50);  // 3 lines fit after the lead block
    ASSERT_EQ(w.pages.size(), 2u);
    EXPECT_EQ(w.pages[0].size(), 1u + 3 * 2 + 1);  // lead, 3 lines of 2 runs, the marker
    EXPECT_EQ(w.pages[1].size(), 3u * 2);
    EXPECT_EQ(tops(w)[1], (std::vector<float>{0, 0, 10, 10, 20, 20}));
}

namespace {

// The top of the first placement on each page that is `f` or one of its
// descendants; nothing for pages without one.
std::vector<std::optional<float>> first_top_of(const Walk& w, const Fragment& f) {
    std::vector<std::optional<float>> out;
    for (const auto& page : w.pages) {
        std::optional<float> top;
        for (const auto& p : page) {
            if (top) break;
            layout::fragment::for_each_in_order(f, [&](const Fragment& d) {
                if (&d == p.fragment) top = p.fragment->y + p.dy;
            });
        }
        out.push_back(top);
    }
    return out;
}

// How many of the placements are `f`'s children, over all pages.
std::size_t placed_children(const Walk& w, const Fragment& f) {
    std::size_t n = 0;
    for (const auto& page : w.pages) {
        for (const auto& p : page) {
            n += p.fragment >= f.children.data() &&
                 p.fragment < f.children.data() + f.children.size();
        }
    }
    return n;
}

}  // namespace

TEST(PageWalker, SideBySideColumnsContinueSideBySide) {
    // Two columns of 20 lines, of 10 and 15 px, in a 100 px body: each page
    // holds both, each starting at the top, and no line goes missing.
    Walk w = run_walk({box(0, 300, {text_column(0, 0, 20, 10), text_column(300, 0, 20, 15)})}, 100);
    const Fragment& left = w.blocks[0].children[0];
    const Fragment& right = w.blocks[0].children[1];
    using Tops1 = std::vector<std::optional<float>>;
    EXPECT_EQ(first_top_of(w, left), (Tops1{0, 0, std::nullopt, std::nullopt}));
    EXPECT_EQ(first_top_of(w, right), (Tops1{0, 0, 0, 0}));
    EXPECT_EQ(placed_children(w, left), 20u);
    EXPECT_EQ(placed_children(w, right), 20u);
    // The right column breaks at its own last line above the cut (6 lines a page).
    EXPECT_EQ(counts(w), (std::vector<std::size_t>{10 + 6, 10 + 6, 6, 2}));
}

TEST(PageWalker, GridRowsKeepTheirCellsLevel) {
    // 30 rows of 4 cells of 10 px in a 95 px body: no cell is lower than the
    // others of its row, and each page holds whole rows.
    std::vector<Fragment> cells;
    for (int r = 0; r < 30; ++r) {
        for (int c = 0; c < 4; ++c) cells.push_back(text_column(100.0f * c, 10.0f * r, 1, 10));
    }
    Walk w = run_walk({box(0, 300, std::move(cells))}, 95);
    ASSERT_EQ(w.pages.size(), 4u);
    for (const auto& page : tops(w)) {
        std::map<float, int> per_top;
        for (float t : page) ++per_top[t];
        for (const auto& [top, n] : per_top) EXPECT_EQ(n, 4) << top;
    }
}

TEST(PageWalker, TallTableRowSplitsWithItsCellsSideBySide) {
    // A header row and one body row whose two cells hold 30 lines of 10 px
    // and 15 lines of 20 px, in a 100 px body.
    std::vector<Fragment> head_cells{text_column(0, 0, 1, 10), text_column(200, 0, 1, 10)};
    Fragment header = box(0, 10, std::move(head_cells));
    header.row_group = RowGroup::Header;
    Fragment row = box(10, 300, {text_column(0, 10, 30, 10), text_column(200, 10, 15, 20)});
    Walk w = run_walk({box(0, 310, {header, row})}, 100);
    const Fragment& table = w.blocks[0];
    ASSERT_EQ(w.pages.size(), 4u);
    for (std::size_t i = 0; i < w.pages.size(); ++i) {
        // The header row starts every page, and both cells continue below it.
        EXPECT_EQ(w.pages[i].front().fragment, &table.children[0]) << i;
        EXPECT_EQ(w.pages[i].front().dy, 0) << i;
    }
    using Tops1 = std::vector<std::optional<float>>;
    EXPECT_EQ(first_top_of(w, table.children[1].children[0]), (Tops1{10, 10, 10, 10}));
    EXPECT_EQ(first_top_of(w, table.children[1].children[1]), (Tops1{10, 10, 10, 10}));
    EXPECT_EQ(placed_children(w, table.children[1].children[0]), 30u);
    EXPECT_EQ(placed_children(w, table.children[1].children[1]), 15u);
}

TEST(PageWalker, HeaderRowsGoWithTheFirstRowThatMoves) {
    Fragment header = box(60, 10);
    header.row_group = RowGroup::Header;
    Walk w = run_walk({box(0, 60), box(60, 100, {header, box(70, 30), box(100, 30)})}, 90);
    EXPECT_EQ(tops(w), (Tops{{0}, {0, 10, 40}}));
}

TEST(PageWalker, HeaderRowsTallerThanAPageStayWhole) {
    // Header rows repeat whole on every page, so no part of them is placed
    // on its own (run_walk checks that no placement lies inside another).
    Fragment header = box(0, 150, {text_column(0, 0, 15, 10)});
    header.row_group = RowGroup::Header;
    std::vector<Fragment> rows{header};
    for (int i = 0; i < 5; ++i) {
        const float y = 150.0f + 20.0f * i;
        rows.push_back(box(y, 20, {run(y, 20)}));
    }
    Walk w = run_walk({box(0, 250, std::move(rows))}, 100);
    // The header overflows the first page; it would leave a later page no
    // room for a row, so the next page goes without it and holds the rows.
    EXPECT_EQ(counts(w), (std::vector<std::size_t>{1, 5}));
}

// A page repeats a table's header rows only when it still has room, with
// them, for the first line or slice of the next row.
TEST(PageWalker, HeaderRowsRepeatOnlyWhereRowsStillFit) {
    struct Case {
        const char* what;
        Fragment table;
        Tops expected;
    };
    const auto paragraph_row = [](float y, int lines, float line) {
        return box(y, lines * line, {text_column(0, y, lines, line)});
    };
    const Case cases[] = {
        {"a header leaving less than a row's first line",
         box(0, 145, {header_row(0, 85), paragraph_row(85, 2, 20), paragraph_row(125, 1, 20)}),
         {{0}, {0, 40}}},
        {"a header leaving room for the lines of a tall row repeats",
         box(0, 220, {header_row(0, 60), paragraph_row(60, 8, 20)}),
         {{0, 60, 80}, {0, 60, 80}, {0, 60, 80}, {0, 60, 80}}},
        {"a row cut at the foot continues without a header leaving it no room",
         box(0, 190, {header_row(0, 85), box(85, 105, {text_column(0, 85, 3, 5),
                                                       text_column(50, 85, 1, 105)})}),
         {{0, 85}, {0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(tops(run_walk({c.table}, 100)), c.expected) << c.what;
}

TEST(PageWalker, ForcedBreakInOneColumnLeavesTheOtherFlowing) {
    // The left column breaks before its third block; the right one fills
    // the page and continues beside it.
    Fragment left = box(0, 40, {box(0, 10), box(10, 10), forced_before(box(30, 10))});
    Walk w = run_walk({box(0, 200, {left, text_column(300, 0, 20, 10)})}, 100);
    using Tops1 = std::vector<std::optional<float>>;
    // Past a forced break the space above the block stays.
    EXPECT_EQ(first_top_of(w, w.blocks[0].children[0]), (Tops1{0, 10}));
    EXPECT_EQ(first_top_of(w, w.blocks[0].children[1]), (Tops1{0, 0}));
    EXPECT_EQ(counts(w), (std::vector<std::size_t>{2 + 10, 1 + 10}));
}

TEST(PageWalker, LinesKeepTheirInlineBoxesAndTextOrder) {
    // Ten lines of two runs; an inline box with a run of its own sits in
    // line 7; the paragraph splits after line 5.
    std::vector<Fragment> kids;
    for (int i = 0; i < 10; ++i) {
        kids.push_back(run(10.0f * i, 10, 0));
        kids.push_back(run(10.0f * i, 10, 60));
    }
    Fragment inline_box = box(61, 8, {run(61, 8, 30)});
    inline_box.x = 30;
    kids.push_back(inline_box);
    Walk w = run_walk({box(0, 100, std::move(kids))}, 55);
    ASSERT_EQ(w.pages.size(), 2u);
    // Page 2 holds lines 6 to 10 in order, the inline box right after the
    // runs of its line, moved with them.
    std::vector<float> expected{0, 0, 10, 10, 11, 20, 20, 30, 30, 40, 40};
    EXPECT_EQ(tops(w)[1], expected);
    EXPECT_EQ(w.pages[1][4].fragment, &w.blocks[0].children[20]);
}

TEST(PageWalker, LinesFarDownALongDocumentStillBreakOneByOne) {
    // Positions near 600,000 px are 1/16 px apart as 32-bit floats: a line's
    // rounded bottom may reach past the next line's rounded top, and five
    // lines may seem to overrun the page by a hair. Neither joins lines.
    constexpr float LINE = 20.5333f;
    Walk w = run_walk({box(0, 600000), text_column(0, 600000, 40, LINE)}, 5 * LINE);
    std::vector<std::size_t> expected(8, 5);
    expected.insert(expected.begin(), 1);
    EXPECT_EQ(counts(w), expected);
}

TEST(PageWalker, ParagraphOfManyLinesWalksEachLineOnce) {
    // A listing of 100,000 lines (the walk is linear in them).
    constexpr int N = 100000;
    Walk w = run_walk({text_column(0, 0, N, 10)}, 1000);
    ASSERT_EQ(w.pages.size(), static_cast<std::size_t>(N / 100));
    const Fragment* next = w.blocks[0].children.data();
    for (const auto& page : w.pages) {
        for (const auto& p : page) EXPECT_EQ(p.fragment, next++);
    }
}

TEST(PageWalker, TableHeaderRowsRepeatAndRowsFollowDirectly) {
    Fragment header = box(0, 10);
    header.row_group = RowGroup::Header;
    std::vector<Fragment> rows{header};
    for (int i = 0; i < 6; ++i) rows.push_back(box(15.0f + 15.0f * i, 10));  // 5 px gaps
    Fragment table = box(0, 100, std::move(rows));
    Walk w = run_walk({table}, 40);
    // The header starts each page; the next row sits right below the repeat.
    EXPECT_EQ(tops(w), (Tops{{0, 15, 30}, {0, 10, 25}, {0, 10, 25}}));
    EXPECT_TRUE(w.diagnostics.lints.empty());
}

TEST(PageWalker, DecorationsOfASplitBoxAreLeftOut) {
    // A captioned table: the caption, the table box's border and background
    // (a decoration under the rows), a header row and six body rows.
    const auto table = [] {
        Fragment decoration = box(10, 70);
        decoration.decoration = true;
        Fragment header = box(10, 10);
        header.row_group = RowGroup::Header;
        std::vector<Fragment> children{box(0, 10), decoration, header};
        for (int i = 0; i < 6; ++i) children.push_back(box(20.0f + 10.0f * i, 10));
        return box(0, 80, std::move(children));
    };
    // Whole on its page, with its decoration.
    const Walk whole = run_walk({table()}, 100);
    EXPECT_EQ(tops(whole), (Tops{{0}}));
    // Split: the caption and the header above the rows, the header again on
    // the next page, and never the decoration.
    const Walk split = run_walk({table()}, 50);
    EXPECT_EQ(tops(split), (Tops{{0, 10, 20, 30, 40}, {0, 10, 20, 30}}));
    for (const auto& page : split.pages) {
        for (const auto& p : page) EXPECT_FALSE(p.fragment->decoration);
    }
    EXPECT_TRUE(split.diagnostics.lints.empty());
}

TEST(PageWalker, TableHeaderThatDoesNotFitStartsOnNextPage) {
    Fragment header = box(50, 20);
    header.row_group = RowGroup::Header;
    Fragment table = box(50, 200, {header, box(70, 100), box(170, 80)});
    Walk w = run_walk({box(0, 45), table}, 60);
    ASSERT_GE(w.pages.size(), 2u);
    EXPECT_EQ(w.pages[0].size(), 1u);  // only the lead block
    EXPECT_EQ(w.pages[1].front().fragment->row_group, RowGroup::Header);
}

TEST(PageWalker, OversizedContentIsPlacedWithLintsAndAlwaysProgresses) {
    Walk leaf = run_walk({box(0, 10), box(10, 500)}, 100);
    EXPECT_EQ(counts(leaf), (std::vector<std::size_t>{1, 1}));
    ASSERT_EQ(leaf.diagnostics.lints.size(), 1u);
    EXPECT_EQ(leaf.diagnostics.lints[0].message, "content taller than the page body was clipped");
    EXPECT_EQ(leaf.diagnostics.lints[0].code, error::LintCode::RegionOverflow);

    Walk line = run_walk({box(0, 300, {run(0, 300)})}, 100);
    EXPECT_EQ(counts(line), (std::vector<std::size_t>{1}));
    ASSERT_EQ(line.diagnostics.lints.size(), 1u);
    EXPECT_EQ(line.diagnostics.lints[0].message, "a single line is taller than the page body");

    // Repeated header rows nearly as tall as the body: each row still gets placed.
    Fragment header = box(0, 95);
    header.row_group = RowGroup::Header;
    Fragment table = box(0, 200, {header, paragraph(95, 3), paragraph(125, 3)});
    Walk repeated = run_walk({table}, 100);
    std::size_t placed_lines = 0;
    for (const auto& page : repeated.pages) {
        for (const auto& p : page) {
            layout::fragment::for_each_in_order(
                *p.fragment, [&](const Fragment& f) { placed_lines += f.text() != nullptr; });
        }
    }
    EXPECT_EQ(placed_lines, 6u);
    EXPECT_LT(repeated.pages.size(), 10u);
}

// Content that lies below the body even at the top of a fresh page (a box's
// padding above it taller than the body) goes on alone to the top of the next
// page; on a body with no height everything is placed, one piece a page.
TEST(PageWalker, ContentBelowAFreshPagesBodyStartsTheNextPage) {
    struct Case {
        const char* what;
        std::vector<Fragment> blocks;
        float body;
        Tops expected;
        std::size_t lints;
    };
    const auto cell = [](std::vector<Fragment> content) {
        return box(0, 1040, {box(2, 1038, std::move(content))});
    };
    const Case cases[] = {
        {"a leaf and a block below a cell's padding",
         {cell({box(1002, 0), box(1002, 38, {run(1021, 19)})})},
         971,
         {{}, {0, 0}},
         0},
        {"lines below a cell's padding",
         {cell({run(1002, 19), run(1021, 19)})},
         971,
         {{}, {0, 19}},
         0},
        {"a cell beside it keeps its lines on the first page",
         {box(0, 1040, {box(2, 1038, {run(1002, 19)}), box(2, 1038, {run(2, 19), run(21, 19)})})},
         971,
         {{2, 21}, {0}},
         0},
        {"the space above the first block is more than the body",
         {paragraph(3000, 2)},
         971,
         {{}, {0}},
         0},
        {"a body with no height",
         {box(0, 20, {box(10, 0)}), paragraph(20, 2)},
         0,
         {{}, {0}, {0}, {0}},
         2},
    };
    for (const Case& c : cases) {
        const Walk w = run_walk(c.blocks, c.body);
        EXPECT_EQ(tops(w), c.expected) << c.what;
        EXPECT_EQ(w.diagnostics.lints.size(), c.lints) << c.what;
    }
}

TEST(PageWalker, ReservationsShortenTheBody) {
    const std::vector<Fragment> blocks{box(0, 50), box(50, 40)};
    EXPECT_EQ(counts(run_walk(blocks, 100)), (std::vector<std::size_t>{2}));
    EXPECT_EQ(counts(run_walk(blocks, 100, {20})), (std::vector<std::size_t>{1, 1}));
}

namespace {

// A note of `lines` lines of 12 px; line i of note n is `width` 100 n + i wide.
paginate::footnotes::Note note(std::size_t index, int lines) {
    paginate::footnotes::Note n;
    n.index = index;
    for (int i = 0; i < lines; ++i) {
        n.lines.push_back(run(100.0f + 12.0f * i, 12, 30));
        n.lines.back().width = 100.0f * index + i;
    }
    n.height = 12.0f * lines;
    return n;
}

// The lines of a band: after the separator, each note's lines in its box.
std::vector<const Fragment*> band_runs(const std::vector<Fragment>& band) {
    std::vector<const Fragment*> out;
    for (std::size_t i = 1; i < band.size(); ++i) {
        EXPECT_EQ(band[i].role, layout::fragment::Role::Note);
        for (const Fragment& line : band[i].children) out.push_back(&line);
    }
    return out;
}

// The note lines of a band, each as 100 n + i.
std::vector<int> band_lines(const std::vector<Fragment>& band) {
    std::vector<int> out;
    for (const Fragment* line : band_runs(band)) out.push_back(static_cast<int>(line->width));
    return out;
}

// The lowest point of a fragment and its descendants.
float lowest(const Fragment& f) {
    float bottom = f.y + f.height;
    layout::fragment::for_each_in_order(f, [&](const Fragment& d) {
        bottom = std::max(bottom, d.y + d.height);
    });
    return bottom;
}

// No page's footnote band reaches above its body content.
void expect_band_below_body(const std::vector<paginate::Page>& pages) {
    for (const paginate::Page& page : pages) {
        if (page.footnotes.empty()) continue;
        const float band_top = page.footnotes.front().y - 4;  // the separator sits 4 px down
        for (const Fragment& f : page.body) EXPECT_LE(lowest(f), band_top) << page.number;
    }
}

bool has_lint(const error::Diagnostics& d, error::LintCode code) {
    for (const error::Lint& l : d.lints) {
        if (l.code == code) return true;
    }
    return false;
}

Fragment tagged_block(float y, float h, std::vector<std::uint32_t> calls) {
    Fragment b = box(y, h);
    for (std::uint32_t c : calls) {
        Fragment m = marker(y);
        m.markers.push_back(c);
        b.children.push_back(m);
    }
    return b;
}

PageGeometry geometry(float body) {
    return PageGeometry{10, 20, 10, 30, 500, body + 20, 0, 0};
}

}  // namespace

TEST(Footnotes, ReservationAndBands) {
    // Page body 100; two notes called on the first block.
    const std::vector<paginate::footnotes::Note> notes{note(0, 1), note(1, 2)};
    Fragment root = box(0, 0, {tagged_block(0, 40, {0, 1}), box(40, 40)});
    error::Diagnostics diagnostics;
    auto pages = paginate::paginate_with_footnotes(root, geometry(100), notes, diagnostics);
    // Reservation 12 + 24 + 4 + 9 = 49 leaves 51 px: the second block moves on.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(diagnostics.lints.empty());
    const auto& band = pages[0].footnotes;
    ASSERT_EQ(band.size(), 3u);  // separator + 2 notes
    const auto lines = band_runs(band);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(band[0].y, 120 - 10 - 45 + 4);
    EXPECT_EQ(band[0].x, 30);
    EXPECT_EQ(lines[0]->x, 30);  // flush with the band's left edge
    EXPECT_EQ(lines[0]->y, 120 - 10 - 45 + 9);
    EXPECT_EQ(lines[2]->y, 120 - 10 - 45 + 9 + 24);
    // Each note is a box around its lines, one Note of the structure.
    EXPECT_EQ(band[2].y, lines[1]->y);
    EXPECT_EQ(band[2].height, 24);
    EXPECT_NE(band[1].box()->slice_of, band[2].box()->slice_of);
    EXPECT_TRUE(pages[1].footnotes.empty());
    EXPECT_EQ(pages[0].body[0].y, 10);
    EXPECT_EQ(pages[0].body[0].x, 30);
    EXPECT_EQ(pages[1].side, paginate::PageSide::Left);
}

TEST(Footnotes, OverlongNotesCarryToTheNextPage) {
    // A 10-line note (120 px) with a 100 px body. Below a 5 px block the band
    // keeps 7 lines (84 <= 100 - 9 - 5) and carries 3 ahead of the next
    // page's own note; that page reserves the carried lines whole (36 px,
    // not the 29 px the note overruns the first band by). Below a 60 px
    // block the band keeps only 2 lines: it never covers the body. Lines
    // left over after the last page go.
    const std::vector<paginate::footnotes::Note> notes{note(0, 10), note(1, 1)};
    struct Case {
        float first_block;
        std::vector<std::size_t> lines;  // per page
    };
    for (const Case& c : {Case{5, {7, 3 + 1}}, Case{60, {2, 7}}}) {
        const std::vector<Fragment> blocks{tagged_block(0, c.first_block, {0}),
                                           forced_before(tagged_block(c.first_block, 5, {1}))};
        error::Diagnostics diagnostics;
        auto pages = paginate::footnotes::walk_pass(blocks, {}, diagnostics, 100);
        ASSERT_EQ(pages.size(), 2u);
        auto bands = paginate::footnotes::assemble(pages, notes, 100);
        ASSERT_EQ(bands.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(band_runs(bands[i].fragments).size(), c.lines[i]) << c.first_block << " " << i;
            EXPECT_EQ(bands[i].height, 9 + 12.0f * c.lines[i]);
            EXPECT_LE(pages[i].back().bottom + bands[i].height, 100);
        }
        auto reserve = paginate::footnotes::measure_reservation(pages, notes, 100);
        EXPECT_EQ(reserve, (std::vector<float>{100, 36 + 12 + 9}));
    }
}

TEST(Footnotes, LoopThatDoesNotSettleEndsWithAWalkReservingAsItGoes) {
    // Body 100: a block calling a 1-line note at 85..95 fits only without
    // the note's band, and once it moves on the first page needs no band:
    // the walks swing between the two. The last walk reserves the band as
    // it places the block, which moves on with its note: every note begins
    // on the page of its call, so nothing is reported.
    const std::vector<paginate::footnotes::Note> notes{note(0, 1)};
    Fragment root = box(0, 0, {box(0, 85), tagged_block(85, 10, {0})});
    error::Diagnostics diagnostics;
    auto pages = paginate::paginate_with_footnotes(root, geometry(100), notes, diagnostics);
    EXPECT_TRUE(diagnostics.lints.empty());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].footnotes.empty());
    EXPECT_EQ(band_lines(pages[1].footnotes), (std::vector<int>{0}));
    EXPECT_EQ(pages[1].body[0].y, 10);
    expect_band_below_body(pages);
}

TEST(Footnotes, WalkReservingAsItGoes) {
    // Body 100. A 3-line paragraph below a 20 px block calls a 10-line note
    // (120 px), which cannot be whole beside it on any page: it begins
    // there (3 lines fit below the paragraph) and what follows moves on.
    // The 7 carried lines go first on the next page, whose body leaves them
    // room: the block calling note 1 waits for a page where both fit.
    const std::vector<paginate::footnotes::Note> notes{note(0, 10), note(1, 1)};
    Fragment calling = paragraph(20, 3);
    calling.children.push_back(marker(20));
    calling.children.back().markers.push_back(0);
    const std::vector<Fragment> blocks{box(0, 20), calling, box(50, 10), tagged_block(60, 10, {1})};
    error::Diagnostics diagnostics;
    const auto pages = paginate::footnotes::walk_growing(blocks, notes, diagnostics, 100);
    EXPECT_TRUE(diagnostics.lints.empty());
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].size(), 2u);  // the block and the paragraph
    const auto bands = paginate::footnotes::assemble(pages, notes, 100);
    EXPECT_EQ(band_lines(bands[0].fragments), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(band_lines(bands[1].fragments), (std::vector<int>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(band_lines(bands[2].fragments), (std::vector<int>{9, 100}));
    const float bottoms[] = {50, 10, 10};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_LE(bottoms[i] + bands[i].height, 100) << i;
}

TEST(Footnotes, WalkReservingAsItGoesPlacesWhatNoFreshPageHasMoreRoomFor) {
    // Body 100: a table's 30 px header row calls a 3-line note, so below a
    // header (repeated or not) rows may reach 55 px. A 30 px row that does
    // not fit there moves on once; at the top of the next page, below the
    // repeated header, no later page has more room: it goes there.
    const std::vector<paginate::footnotes::Note> notes{note(0, 3)};
    Fragment header = tagged_block(0, 30, {0});
    header.row_group = RowGroup::Header;
    const std::vector<Fragment> blocks{box(0, 90, {header, box(30, 20), box(50, 30), box(80, 10)})};
    error::Diagnostics diagnostics;
    const auto pages =
        placed_only(paginate::footnotes::walk_growing(blocks, notes, diagnostics, 100));
    ASSERT_EQ(pages.size(), 3u);
    for (const auto& page : pages) {
        ASSERT_EQ(page.size(), 2u);
        EXPECT_EQ(page[0].fragment->row_group, RowGroup::Header);
    }
    EXPECT_EQ(pages[1][1].fragment->y, 50);
    EXPECT_EQ(pages[2][1].fragment->y, 80);
}

TEST(Footnotes, ContentThatCannotMoveTakingABandsRoomEndsWithAWalkReservingAsItGoes) {
    // Body 100: a 70 px line at the top of the first page calls a 3-line
    // note. The reservations settle with the line where it is, but below it
    // the band holds one line, so two are carried onto the next page, which
    // reserved nothing for them: the last walk makes room for them there.
    const std::vector<paginate::footnotes::Note> notes{note(0, 3)};
    Fragment call = marker(0);
    call.markers.push_back(0);
    Fragment root = box(0, 0, {box(0, 70, {run(0, 70), call}), forced_before(paragraph(70, 8))});
    error::Diagnostics diagnostics;
    auto pages = paginate::paginate_with_footnotes(root, geometry(100), notes, diagnostics);
    EXPECT_FALSE(has_lint(diagnostics, error::LintCode::FootnoteConvergence));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(band_lines(pages[0].footnotes), (std::vector<int>{0}));
    EXPECT_EQ(band_lines(pages[1].footnotes), (std::vector<int>{1, 2}));
    // The lines of the paragraph, in its slice.
    ASSERT_EQ(pages[1].body.size(), 1u);
    EXPECT_EQ(pages[1].body[0].children.size(), 6u);
    expect_band_below_body(pages);
}

TEST(Footnotes, ANoteNoWalkBeginsOnItsPageIsReportedAndShownOnPagesAfterTheLast) {
    // Body 100: a 95 px line, which cannot move or split, calls a 2-line
    // note that no band below it has room to begin; it is reported once,
    // and its lines, carried past the last page, get a page of their own.
    const std::vector<paginate::footnotes::Note> notes{note(0, 2)};
    Fragment call = marker(0);
    call.markers.push_back(0);
    Fragment root = box(0, 0, {box(0, 95, {run(0, 95), call})});
    error::Diagnostics diagnostics;
    auto pages = paginate::paginate_with_footnotes(root, geometry(100), notes, diagnostics);
    std::vector<std::string> reported;
    for (const error::Lint& l : diagnostics.lints) {
        if (l.code == error::LintCode::FootnoteConvergence) reported.push_back(l.message);
    }
    EXPECT_EQ(reported, (std::vector<std::string>{
                            "footnote/body layout did not converge: a footnote called on page 1 "
                            "does not begin on that page"}));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].footnotes.empty());
    EXPECT_TRUE(pages[1].body.empty());
    EXPECT_EQ(band_lines(pages[1].footnotes), (std::vector<int>{0, 1}));
    EXPECT_EQ(pages[1].number, 2u);
}

TEST(Footnotes, LinesCarriedPastTheLastPageGetPagesOfTheirOwn) {
    // Body 100: a 10-line note called at the top of the only page begins
    // beside its call (7 lines below the 5 px block) and runs on to a page
    // holding nothing else; nothing is reported.
    const std::vector<paginate::footnotes::Note> notes{note(0, 10)};
    Fragment root = box(0, 0, {tagged_block(0, 5, {0})});
    error::Diagnostics diagnostics;
    auto pages = paginate::paginate_with_footnotes(root, geometry(100), notes, diagnostics);
    EXPECT_TRUE(diagnostics.lints.empty());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(band_lines(pages[0].footnotes), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(band_lines(pages[1].footnotes), (std::vector<int>{7, 8, 9}));
    EXPECT_TRUE(pages[1].body.empty());
    expect_band_below_body(pages);
    // The note carried on is the same note: its boxes share their number.
    EXPECT_EQ(pages[0].footnotes[1].box()->slice_of, pages[1].footnotes[1].box()->slice_of);
}

TEST(Footnotes, TrailingEmptyPageIsDroppedOnce) {
    Fragment last = box(0, 10);
    last.break_after = BreakRule::Page;
    Fragment root = box(0, 0, {last});
    error::Diagnostics diagnostics;
    auto pages = paginate::paginate_with_footnotes(root, geometry(100), {}, diagnostics);
    EXPECT_EQ(pages.size(), 1u);
}

TEST(Footnotes, GivingUpTheTreeMovesSubtreesAndGivesTheSamePages) {
    Fragment header = box(0, 10);
    header.row_group = RowGroup::Header;
    std::vector<Fragment> rows{header};
    for (int i = 0; i < 12; ++i) rows.push_back(box(15.0f + 15.0f * i, 10));
    Fragment root = box(0, 0, {box(0, 30, {run(0, 10), run(10, 10), run(20, 10)}),
                               box(40, 200, std::move(rows))});
    error::Diagnostics d1, d2;
    const auto copied = paginate::paginate_with_footnotes(root, geometry(60), {}, d1);
    const auto moved = paginate::paginate_with_footnotes(std::move(root), geometry(60), {}, d2);
    EXPECT_TRUE(root.children.empty());
    ASSERT_EQ(copied.size(), moved.size());
    const auto flat = [](const paginate::Page& page) {
        std::vector<const Fragment*> out;
        for (const Fragment& f : page.body)
            layout::fragment::for_each_in_order(f, [&](const Fragment& d) { out.push_back(&d); });
        return out;
    };
    for (std::size_t i = 0; i < copied.size(); ++i) {
        const auto a = flat(copied[i]);
        const auto b = flat(moved[i]);
        ASSERT_EQ(a.size(), b.size()) << i;
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k]->y, b[k]->y);
            EXPECT_EQ(a[k]->height, b[k]->height);
            EXPECT_EQ(a[k]->row_group, b[k]->row_group);
        }
    }
    // The header row repeats on later pages in both, first in the table's
    // slice there.
    const Fragment& table = moved.back().body.front();
    ASSERT_FALSE(table.children.empty());
    EXPECT_EQ(table.children.front().row_group, RowGroup::Header);
    EXPECT_TRUE(table.children.front().box()->repeated);
}

// What the pages clip, positioned content below a page's body and content
// past the page's right edge, is told once per render, however many walks
// and paginations meet it. The right margin may hold content.
TEST(Footnotes, ContentOutsideEveryPageIsToldOncePerRender) {
    const std::string positioned(paginate::walk::POSITIONED_CLIPPED);
    const std::string wider(paginate::walk::WIDER_THAN_PAGE);
    const auto at_x = [](Fragment f, float x, float width) {
        f.x = x;
        f.width = width;
        return f;
    };
    struct Case {
        const char* what;
        std::vector<Fragment> blocks;
        std::vector<std::string> lints;
    };
    // The page is 500 wide with margins of 30 (left) and 20 (right): the
    // body is 450 wide, and the page's right edge lies 470 px right of the
    // body's left edge.
    const Case cases[] = {
        {"ordinary content", {box(0, 50), out_of_flow(60, 40)}, {}},
        {"positioned boxes below the body", {box(0, 50), out_of_flow(60, 80), out_of_flow(70, 80)},
         {positioned}},
        {"positioned content inside a block", {box(0, 20, {out_of_flow(0, 300)})}, {positioned}},
        {"content in the right margin", {at_x(box(0, 10), 0, 465)}, {}},
        {"content past the page's edge", {box(0, 10, {at_x(box(0, 10), 100, 380)})}, {wider}},
        {"positioned content past it", {box(0, 10, {at_x(out_of_flow(0, 10), 400, 80)})}, {wider}},
    };
    for (const Case& c : cases) {
        Fragment root = box(0, 0, {tagged_block(0, 0, {0})});
        for (const Fragment& b : c.blocks) root.children.push_back(b);
        // Without notes, a pagination takes one walk and counts its lints
        // twice; with a note called on the first page it takes more walks;
        // with per-page numbering a render paginates twice.
        error::Diagnostics one_walk, walks;
        paginate::paginate_with_footnotes(root, geometry(100), {}, one_walk);
        paginate::paginate_with_footnotes(root, geometry(100), {note(0, 1)}, walks);
        paginate::paginate_with_footnotes(root, geometry(100), {note(0, 1)}, walks);
        for (const error::Diagnostics* d : {&one_walk, &walks}) {
            std::vector<std::string> got;
            for (const error::Lint& l : d->lints) {
                EXPECT_EQ(l.code, error::LintCode::RegionOverflow) << c.what;
                got.push_back(l.message);
            }
            EXPECT_EQ(got, c.lints) << c.what;
        }
    }
}

namespace {

// A box with a background and a 1 px border on every side.
Fragment framed(float y, float h, std::vector<Fragment> children = {}) {
    Fragment f = box(y, h, std::move(children));
    auto& b = std::get<layout::fragment::BoxContent>(f.content);
    b.background = layout::value::Rgba{200, 200, 255, 255};
    for (auto& side : b.borders) side.width = 1;
    return f;
}

// A slice a page shows of a box cut over pages, in page coordinates.
struct Slice {
    float y = 0;
    float height = 0;
    bool top = false;     // it draws the top border
    bool bottom = false;  // it draws the bottom border
    std::uint32_t number = 0;
    bool operator==(const Slice&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Slice& s) {
    return os << "{" << s.y << ", " << s.height << ", " << s.top << ", " << s.bottom << ", #"
              << s.number << "}";
}

Slice view(const Fragment& f) {
    const auto& b = *f.box();
    return Slice{f.y, f.height, b.borders[0].width != 0, b.borders[2].width != 0, b.slice_of};
}

// The slices of each page's body of the boxes that paint, in document order.
std::vector<std::vector<Slice>> painted_slices(const std::vector<paginate::Page>& pages) {
    std::vector<std::vector<Slice>> out;
    for (const paginate::Page& page : pages) {
        auto& slices = out.emplace_back();
        for (const Fragment& root : page.body) {
            layout::fragment::for_each_in_order(root, [&](const Fragment& f) {
                const auto* b = f.box();
                if (b != nullptr && b->slice_of != 0 && b->background) slices.push_back(view(f));
            });
        }
    }
    return out;
}

using Slices = std::vector<std::vector<Slice>>;

}  // namespace

// A box cut over pages shows a slice of itself on each page it spans (CSS
// box-decoration-break: slice): from its top, or the top of the body, to
// its end, or the foot of the body above any footnote band; its top border
// where it begins, its bottom border where it ends. What it holds is in its
// slices, and every slice of one box carries the same number. The body is
// 100 px high and starts 10 px down the page.
TEST(PageSlices, ABoxCutOverPagesShowsASliceOnEachPage) {
    // 24 lines of 10 px inside 5 px of padding: 9 lines on the first page,
    // 10 on the next, 5 and the bottom padding on the last.
    {
        Fragment root = box(0, 0, {framed(0, 250, {paragraph(5, 24)})});
        error::Diagnostics d;
        const auto pages = paginate::paginate_with_footnotes(root, geometry(100), {}, d);
        EXPECT_EQ(painted_slices(pages),
                  (Slices{{{10, 100, true, false, 1}}, {{10, 100, false, false, 1}},
                          {{10, 55, false, true, 1}}}));
        // The paragraph is cut too: its slices are inside the box's, with
        // its lines.
        for (const auto& page : pages) {
            ASSERT_EQ(page.body.size(), 1u);
            ASSERT_EQ(page.body[0].children.size(), 1u);
            EXPECT_EQ(page.body[0].children[0].box()->slice_of, 2u);
        }
        EXPECT_EQ(pages[1].body[0].children[0].children.size(), 10u);
        EXPECT_TRUE(d.lints.empty());
    }
    // A footnote called at the top leaves a 21 px band at the first page's
    // foot (a 12 px line and the 9 px separator band): the slice ends above it.
    {
        Fragment root = box(0, 0, {framed(0, 250, {tagged_block(5, 10, {0}), paragraph(15, 23)})});
        error::Diagnostics d;
        const auto pages = paginate::paginate_with_footnotes(root, geometry(100), {note(0, 1)}, d);
        ASSERT_GE(pages.size(), 2u);
        EXPECT_EQ(painted_slices(pages)[0], (std::vector<Slice>{{10, 79, true, false, 1}}));
        expect_band_below_body(pages);
    }
}

TEST(PageSlices, WhatRemainsOfABoxBelowAllItHoldsGoesOnTheNextPage) {
    struct Case {
        const char* what;
        std::vector<Fragment> blocks;
        Slices slices;
        std::size_t lints;
    };
    const Case cases[] = {
        // 1 px taller than the body: its end shows at the top of the next
        // page, and what follows keeps its 5 px gap below it.
        {"one pixel taller than the body",
         {framed(0, 101, {box(1, 10)}), framed(106, 10)},
         {{{10, 100, true, false, 1}}, {{10, 1, false, true, 1}}},
         0},
        // A forced break after its last child is taken after it: it ends
        // on its page.
        {"a forced break after its last child",
         {framed(0, 30, {forced_after(box(5, 10))}), box(30, 10)},
         {{{10, 30, true, true, 1}}, {}},
         0},
        // An empty box that paints is cut like any other.
        {"an empty box", {framed(0, 250)},
         {{{10, 100, true, false, 1}}, {{10, 100, false, false, 1}}, {{10, 50, false, true, 1}}},
         0},
    };
    for (const Case& c : cases) {
        Fragment root = box(0, 0, c.blocks);
        error::Diagnostics d;
        const auto pages = paginate::paginate_with_footnotes(root, geometry(100), {}, d);
        EXPECT_EQ(painted_slices(pages), c.slices) << c.what;
        EXPECT_EQ(d.lints.size(), c.lints) << c.what;
    }
    // What follows the 1 px remainder: 5 px below it.
    Fragment root = box(0, 0, {framed(0, 101, {box(1, 10)}), box(106, 10)});
    error::Diagnostics d;
    const auto pages = paginate::paginate_with_footnotes(root, geometry(100), {}, d);
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[1].body.size(), 2u);
    EXPECT_EQ(pages[1].body[1].y, 10 + 1 + 5);
    // An empty box that draws nothing stays whole, clipped at the page's
    // foot; an empty remainder goes over at most 100 pages, and the rest of
    // a taller one is clipped.
    for (const auto& [block, count] : {std::pair{box(0, 250), std::size_t{1}},
                                       std::pair{framed(0, 1e6f), std::size_t{101}}}) {
        Fragment tall = box(0, 0, {block});
        error::Diagnostics lints;
        EXPECT_EQ(paginate::paginate_with_footnotes(tall, geometry(100), {}, lints).size(), count);
        EXPECT_TRUE(has_lint(lints, error::LintCode::RegionOverflow));
    }
}

TEST(PageSlices, ATableCutOverPagesRepeatsItsHeaderInsideItsSlice) {
    // A header row and a row taller than the page: a cell of 15 px lines
    // and an empty cell that paints. The lines leave 5 px at the first
    // page's foot: where the row ends, both cells end with it.
    using layout::fragment::Role;
    Fragment lines = box(20, 210, {text_column(0, 20, 14, 15)});
    lines.role = Role::DataCell;
    Fragment empty = framed(20, 210);
    empty.role = Role::DataCell;
    Fragment row = box(20, 210, {lines, empty});
    row.role = Role::TableRow;
    Fragment table = box(0, 230, {header_row(0, 20), row});
    table.role = Role::Table;
    Fragment root = box(0, 0, {table});
    error::Diagnostics d;
    const auto pages = paginate::paginate_with_footnotes(root, geometry(100), {}, d);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(painted_slices(pages),
              (Slices{{{30, 80, true, false, 5}}, {{30, 80, false, false, 5}},
                      {{30, 60, false, true, 5}}}));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        ASSERT_EQ(pages[i].body.size(), 1u);
        const Fragment& t = pages[i].body[0];
        EXPECT_EQ(t.role, Role::Table);
        ASSERT_EQ(t.children.size(), 2u);
        EXPECT_EQ(t.children[0].row_group, RowGroup::Header);
        EXPECT_EQ(t.children[0].box()->repeated, i > 0);
        const Fragment& r = t.children[1];
        EXPECT_EQ(r.role, Role::TableRow);
        ASSERT_EQ(r.children.size(), 2u);
        EXPECT_EQ(r.children[0].y + r.children[0].height, r.children[1].y + r.children[1].height);
    }
}

TEST(PageSlices, TheTableBoxBelowCaptionsIsSlicedWithItsTable) {
    // A captioned table: the caption, the table box (a decoration under the
    // rows), a header row and six rows, over two pages of 50 px.
    Fragment decoration = framed(10, 70);
    decoration.decoration = true;
    std::vector<Fragment> children{box(0, 10), decoration, header_row(10, 10)};
    for (int i = 0; i < 6; ++i) children.push_back(box(20.0f + 10.0f * i, 10));
    Fragment root = box(0, 0, {box(0, 80, std::move(children))});
    error::Diagnostics d;
    const auto pages = paginate::paginate_with_footnotes(root, geometry(50), {}, d);
    ASSERT_EQ(pages.size(), 2u);
    const auto part = [](const paginate::Page& page) {
        const Fragment& first = page.body.at(0).children.at(0);
        return Slice{first.y, first.height, first.box()->borders[0].width != 0,
                     first.box()->borders[2].width != 0, 0};
    };
    // Below the caption on the first page; from the top of the next page to
    // the table's end there, below the repeated header.
    EXPECT_EQ(part(pages[0]), (Slice{20, 40, true, false, 0}));
    EXPECT_EQ(part(pages[1]), (Slice{10, 40, false, true, 0}));
}

TEST(PageSlices, ABoxThatDrawsNothingEndsOnItsPageAboveTheFootnotes) {
    // A row taller than the page: a cell of 15 px lines and a cell holding
    // one line that calls a note. The short cell ends with its line, as far
    // as the page shows it; its empty remainder draws nothing and keeps no
    // room from the note's band.
    using layout::fragment::Role;
    Fragment lines = box(0, 210, {text_column(0, 0, 14, 15)});
    lines.role = Role::DataCell;
    Fragment call = marker(0);
    call.markers.push_back(0);
    Fragment short_cell = box(0, 210, {box(0, 15, {run(0, 15, 50), call})});
    short_cell.role = Role::DataCell;
    Fragment row = box(0, 210, {lines, short_cell});
    row.role = Role::TableRow;
    Fragment root = box(0, 0, {row});
    error::Diagnostics d;
    const auto pages = paginate::paginate_with_footnotes(root, geometry(100), {note(0, 2)}, d);
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(band_lines(pages[0].footnotes), (std::vector<int>{0, 1}));
    EXPECT_FALSE(has_lint(d, error::LintCode::FootnoteConvergence));
    expect_band_below_body(pages);
}
