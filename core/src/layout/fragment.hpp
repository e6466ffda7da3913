#pragma once
// The positioned output tree of layout. Coordinates are absolute within the
// layout that produced a tree (a child is not relative to its parent); a
// subtree moves with `translate`. Copying a fragment copies its subtree
// (glyph arrays and fonts are shared, not copied); copying, moving,
// translating and destroying never recurse on the tree's depth.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "../node.hpp"
#include "../text/font.hpp"
#include "value/value.hpp"

namespace vellum::layout::fragment {

// Structure roles, mapped to tagged-PDF structure types by the output.
enum class Role : std::uint8_t {
    Division = 0,  // also the root box of a layout
    Heading = 1,   // its level in `heading_level`
    Paragraph = 2,  // also the anonymous paragraphs around inline runs
    List = 3,
    ListItem = 4,
    ListBody = 5,  // no box receives it
    Table = 6,
    TableRow = 7,
    HeaderCell = 8,
    DataCell = 9,
    Figure = 10,  // replaced images
    Span = 11,
    Note = 12,  // a footnote at the page foot, an endnote
    // Codes 13 to 254 are never produced and count as none.
    None = 255,  // text runs, markers, image decorations
};

// Which cells a table header cell heads (its structure's Scope).
enum class HeaderScope : std::uint8_t {
    None,    // not a header cell
    Column,  // a cell of a header row group, or of a row of header cells
    Row,     // a header cell beside data cells in its row
};

// Row groups of table rows.
enum class RowGroup : std::uint8_t {
    Header = 0,
    Footer = 1,
    Body = 2,  // also: not a table row
};

// A glyph of a text run. `x` and `y` are relative to the text fragment's
// origin; `y` is the baseline's offset from the top of the line.
// `spaces_after` counts the blanks of the word break that follows the glyph
// on its line, before the next glyph there (collapsed white space is one,
// preserved white space one per column): the output draws them as space
// glyphs right after it, so that the text reads with its word breaks.
struct PositionedGlyph {
    float x = 0;
    float y = 0;
    std::uint16_t glyph_id = 0;
    std::uint16_t spaces_after = 0;

    bool operator==(const PositionedGlyph&) const = default;
};

using GlyphRun = std::vector<PositionedGlyph>;

struct XrefMeta {
    std::optional<std::string> anchor;  // named destination (t:anchor name)
    std::optional<std::string> link;    // internal link target, without "#"
};

// The decorations few boxes have, kept out of line: most fragments are
// boxes or text runs, and the fragment's size follows the larger of the two.
struct BoxEffects {
    std::optional<value::Gradient> gradient;
    std::optional<value::Shadow> shadow;
    std::optional<value::Transform> transform;
};

// A decorated box. `background` is absent when the box has a gradient or a
// mask image; `border_radius` is already clamped to half the shorter side.
struct BoxContent {
    value::BorderSide borders[4];  // top, right, bottom, left
    // Its gradient, shadow and transform; none when it has none of them.
    // Shared by every copy of the fragment.
    std::shared_ptr<const BoxEffects> effects;
    float border_radius = 0;
    std::optional<value::Rgba> background;
    // A table cell: the columns and rows it spans, and what it heads.
    std::uint16_t col_span = 1;
    std::uint16_t row_span = 1;
    HeaderScope scope = HeaderScope::None;
    // Pagination: a table header row repeated above its table's
    // continuation, which draws it once more but adds nothing to the
    // document's content.
    bool repeated = false;
    // Pagination: the slice one page shows of a box cut over pages (its
    // borders are those the slice draws); the same number, counted from 1,
    // on every slice of one box. 0 for any other box.
    std::uint32_t slice_of = 0;
};

// What the glyphs of a text run stand for in the document's text, for text
// extraction (`text::font::ShapedGlyph`): glyph i reads as the part
// `ranges[i]` of `text`. An empty range marks a glyph the face's reverse
// character map reads. Each shaped text a run draws from is held once, so
// the size stays linear in the text.
struct GlyphTexts {
    struct Range {
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };
    std::string text;
    std::vector<Range> ranges;  // parallel to the run's glyphs

    std::string_view of(std::size_t glyph) const {
        const Range r = ranges[glyph];
        return std::string_view(text).substr(r.begin, r.end - r.begin);
    }
};

// One run of glyphs of one face, size and colour. The glyph array is shared
// by every copy of the fragment.
struct TextContent {
    std::shared_ptr<const GlyphRun> glyphs;
    text::font::FontFace face;
    float size = 0;
    value::Rgba color;
    // What the glyphs stand for; absent when the face's reverse character
    // map reads every one of them.
    std::shared_ptr<const GlyphTexts> glyph_text = {};
    // The space added after every glyph (CSS letter-spacing), in CSS pixels;
    // the glyphs' positions include it.
    float letter_spacing = 0;

    // The glyphs, or an empty run when none were set.
    const GlyphRun& glyph_run() const;
};

// A `t:` element; draws nothing.
struct MarkerContent {
    node::TKind kind = node::TKind::Page;
    // For a footnote call: the index of its footnote among the document's
    // footnotes, in document order (nested ones not counted).
    std::optional<std::uint32_t> footnote = {};
};

// An image drawn into the fragment's rectangle.
struct ImageContent {
    std::string src;
    std::uint32_t intrinsic_width = 0;
    std::uint32_t intrinsic_height = 0;
    bool has_alpha = false;
    bool is_mask = false;
    value::Rgba mask_color;  // meaningful only when `is_mask`
};

using FragmentContent = std::variant<BoxContent, TextContent, MarkerContent, ImageContent>;

// Every field of a fragment but its children.
struct FragmentFields {
    FragmentContent content;
    std::vector<std::uint32_t> markers;  // footnote source indices (footnote tagging)
    XrefMeta xref;
    std::optional<std::string> alt;
    std::uint32_t id = 0;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    std::optional<std::int32_t> z_index;
    bool break_inside_avoid = false;
    bool positioned = false;
    // Absolutely or fixed positioned: out of the flow, so pagination never
    // breaks or pushes anything for it.
    bool out_of_flow = false;
    // Out of flow and placed by its offsets against the first page's body:
    // pagination puts it on the first page where layout put it. Layout makes
    // it a child of the root.
    bool pinned = false;
    // Draws part of its parent's own box (a background or mask image, or
    // the border and background of a table below its captions): pagination
    // leaves it out when the parent is split, as it does the parent's box.
    bool decoration = false;
    value::BreakRule break_before = value::BreakRule::Auto;
    value::BreakRule break_after = value::BreakRule::Auto;
    RowGroup row_group = RowGroup::Body;
    std::uint8_t orphans = 2;
    std::uint8_t widows = 2;
    Role role = Role::None;
    std::uint8_t heading_level = 0;
};

struct Fragment : FragmentFields {
    std::vector<Fragment> children;  // in paint order

    Fragment() = default;
    explicit Fragment(FragmentFields fields) : FragmentFields(std::move(fields)) {}
    Fragment(const Fragment& other);
    Fragment(Fragment&& other) noexcept = default;
    Fragment& operator=(const Fragment& other);
    Fragment& operator=(Fragment&& other) noexcept;
    ~Fragment();

    // Moves this fragment and every descendant by (dx, dy). Glyph positions
    // are relative and do not change.
    void translate(float dx, float dy);
    // A deep copy of the subtree (same as copying).
    Fragment clone() const { return *this; }

    // Typed access to the content; nullptr when it holds another variant.
    const BoxContent* box() const { return std::get_if<BoxContent>(&content); }
    const TextContent* text() const { return std::get_if<TextContent>(&content); }
    const MarkerContent* marker() const { return std::get_if<MarkerContent>(&content); }
    const ImageContent* image() const { return std::get_if<ImageContent>(&content); }
};

// Calls `visit` on `root` (a Fragment, const or not) and then on every
// descendant in document order: depth first, a fragment before its children.
// `stack` is scratch room, reusable between calls; a leaf needs none.
template <class F, class Visit>
void for_each_in_order(F& root, std::vector<F*>& stack, Visit&& visit) {
    visit(root);
    if (root.children.empty()) return;
    stack.clear();
    for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
        F* f = stack.back();
        stack.pop_back();
        visit(*f);
        for (auto it = f->children.rbegin(); it != f->children.rend(); ++it) stack.push_back(&*it);
    }
}

template <class F, class Visit>
void for_each_in_order(F& root, Visit&& visit) {
    std::vector<F*> stack;
    for_each_in_order(root, stack, visit);
}

// Calls `visit` on every descendant of `root` (a Fragment, const or not),
// depth first, each fragment's children in order, and stops as soon as it
// returns true; returns whether it did. Only fragments with children wait on
// the stack, which lives in a small local array and reaches the heap only in
// large nested trees.
template <class F, class Visit>
bool any_descendant(F& root, Visit&& visit) {
    constexpr std::size_t LOCAL = 32;
    std::array<F*, LOCAL> local;
    std::size_t depth = 0;
    std::vector<F*> spill;
    F* f = &root;
    while (true) {
        for (auto& child : f->children) {
            if (visit(child)) return true;
            if (child.children.empty()) continue;
            if (depth < LOCAL) {
                local[depth++] = &child;
            } else {
                spill.push_back(&child);
            }
        }
        if (!spill.empty()) {
            f = spill.back();
            spill.pop_back();
        } else if (depth > 0) {
            f = local[--depth];
        } else {
            return false;
        }
    }
}

// The link target of an "href" value: the text after a leading "#" when there
// is any; external addresses and a lone "#" give none.
std::optional<std::string> link_target(std::string_view href);

// The link target of an element's first "href" attribute (later ones are
// never looked at).
std::optional<std::string> link_of(const std::vector<node::Attr>& attrs);

}  // namespace vellum::layout::fragment
