// Style and layout together, from document nodes to text fragments.
#include <gtest/gtest.h>

#include "layout/layout.hpp"
#include "style/cascade.hpp"

using namespace vellum;

namespace {

// Builds an element node of the given tag with the children moved in; the middle member of Element
// is left empty.
node::Node el(std::string tag, std::vector<node::Node> children) {
    return node::Node::element(node::Element{std::move(tag), {}, std::move(children)});
}

// Pre-order walk: a fragment's own text comes before its children's, so runs are collected in tree
// order.
void collect_text(const layout::fragment::Fragment& f, std::vector<const layout::fragment::TextContent*>& out) {
    if (const auto* t = f.text()) out.push_back(t);
    for (const auto& c : f.children) collect_text(c, out);
}

}  // namespace

TEST(LayoutPipeline, RunsKeepTheirFacesAcrossBreaksAndInlineGroups) {
    // Breaks split the paragraph's text into several groups; every run must
    // still name the face it was shaped with.
    const node::Document doc{el("p", {node::Node::text("Hello "), el("b", {node::Node::text("bold")}),
                                      el("br", {}), node::Node::text("world and more words"),
                                      el("br", {}), node::Node::text("last")})};
    // Only p gets a font-family rule; the test expects the bold run and the lines after each break
    // to carry the same face as well.
    const auto cascade = style::build_cascade("p { font-family: serif }", "", {});
    const auto styled = style::cascade::style_tree(doc, cascade);
    const auto fonts = text::registry::FontRegistry::create();
    error::Diagnostics diagnostics;
    // Lays the styled tree out at a width of 400, reporting problems into diagnostics.
    const layout::fragment::Fragment root = layout::layout(styled, fonts, diagnostics, 400);
    std::vector<const layout::fragment::TextContent*> runs;
    collect_text(root, runs);
    // Two br elements split the paragraph into at least three groups, so fewer than three runs
    // means text went missing.
    ASSERT_GE(runs.size(), 3u);
    for (const auto* run : runs) {
        EXPECT_EQ(run->face.family, "Liberation Serif");
        EXPECT_FALSE(run->glyph_run().empty());
    }
    // A font-family the registry can satisfy must produce no lint.
    EXPECT_TRUE(diagnostics.lints.empty());
}
