#include <gtest/gtest.h>

#include "render.hpp"

using namespace vellum;
using node::Node;
using node::TKind;

namespace {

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
    for (const Node& n : doc) render::collect_footnotes_node(n, sources);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].body.size(), 2u);  // the inner footnote stays in the outer body
    EXPECT_FALSE(sources[0].mark.has_value());
    EXPECT_EQ(sources[1].mark, "*");
    EXPECT_TRUE(sources[2].body.empty());

    EXPECT_EQ(render::continuous_marks(sources), (std::vector<std::string>{"1", "*", "2"}));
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
    for (const Case& c : cases) EXPECT_EQ(render::find_reset_node(c.node), c.expected) << c.what;
}

TEST(FootnoteSources, NoteParagraph) {
    node::Document doc = render::note_nodes("3", {Node::text("body")});
    ASSERT_EQ(doc.size(), 1u);
    const node::Element& e = doc[0].as_element();
    EXPECT_TRUE(e.is_tag("p"));
    EXPECT_EQ(*e.attr("class"), "footnote");
    ASSERT_EQ(e.children.size(), 2u);
    EXPECT_EQ(e.children[0].as_text(), "3 ");
    EXPECT_EQ(e.children[1].as_text(), "body");
}
