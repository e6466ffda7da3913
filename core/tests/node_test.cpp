/*
 * Tests for the node module: the lookup from names to TKind values, and copying of Element trees.
 */
#include <gtest/gtest.h>

#include "node.hpp"

using namespace vellum;

// Only the exact lower-case name matches, with no trimming or prefix. The loop checks that t_name
// and t_kind undo each other for every kind from 0 to T_KIND_COUNT - 1.
TEST(TKind, LookupIsExactAndCaseSensitive) {
    struct Case {
        std::string_view name;
        std::optional<node::TKind> kind;
    };
    const Case cases[] = {
        {"page", node::TKind::Page},
        {"pages", node::TKind::Pages},
        {"footnote", node::TKind::Footnote},
        {"footnote-separator", node::TKind::FootnoteSeparator},
        {"running-header", node::TKind::RunningHeader},
        {"endnotes", node::TKind::Endnotes},
        {"Page", std::nullopt},
        {"page ", std::nullopt},
        {"", std::nullopt},
        {"t:page", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(node::t_kind(c.name), c.kind) << c.name;
    for (int i = 0; i < node::T_KIND_COUNT; ++i) {
        auto k = static_cast<node::TKind>(i);
        EXPECT_EQ(node::t_kind(node::t_name(k)), k);
    }
}

// Changing the copy's attribute and child text leaves the original as it was, so the copy holds
// its own attrs and children. A plain div has no TKind.
TEST(Node, CloneSharesNothing) {
    node::Element e{std::string("div"), {{"class", "a"}}, {node::Node::text("x")}};
    node::Element copy = e;
    copy.attrs[0].value = "b";
    copy.children[0].as_text() = "y";
    EXPECT_EQ(*e.attr("class"), "a");
    EXPECT_EQ(e.children[0].as_text(), "x");
    EXPECT_TRUE(e.is_tag("div"));
    EXPECT_FALSE(e.t().has_value());
}
