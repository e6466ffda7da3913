/*
 * Tests the footnote and running-band steps of rendering on hand-built nodes and fragments.
 * Footnote sources are gathered from a node tree and then given marks, either continuously or
 * restarting on each page. Calls found among laid-out fragments decide which sources count as
 * called. Separate tests cover finding the footnote-reset attribute, building the note paragraph,
 * clipping a header or footer region to its band height, and storing a band into a page.
 */
#include <gtest/gtest.h>

#include "paginate/footnotes.hpp"
#include "render/bands.hpp"
#include "render/footnotes.hpp"

using namespace vellum;
using node::Node;
using node::TKind;

namespace {

// The element is keyed by the footnote kind rather than by a tag string, unlike p below.
Node footnote(std::vector<node::Attr> attrs, std::vector<Node> body) {
    return Node::element(node::Element{TKind::Footnote, std::move(attrs), std::move(body)});
}
Node p(std::vector<Node> children) {
    return Node::element(node::Element{std::string("p"), {}, std::move(children)});
}

}  // namespace

TEST(FootnoteSources, CollectedDepthFirstWithMarks) {
    const node::Document doc{
        p({Node::text("a"), footnote({}, {Node::text("one"), footnote({}, {Node::text("in")})})}),
        p({footnote({{"x", "1"}, {"mark", "*"}, {"mark", "+"}}, {Node::text("two")})}),
        footnote({}, {}),
    };
    std::vector<render::FootnoteSrc> sources;
    // Only three sources despite the nested footnote: the inner one is not collected as a source
    // of its own.
    for (const Node& n : doc) render::collect_footnotes_node(n, sources);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].body.size(), 2u);  // the inner footnote stays in the outer body
    EXPECT_FALSE(sources[0].mark.has_value());
    // With two mark attributes, the first one ("*") is kept.
    EXPECT_EQ(sources[1].mark, "*");
    EXPECT_TRUE(sources[2].body.empty());

    // Explicit marks take no number, so the third source gets "2", not "3".
    EXPECT_EQ(render::continuous_marks(sources, {true, true, true}),
              (render::Marks{"1", "*", "2"}));
    // A footnote without a call gets no mark and takes no number.
    EXPECT_EQ(render::continuous_marks(sources, {false, true, true}),
              (render::Marks{std::nullopt, "*", "1"}));
}

namespace {

// A marker fragment naming a source index; nullopt models a call that names no source.
layout::fragment::Fragment call(std::optional<std::uint32_t> source,
                                TKind kind = TKind::Footnote) {
    layout::fragment::FragmentFields f;
    f.content = layout::fragment::MarkerContent{kind, source};
    return layout::fragment::Fragment(std::move(f));
}

}  // namespace

TEST(FootnoteCalls, EachCallStandsForItsOwnSource) {
    // Calls in an order other than the sources' (a table's footer rows laid
    // out after its body), one for a source out of range, one without a
    // source and a marker of another kind; sources 1 and 3 have no call.
    layout::fragment::Fragment root;
    root.children.push_back(call(2));
    root.children.emplace_back().children.push_back(call(0));
    root.children.push_back(call(7));
    root.children.push_back(call(std::nullopt));
    root.children.push_back(call(1, TKind::Page));
    // tag_markers_in searches nested children (the call to 0 sits one level down) and ignores
    // indexes at or beyond the count given (7 ≥ 4), calls without a source and markers of other
    // kinds. It returns one flag per source.
    EXPECT_EQ(render::tag_markers_in(root, 4), (std::vector<bool>{true, false, true, false}));
    // An accepted source index is recorded in the call fragment's markers.
    EXPECT_EQ(root.children[0].markers, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(root.children[1].children[0].markers, (std::vector<std::uint32_t>{0}));
    for (std::size_t i = 2; i < root.children.size(); ++i) {
        EXPECT_TRUE(root.children[i].markers.empty()) << i;
    }

    // Per page, numbers follow the calls on the page; a source called on no
    // page gets no mark.
    std::vector<render::FootnoteSrc> sources(4);
    sources[2].mark = "*";
    std::vector<paginate::Page> pages(2);
    pages[0].body.push_back(std::move(root.children[0]));
    pages[1].body.push_back(std::move(root.children[1]));
    // Numbering restarts on each page: source 0, alone on page 1, gets "1", and source 2 keeps its
    // explicit "*" on page 0.
    EXPECT_EQ(render::page_reset_marks(sources, pages),
              (render::Marks{"1", std::nullopt, "*", std::nullopt}));
}

TEST(FootnoteSources, FirstResetValueDecides) {
    struct Case {
        const char* what;
        Node node;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"none", p({footnote({}, {})}), std::nullopt},
        {"direct", p({footnote({{"footnote-reset", "page"}}, {})}), "page"},
        {"first wins", p({footnote({{"footnote-reset", "Page"}}, {}), footnote({{"footnote-reset", "page"}}, {})}), "Page"},
        {"searched inside a footnote without it",
         p({footnote({}, {footnote({{"footnote-reset", "page"}}, {})})}), "page"},
        {"empty value", footnote({{"footnote-reset", ""}}, {}), ""},
        {"text", Node::text("x"), std::nullopt},
    };
    // Values keep their case ("Page", not "page"), the first in document order wins, and an empty
    // value comes back as "" rather than nullopt.
    for (const Case& c : cases) EXPECT_EQ(render::find_reset_node(c.node), c.expected) << c.what;
}

TEST(FootnoteSources, NoteParagraph) {
    node::Document doc = render::note_nodes("3", {Node::text("body")});
    ASSERT_EQ(doc.size(), 1u);
    const node::Element& e = doc[0].as_element();
    EXPECT_TRUE(e.is_tag("p"));
    EXPECT_EQ(*e.attr("class"), "footnote");
    ASSERT_EQ(e.children.size(), 2u);
    // The mark is followed by one space, in its own text node ahead of the body.
    EXPECT_EQ(e.children[0].as_text(), "3 ");
    EXPECT_EQ(e.children[1].as_text(), "body");
}

namespace {

// Only the vertical position and height are set, which is all clipping looks at.
layout::fragment::Fragment block(float y, float h) {
    layout::fragment::FragmentFields f;
    f.y = y;
    f.height = h;
    return layout::fragment::Fragment(std::move(f));
}

}  // namespace

TEST(RunningBands, ClipDropsBoxesStartingAtOrBelowTheBand) {
    struct Case {
        const char* what;
        std::vector<float> tops;  // each child 10 px high
        float root_height;
        std::size_t kept;
        bool lint;
    };
    const Case cases[] = {
        {"fits", {0, 10}, 20, 2, false},
        {"within the half-pixel tolerance", {0}, 20.4f, 1, false},
        {"root taller than the band", {0, 10}, 21, 2, true},
        {"a child starts at the band height", {0, 10, 20}, 30, 2, true},
        {"a child reaching below stays whole", {0, 15}, 25, 2, true},
    };
    for (const Case& c : cases) {
        layout::fragment::Fragment root = block(0, c.root_height);
        for (float y : c.tops) root.children.push_back(block(y, 10));
        error::Diagnostics diagnostics;
        // With a band height of 20, a child whose top is at or past 20 is removed, while one
        // starting above stays whole even if it reaches below. The lint fires when the root
        // exceeds 20 by more than half a pixel: a root of 21 with both children kept still warns,
        // while 20.4 does not.
        render::clip_region(root, diagnostics, 20);
        EXPECT_EQ(root.children.size(), c.kept) << c.what;
        ASSERT_EQ(diagnostics.lints.size(), c.lint ? 1u : 0u) << c.what;
        if (c.lint) {
            EXPECT_EQ(diagnostics.lints[0].message,
                      "running region content taller than its band was clipped");
        }
    }
}

TEST(RunningBands, StoreReplacesTheNamedBand) {
    paginate::Page page;
    page.footer.push_back(block(0, 1));
    // The band name picks the field: "__header__" fills header, and "__footer__" replaces the
    // one-pixel footer block with the 7-pixel one.
    render::store_band(page, "__header__", {block(0, 5), block(5, 5)});
    render::store_band(page, "__footer__", {block(0, 7)});
    EXPECT_EQ(page.header.size(), 2u);
    ASSERT_EQ(page.footer.size(), 1u);
    EXPECT_EQ(page.footer[0].height, 7);
}
