// Inline layout with the test font: at 10 px a character is 10 wide, a space
// 5, and a line 10 high (ascent 8, descent 2).
#include <gtest/gtest.h>

#include "layout/inline.hpp"
#include "layout_test_util.hpp"

using namespace vellum;
using namespace vellum::layout::inline_;
using vellum::layout_test::registry;
using vellum::layout::value::TextAlign;
using vellum::layout::value::VerticalAlign;

namespace {

// Each registry is built once, on first use, and kept for the rest of the run. The builtin one
// also holds the built-in faces that the fallback tests rely on.
const text::registry::FontRegistry& fonts(bool builtin = false) {
    static const auto plain = registry(false);
    static const auto with_builtin = registry(true);
    return builtin ? *with_builtin : *plain;
}

// Every run uses the plain registry's first user face and the single family "Test". no_wrap is set
// only for Pre and NoWrap, so PreWrap and PreLine runs may still wrap.
InlineRun run(std::string text, Space space = Space::Normal, float size = 10, std::uint32_t id = 1) {
    InlineRun r;
    r.text = std::move(text);
    r.face = fonts().user[0];
    static const std::vector<std::string> families{"Test"};
    r.families = families;
    r.size = size;
    r.id = id;
    r.space = space;
    r.no_wrap = space == Space::Pre || space == Space::NoWrap;
    return r;
}

std::vector<float> widths(const Paragraph& p) {
    std::vector<float> out;
    for (const InlineLine& l : p.lines) out.push_back(l.width);
    return out;
}

// Every line gets the same span from 0 to width, whatever vertical position is asked for. Per
// ForcedBreaks and LineHeightsAndVerticalAlign, strut is the height of an empty line and also the
// least height of any line.
Paragraph lay_pieces(std::vector<Piece> pieces, float width, float strut = 0,
                     TextAlign text_align = TextAlign::Left, bool builtin = false) {
    error::Diagnostics d;
    const LineWidthAt at = [width](float) { return std::pair<float, float>{0, width}; };
    return layout_paragraph_in(std::move(pieces), fonts(builtin), text_align, d, at, strut);
}

std::vector<Piece> one(InlineRun r) {
    std::vector<Piece> p;
    p.emplace_back(std::move(r));
    return p;
}

}  // namespace

TEST(InlineLayout, BreaksAndWhiteSpaceModes) {
    struct Case {
        const char* name;
        std::string text;
        Space space;
        float width;
        std::vector<float> lines;
    };
    // Worked widths. "aa bb" is 20 + 5 + 20 = 45, which fits in 50, so "cc" starts a second line
    // of 20. Three no-break spaces add 15, giving 40 + 15 = 55. In pre, a tab after one character
    // advances to column 8: 7 spaces × 5 = 35. After a line feed, the tab starts at column 0 and
    // covers 8 × 5 = 40. Under nowrap, a normal space after a no-break space is kept: 20 + 5 + 5 +
    // 20 = 50. In pre-wrap, the spaces at the end of the first line are not counted in its width
    // of 20.
    const Case cases[] = {
        {"greedy fill", "aa bb cc", Space::Normal, 50, {45, 20}},
        {"leading, trailing and repeated spaces collapse", "  aa   bb  ", Space::Normal, 500, {45}},
        {"line feeds and tabs are spaces", "aa\n\t bb", Space::Normal, 500, {45}},
        // No-break spaces are set as spaces of the run's space width: they
        // neither collapse nor break.
        {"no-break space does not break", "aa\u00A0bb", Space::Normal, 25, {45}},
        {"narrow no-break space does not break", "aa\u202Fbb", Space::Normal, 25, {45}},
        {"no-break spaces do not collapse", "aa\u00A0\u00A0\u00A0bb", Space::Normal, 500, {55}},
        {"a leading no-break space stays", "  \u00A0aa", Space::Normal, 500, {25}},
        {"spaces around a no-break space collapse apart", "aa \u00A0 bb", Space::Normal, 500,
         {55}},
        {"a lone no-break space is a line", "\u00A0", Space::Normal, 500, {5}},
        {"nowrap keeps no-break spaces", "aa\u00A0 bb", Space::NoWrap, 30, {50}},
        {"no-break space in pre-line", "\u00A0\u00A0aa\nbb", Space::PreLine, 500, {30, 20}},
        {"word wider than the line overflows alone", "aaaaaaa bb", Space::Normal, 30, {70, 20}},
        {"width 0: one word per line", "aa bbb c", Space::Normal, 0, {20, 30, 10}},
        {"nowrap never breaks", "aa bb cc", Space::NoWrap, 30, {70}},
        {"nowrap collapses indentation", "\n    aa bb\n  ", Space::NoWrap, 30, {45}},
        {"pre keeps spaces and does not wrap", "aa  bb", Space::Pre, 20, {50}},
        {"pre line feed is a forced break", "aa\nbbb", Space::Pre, 500, {20, 30}},
        {"pre tab advances to the next 8 columns", "a\tb", Space::Pre, 500, {10 + 35 + 10}},
        {"pre tab after a line feed", "abc\n\tb", Space::Pre, 500, {30, 40 + 10}},
        {"pre-wrap keeps spaces and wraps", "aa  bb", Space::PreWrap, 30, {20, 20}},
        {"pre-wrap keeps leading spaces", "  aa", Space::PreWrap, 500, {30}},
        {"pre-wrap line feed", "aa\nbb", Space::PreWrap, 500, {20, 20}},
        {"pre-line collapses spaces, keeps line feeds", "aa   bb \n cc", Space::PreLine, 500, {45, 20}},
    };
    for (const Case& c : cases) {
        error::Diagnostics d;
        std::vector<InlineRun> runs{run(c.text, c.space)};
        // layout_runs takes one fixed width for every line, where lay_pieces passes a per-line
        // callback.
        const Paragraph p = layout_runs(std::move(runs), fonts(), TextAlign::Left, d, c.width);
        EXPECT_EQ(widths(p), c.lines) << c.name;
        // None of these inputs may produce a lint.
        EXPECT_TRUE(d.lints.empty()) << c.name;
    }
}

TEST(InlineLayout, ForcedBreaks) {
    struct Case {
        const char* name;
        std::vector<const char*> pieces;  // "<br>" is a break
        float width;
        std::vector<float> heights;
    };
    // Heights are taken with a 4 px strut, so text lines are 10 and an empty line between two
    // breaks is 4. A word wider than the line still ends its line at the following break, and that
    // break adds no empty line.
    const Case cases[] = {
        {"word, break, word", {"aa", "<br>", "bb"}, 500, {10, 10}},
        {"trailing break adds no line", {"aa", "<br>"}, 500, {10}},
        {"two breaks give a strut-high empty line", {"aa", "<br>", "<br>", "bb"}, 500, {10, 4, 10}},
        {"break after an overflowing line joins it", {"aaaaaaa", "<br>", "bb"}, 30, {10, 10}},
        {"break after an overflowing second word", {"a aaaaaaa", "<br>", "b"}, 30, {10, 10, 10}},
    };
    for (const Case& c : cases) {
        std::vector<Piece> pieces;
        for (const char* p : c.pieces) {
            if (std::string_view(p) == "<br>") {
                pieces.emplace_back(Break{});
            } else {
                pieces.emplace_back(run(p));
            }
        }
        const Paragraph para = lay_pieces(std::move(pieces), c.width, 4);
        std::vector<float> heights;
        for (const InlineLine& l : para.lines) heights.push_back(l.height);
        EXPECT_EQ(heights, c.heights) << c.name;
    }
}

// Words keep the faces of their own runs when later groups follow them.
TEST(InlineLayout, FacesSurviveLaterGroups) {
    InlineRun bold = run("aa");
    bold.face = fonts().user[1];
    bold.weight = 700;
    std::vector<Piece> pieces;
    pieces.emplace_back(bold);
    pieces.emplace_back(Break{});
    pieces.emplace_back(run("bb"));
    pieces.emplace_back(Break{});
    pieces.emplace_back(run("cc"));
    const Paragraph p = lay_pieces(std::move(pieces), 500);
    ASSERT_EQ(p.lines.size(), 3u);
    // runs_of gives the glyph runs belonging to one line. The expected weights are 700 for the
    // bold run and 400 for the run that run() built.
    ASSERT_FALSE(p.runs_of(p.lines[0]).empty());
    ASSERT_FALSE(p.runs_of(p.lines[1]).empty());
    EXPECT_EQ(p.runs_of(p.lines[0])[0].face.weight, 700);
    EXPECT_EQ(p.runs_of(p.lines[1])[0].face.weight, 400);
}

TEST(InlineLayout, FallbackAndMissingGlyphs) {
    // é is not in the test font: a built-in face draws it, in a run of its own.
    {
        error::Diagnostics d;
        InlineRun r = run("a\u00E9b");
        // "a", "é" and "b" come back as three glyph runs, because the fallback face splits the
        // original run. A glyph id of 0 counts as the missing glyph throughout these tests.
        const Paragraph p = layout_runs({r}, fonts(true), TextAlign::Left, d, 500);
        ASSERT_EQ(p.lines.size(), 1u);
        ASSERT_EQ(p.runs_of(p.lines[0]).size(), 3u);
        EXPECT_EQ(p.runs_of(p.lines[0])[0].face.family, "Test");
        EXPECT_NE(p.runs_of(p.lines[0])[1].face.family, "Test");
        EXPECT_NE(p.runs_of(p.lines[0])[1].glyphs[0].glyph_id, 0);
        EXPECT_TRUE(d.lints.empty());
    }
    // Characters no face has: one lint per run, again on every layout.
    {
        error::Diagnostics d;
        // Both passes share one Diagnostics. Two lints are expected, one per pass for the first
        // run: "ok" adds none, and the message lists each missing character by code point, leaving
        // out the "x".
        for (int pass = 0; pass < 2; ++pass) {
            layout_runs({run("\u0378x\u0379\u0380"), run("ok")}, fonts(true), TextAlign::Left, d, 500);
        }
        ASSERT_EQ(d.lints.size(), 2u);
        EXPECT_EQ(d.lints[0].code, error::LintCode::NotdefGlyph);
        EXPECT_EQ(d.lints[0].message,
                  "glyph missing from all fonts: U+0378 \u0378, U+0379 \u0379, U+0380 \u0380");
    }
    // Control characters and white space are never missing and never drawn
    // as the missing glyph; inside nowrap and pre words they are spaces.
    struct Case {
        const char* name;
        std::string text;
        Space space;
        std::size_t glyphs;
    };
    // Only the letters of the Normal and NoWrap texts are counted: "Total" gives 5 and "abc" gives
    // 3. In pre, the vertical tab and the form feed each add a glyph, 3 letters + 2 = 5, while a
    // pre tab adds none.
    const Case cases[] = {
        {"indented template text", "\n\t\tTotal\r\n\t", Space::Normal, 5},
        {"nowrap collapses them", "a\tb\nc", Space::NoWrap, 3},
        {"pre", "a\x0B" "b\fc", Space::Pre, 5},
        {"pre tab is blank", "a\tb", Space::Pre, 2},
    };
    for (const Case& c : cases) {
        error::Diagnostics d;
        const Paragraph p = layout_runs({run(c.text, c.space)}, fonts(), TextAlign::Left, d, 500);
        std::size_t n = 0;
        for (const InlineLine& l : p.lines) {
            for (const GlyphRun& g : p.runs_of(l)) {
                n += g.glyphs.size();
                for (const auto& pg : g.glyphs) EXPECT_NE(pg.glyph_id, 0) << c.name;
            }
        }
        EXPECT_EQ(n, c.glyphs) << c.name;
        EXPECT_TRUE(d.lints.empty()) << c.name;
    }
}

TEST(InlineLayout, LineHeightsAndVerticalAlign) {
    // A 12 px run next to a super or sub 12 px run: glyphs 3.96 above or 2.4
    // below the baseline.
    for (const auto& [code, shift] : {std::pair{VerticalAlign::Super, -3.96f}, {VerticalAlign::Sub, 2.4f}}) {
        InlineRun base = run("a", Space::Normal, 12, 1);
        InlineRun shifted = run("b", Space::Normal, 12, 2);
        shifted.vertical_align = code;
        std::vector<Piece> pieces;
        pieces.emplace_back(base);
        pieces.emplace_back(shifted);
        const Paragraph p = lay_pieces(std::move(pieces), 500);
        ASSERT_EQ(p.lines.size(), 1u);
        ASSERT_EQ(p.runs_of(p.lines[0]).size(), 2u);
        // y grows downward, so a negative difference means the shifted glyph sits higher.
        EXPECT_NEAR(p.runs_of(p.lines[0])[1].glyphs[0].y - p.runs_of(p.lines[0])[0].glyphs[0].y, shift, 1e-4);
    }
    // Line height: the strut, the run's line-height, half-leading.
    {
        InlineRun r = run("a");
        r.line_height = 30;
        const Paragraph p = lay_pieces(one(r), 500);
        EXPECT_EQ(p.lines[0].height, 30);
        EXPECT_EQ(p.runs_of(p.lines[0])[0].glyphs[0].y, 18);  // 8 + (30 - 10) / 2
        // A 24 px strut lifts a line whose text alone is 10 high to 24.
        EXPECT_EQ(lay_pieces(one(run("a")), 500, 24).lines[0].height, 24);
        // With one line, the paragraph's bottom is that line's height.
        EXPECT_EQ(p.bottom, 30);
    }
    // Atomic boxes of margin-box height 20 on a 10 px line.
    struct Case {
        VerticalAlign code;
        float line_height;
        float top;
    };
    // The box's border box is 18 high, plus a 2 px top margin, for a margin box of 20. At
    // baseline, the box bottom rests on the baseline, so the line holds ascent 20 plus the text's
    // descent 2, which is 22. Under top and bottom, the line is just the box's 20. Super raises
    // the box by 0.33 × its 10 px font size, giving the expected top of −3.3.
    const Case cases[] = {
        {VerticalAlign::Baseline, 22, 0},  // ascent 20 + descent 2; box bottom on the baseline
        {VerticalAlign::Middle, 22, 1},
        {VerticalAlign::Top, 20, 0},
        {VerticalAlign::Bottom, 20, 0},
        {VerticalAlign::Super, 22, -3.3f},
    };
    for (const Case& c : cases) {
        std::vector<Piece> pieces;
        pieces.emplace_back(run("a"));
        AtomicBox box;
        box.width = 30;
        box.height = 18;
        box.margin_top = 2;
        box.margin_left = 3;
        box.font_size = 10;
        box.vertical_align = c.code;
        pieces.emplace_back(box);
        const Paragraph p = lay_pieces(std::move(pieces), 500);
        ASSERT_EQ(p.lines.size(), 1u);
        EXPECT_FLOAT_EQ(p.lines[0].height, c.line_height) << int(c.code);
        ASSERT_EQ(p.lines[0].atomics.size(), 1u);
        // Placed after "a" and its margin: x = 10 + 3; y is the border-box top.
        EXPECT_FLOAT_EQ(p.lines[0].atomics[0].second.first, 13) << int(c.code);
        // The stored y is the border-box top, so each expected top is moved down by the 2 px top
        // margin.
        EXPECT_NEAR(p.lines[0].atomics[0].second.second, c.top + 2, 1e-4) << int(c.code);
    }
}

TEST(InlineLayout, TextAlign) {
    struct Case {
        TextAlign code;
        std::string text;
        float x;
    };
    // Worked positions in a 100 px line. "aa bb" is 45 wide, so right alignment starts it at 55
    // and centring at 27.5. Leading and trailing spaces collapse, so the padded texts align the
    // same way. "aaaaaaaaaaaa" is 120 wide and still starts at 0 under right alignment. A single
    // justified line stays at 0.
    const Case cases[] = {
        {TextAlign::Left, "aa bb", 0},       {TextAlign::Right, "aa bb", 55},
        {TextAlign::Center, "aa bb", 27.5f}, {TextAlign::Justify, "aa bb", 0},
        {TextAlign::Right, "aa bb   ", 55},  {TextAlign::Center, "  aa bb ", 27.5f},
        {TextAlign::Right, "aaaaaaaaaaaa", 0},
    };
    for (const Case& c : cases) {
        const Paragraph p = lay_pieces(one(run(c.text)), 100, 0, c.code);
        ASSERT_EQ(p.lines.size(), 1u);
        EXPECT_EQ(p.runs_of(p.lines[0])[0].glyphs[0].x, c.x) << c.text << " align " << int(c.code);
    }
}

TEST(InlineLayout, GlyphRunsMergeAndLetterSpacing) {
    std::vector<Piece> pieces;
    pieces.emplace_back(run("ab ", Space::Normal, 10, 7));
    pieces.emplace_back(run("cd", Space::Normal, 10, 7));
    pieces.emplace_back(run("ef", Space::Normal, 10, 8));
    Paragraph p = lay_pieces(std::move(pieces), 500);
    // Runs with the same id merge: "ab " and "cd", both id 7, give one glyph run of 4 glyphs,
    // since the space is not counted. "ef", with id 8, gives a second run. The third glyph, "c",
    // sits at 20 + 5 = 25.
    ASSERT_EQ(p.runs_of(p.lines[0]).size(), 2u);
    EXPECT_EQ(p.runs_of(p.lines[0])[0].glyphs.size(), 4u);
    EXPECT_EQ(p.runs_of(p.lines[0])[0].glyphs[2].x, 25);  // "ab" + space

    InlineRun spaced = run("abc");
    spaced.letter_spacing = 2;
    p = lay_pieces(one(spaced), 500);
    // The width is 3 × (10 + 2) = 36, and the third glyph starts after two spaced glyphs, at 2 ×
    // 12 = 24.
    EXPECT_EQ(p.lines[0].width, 36);  // after every glyph, the last one too
    EXPECT_EQ(p.runs_of(p.lines[0])[0].glyphs[2].x, 24);
}

// Through block layout: nested inline elements keep a sub or super shift.
TEST(InlineLayout, ShiftSurvivesNestedInlineElements) {
    struct Case {
        const char* html;
        bool atomic;
    };
    const Case cases[] = {
        {"<p>x<sup><b>1</b></sup></p>", false},
        {"<p>x<sup><a href=\"#n1\">1</a></sup></p>", true},
    };
    for (const Case& c : cases) {
        const auto laid = layout_test::lay(c.html);
        const auto t = layout_test::texts(laid.root);
        ASSERT_EQ(t.size(), 2u) << c.html;
        const float base_y = t[0]->y + t[0]->text()->glyph_run()[0].y;
        const float sup_y = t[1]->y + t[1]->text()->glyph_run()[0].y;
        EXPECT_LT(sup_y, base_y - 2) << c.html;  // sup text is 0.83 × 10 px: shifted 2.74 up
        if (c.atomic) {
            // find returns a fragment whose xref carries a link. The href "#n1" is expected to be
            // stored as "n1", without the hash.
            const auto* link = layout_test::find(laid.root, [](const auto& f) {
                return f.xref.link.has_value();
            });
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(*link->xref.link, "n1");
        }
    }
}

// Printable ASCII with collapsible white space takes a shorter way to its
// words; pre-line without line feeds collapses and breaks the same way
// through the general one, so both must set the same lines and glyphs.
TEST(InlineLayout, PlainTextMatchesTheGeneralPath) {
    struct Part {
        const char* text;  // none: an atomic box 15 wide
        float size;
        std::uint32_t id;
    };
    struct Case {
        const char* name;
        std::vector<Part> parts;
        float width;
    };
    const Case cases[] = {
        {"one run", {{"aa bb  cc ddd", 10, 1}}, 45},
        {"word across runs", {{"aa b", 10, 1}, {"b cc", 12, 2}, {"c", 10, 3}}, 50},
        {"space opens the next run", {{"aa", 10, 1}, {" bb", 12, 2}, {"  cc ", 10, 3}}, 35},
        {"space closes a run", {{"aa ", 10, 1}, {"bb", 12, 2}, {" ", 10, 3}, {"cc", 10, 4}}, 500},
        {"white space only runs", {{" \t ", 10, 1}, {"aa", 10, 2}, {"\r\f", 12, 3}, {"bb", 10, 4}}, 0},
        {"empty runs", {{"", 10, 1}, {"aa bb", 10, 2}, {"", 12, 3}, {"cc", 10, 4}}, 25},
        {"space after an atomic box", {{"aa", 10, 1}, {nullptr, 0, 0}, {" bb cc", 12, 2}}, 60},
        {"atomic box inside a word", {{"aa", 10, 1}, {nullptr, 0, 0}, {"bb ", 10, 2}, {"c", 12, 3}}, 40},
    };
    for (const Case& c : cases) {
        std::vector<Paragraph> laid;
        // laid[0] is the Normal layout and laid[1] the PreLine one, built from the same parts and
        // width.
        for (const Space space : {Space::Normal, Space::PreLine}) {
            std::vector<Piece> pieces;
            for (const Part& part : c.parts) {
                if (part.text == nullptr) {
                    // An atomic box 15 wide and 10 high, standing in a part whose text is null.
                    pieces.emplace_back(AtomicBox{.fragment = 0, .width = 15, .height = 10});
                } else {
                    pieces.emplace_back(run(part.text, space, part.size, part.id));
                }
            }
            laid.push_back(lay_pieces(std::move(pieces), c.width));
        }
        const Paragraph& plain = laid[0];
        const Paragraph& general = laid[1];
        // The two paths must agree on the line count and, per line, on width, height and atomic
        // positions, and on the ids and glyphs of each run.
        ASSERT_EQ(plain.lines.size(), general.lines.size()) << c.name;
        for (std::size_t l = 0; l < plain.lines.size(); ++l) {
            const InlineLine& a = plain.lines[l];
            const InlineLine& b = general.lines[l];
            EXPECT_EQ(a.width, b.width) << c.name << " line " << l;
            EXPECT_EQ(a.height, b.height) << c.name << " line " << l;
            EXPECT_EQ(a.atomics, b.atomics) << c.name << " line " << l;
            ASSERT_EQ(plain.runs_of(a).size(), general.runs_of(b).size()) << c.name << " line " << l;
            for (std::size_t r = 0; r < plain.runs_of(a).size(); ++r) {
                EXPECT_EQ(plain.runs_of(a)[r].id, general.runs_of(b)[r].id) << c.name;
                EXPECT_EQ(plain.runs_of(a)[r].glyphs, general.runs_of(b)[r].glyphs) << c.name;
            }
        }
    }
}
