/*
 * Tests for layout fragments: the default field values, translate, clone, deep-tree handling and
 * internal link targets. translate shifts a box and all of its descendants by one offset but
 * leaves the glyph offsets inside text runs unchanged. clone copies the box tree deeply but shares
 * the glyph runs. Deep chains of 200,000 boxes must copy, translate, move-assign and be destroyed
 * intact. The helpers build a text fragment and a single-child chain, and measure a chain by
 * following first children.
 */
#include <gtest/gtest.h>

#include "layout/fragment.hpp"

using namespace vellum;
using namespace vellum::layout::fragment;

namespace {

// Puts the given glyphs into a const GlyphRun held by shared_ptr, so clones can point at the same
// run; the glyph positions stay exactly as passed.
Fragment text_fragment(float x, float y, std::vector<PositionedGlyph> glyphs) {
    Fragment f;
    f.x = x;
    f.y = y;
    TextContent text;
    text.glyphs = std::make_shared<const GlyphRun>(std::move(glyphs));
    text.size = 12;
    f.content = std::move(text);
    return f;
}

// A chain of `depth` nested boxes, each one pixel right of its parent.
Fragment chain(std::size_t depth) {
    // Each new child goes under the previous one, with x equal to its depth index. For example,
    // depth 3 gives x values 0, 1 and 2, so the deepest box has x of depth minus 1.
    Fragment root;
    Fragment* at = &root;
    for (std::size_t i = 1; i < depth; ++i) {
        at->children.emplace_back();
        at = &at->children.back();
        at->x = static_cast<float>(i);
    }
    return root;
}

// The root counts as 1, so the result equals the depth passed to chain.
std::size_t chain_depth(const Fragment& f) {
    std::size_t depth = 1;
    const Fragment* at = &f;
    while (!at->children.empty()) {
        at = &at->children.front();
        ++depth;
    }
    return depth;
}

}  // namespace

TEST(LayoutFragment, DefaultsMatchTheUnnamedFieldsOfEveryShape) {
    const Fragment f;
    EXPECT_NE(f.box(), nullptr);
    EXPECT_TRUE(f.markers.empty());
    EXPECT_FALSE(f.xref.anchor || f.xref.link || f.alt || f.z_index);
    EXPECT_EQ(f.row_group, RowGroup::Body);
    EXPECT_EQ(f.orphans, 2);
    EXPECT_EQ(f.widows, 2);
    EXPECT_EQ(f.role, Role::None);
    EXPECT_EQ(f.break_before, layout::value::BreakRule::Auto);
}

TEST(LayoutFragment, TranslateMovesEveryDescendantButNotGlyphs) {
    Fragment root;
    root.width = 100;
    Fragment child;
    child.x = 10;
    child.y = 20;
    child.children.push_back(text_fragment(11, 21, {{1.5f, 9.0f, 7}}));
    root.children.push_back(std::move(child));
    // Each descendant moves by the same offset as the root. The child goes from (10, 20) to (15,
    // 17) and the text from (11, 21) to (16, 18), while the width stays 100.
    root.translate(5, -3);
    EXPECT_EQ(root.x, 5);
    EXPECT_EQ(root.y, -3);
    EXPECT_EQ(root.width, 100);
    EXPECT_EQ(root.children[0].x, 15);
    EXPECT_EQ(root.children[0].y, 17);
    const Fragment& text = root.children[0].children[0];
    EXPECT_EQ(text.x, 16);
    EXPECT_EQ(text.y, 18);
    EXPECT_EQ(text.text()->glyph_run()[0], (PositionedGlyph{1.5f, 9.0f, 7}));
}

TEST(LayoutFragment, TranslateReachesEveryDescendantOfAWideTree) {
    // More subtrees wait at once than the walk keeps in its local stack.
    Fragment root;
    for (int i = 0; i < 100; ++i) {
        Fragment child;
        child.y = static_cast<float>(i);
        // Each of the 100 children gets three grandchildren, and each grandchild has one child of
        // its own, so 300 subtrees wait at once.
        for (int k = 0; k < 3; ++k) child.children.emplace_back().children.emplace_back();
        root.children.push_back(std::move(child));
    }
    root.translate(2, 1);
    for (int i = 0; i < 100; ++i) {
        const Fragment& child = root.children[static_cast<std::size_t>(i)];
        EXPECT_EQ(child.y, static_cast<float>(i) + 1);
        for (const Fragment& g : child.children) {
            EXPECT_EQ(g.x, 2);
            EXPECT_EQ(g.children[0].x, 2);
            EXPECT_EQ(g.children[0].y, 1);
        }
    }
}

TEST(LayoutFragment, CloneIsDeepButSharesGlyphRuns) {
    Fragment root;
    root.xref.anchor = "intro";
    root.children.push_back(text_fragment(1, 2, {{0, 0, 3}, {5, 0, 4}}));
    // The changes made to the copy below must leave the root's position and anchor as they were.
    Fragment copy = root.clone();
    copy.translate(100, 0);
    copy.xref.anchor = "changed";
    EXPECT_EQ(root.children[0].x, 1);
    EXPECT_EQ(root.xref.anchor, "intro");
    EXPECT_EQ(copy.children[0].x, 101);
    EXPECT_EQ(copy.children[0].text()->glyphs.get(), root.children[0].text()->glyphs.get());
}

TEST(LayoutFragment, DeepTreesCopyTranslateAndDropWithoutRecursion) {
    // Deep enough that recursive copying or destruction would exhaust the
    // stack, in particular under the sanitizer build.
    constexpr std::size_t DEPTH = 200'000;
    Fragment root = chain(DEPTH);
    Fragment copy = root;
    EXPECT_EQ(chain_depth(copy), DEPTH);
    copy.translate(1, 1);
    const Fragment* at = &copy;
    while (!at->children.empty()) at = &at->children.front();
    // The deepest box starts at x DEPTH minus 1, and translate adds 1, giving DEPTH.
    EXPECT_EQ(at->x, static_cast<float>(DEPTH));
    // Assigning a subtree of itself keeps that subtree.
    copy = std::move(copy.children.front());
    EXPECT_EQ(chain_depth(copy), DEPTH - 1);
    copy = root;  // copy-assignment over a deep tree
    EXPECT_EQ(chain_depth(copy), DEPTH);
}

TEST(LayoutFragment, LinkTargetsComeOnlyFromInternalHrefs) {
    // A target needs "#" followed by a non-empty name. A bare "#", an empty string or a path
    // before the "#" gives nothing.
    EXPECT_EQ(link_target("#"), std::nullopt);
    EXPECT_EQ(link_target("#intro"), "intro");
    EXPECT_EQ(link_target("doc.html#intro"), std::nullopt);
    EXPECT_EQ(link_target(""), std::nullopt);
    // Only the first "href" attribute counts.
    EXPECT_EQ(link_of({{"href", "https://x"}, {"href", "#a"}}), std::nullopt);
    EXPECT_EQ(link_of({{"class", "x"}, {"href", "#a"}, {"href", "#b"}}), "a");
    // The attribute name must match case exactly.
    EXPECT_EQ(link_of({{"HREF", "#a"}}), std::nullopt);
}
