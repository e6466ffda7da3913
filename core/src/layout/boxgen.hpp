#pragma once
// Box generation: the styled tree turned into the box tree that layout works
// on. Hidden elements and those that are not content (scripts, style sheets,
// templates, anything with the hidden attribute) are left out, runs of inline
// content between block boxes are wrapped into anonymous paragraph boxes,
// inline `t:` elements become zero-size markers, `br` a forced break,
// inline-blocks atomic inline boxes, and ordinary inline elements (internal
// links among them, their content marked with the link's target) are
// flattened into the inline content of their block. A table's children are
// completed into rows and cells with anonymous boxes where a level is left
// out (CSS 2.1 §17.2.1).
//
// Computed styles are shared with the styled tree (immutable, reference
// counted); everything else a box holds is its own. A box tree is read-only
// once built; what a layout works out for its boxes lives in the layout's
// state (block::BlockCtx), by box id.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "../error.hpp"
#include "../node.hpp"
#include "../style/cascade.hpp"
#include "properties.hpp"
#include "value/box_style.hpp"
#include "fragment.hpp"

namespace vellum::layout::boxgen {

using style::cascade::ComputedStyle;
using style::cascade::StyledElement;
using style::cascade::StyledNode;
using style::cascade::StylePtr;
using BoxStylePtr = std::shared_ptr<const value::BoxStyle>;

struct LayoutBox;

// ---------------------------------------------------------------------------
// Inline content

struct TextItem {
    std::string text;  // as in the document: no white-space processing here
    StylePtr style;    // the style of the element containing the text
    std::uint32_t id = 0;
    // Sub or super shift of an enclosing inline element, kept where the
    // text's own vertical-align is baseline; Baseline for none.
    value::VerticalAlign shift = value::VerticalAlign::Baseline;
    // The target of the internal link whose content it is; every item of
    // one link shares it. None outside links.
    std::shared_ptr<const std::string> link = {};
};

// An atomic inline box: an inline-block element.
struct AtomicItem {
    std::unique_ptr<LayoutBox> box;
    value::VerticalAlign shift = value::VerticalAlign::Baseline;  // as TextItem::shift
    std::shared_ptr<const std::string> link = {};  // as TextItem::link
};

struct BreakItem {};

// A zero-size marker for an inline `t:` element.
struct MarkerItem {
    std::optional<std::string> name;  // set only for anchors
    std::uint32_t id = 0;
    node::TKind kind = node::TKind::Page;
    std::optional<std::uint32_t> footnote;  // set only for footnotes (BuildCtx::take_footnote)
};

using InlineItem = std::variant<TextItem, AtomicItem, BreakItem, MarkerItem>;

// ---------------------------------------------------------------------------
// Box content kinds

struct BlockKind {
    std::vector<LayoutBox> boxes;
};
struct InlineKind {
    std::vector<InlineItem> items;
};
struct FlexKind {
    std::vector<LayoutBox> items;
};
struct GridKind {
    std::vector<LayoutBox> items;
};
struct TableKind {
    std::vector<LayoutBox> boxes;
};
// A `t:` element that is not an inline marker; its children are not boxed.
struct TElementKind {
    node::TKind kind = node::TKind::Page;
};

using BoxKind = std::variant<BlockKind, InlineKind, FlexKind, GridKind, TableKind, TElementKind>;

// ---------------------------------------------------------------------------
// Style resolution, memoised for one layout

// Resolved box styles keyed on (computed style, parent font size,
// containing-block width). A style without relative units and with an
// absolute font size resolves the same in every context and is kept once.
// Every resolved style stays at its address as long as the memo.
class StyleMemo {
public:
    const value::BoxStyle& resolve(const StylePtr& style, float parent_font_size,
                                   float containing_width);
    // Whether `style` resolves the same whatever the parent font size and
    // containing width.
    bool context_free(const StylePtr& style);
    // The style of one box (LayoutBox::resolved): a box whose style resolves
    // the same in every context finds it by its id after the first time.
    const value::BoxStyle& resolve_box(const LayoutBox& box, float parent_font_size,
                                       float containing_width);
    // Room for the boxes of a tree whose ids are below `count`.
    void expect_boxes(std::size_t count) { boxes_.reserve(count); }

private:
    struct Key {
        const ComputedStyle* style;
        std::uint32_t parent_font_size;  // bit patterns
        std::uint32_t containing_width;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    struct Entry {
        StylePtr keep_alive;  // the key's pointer stays unique while memoised
        BoxStylePtr resolved;
    };
    std::unordered_map<Key, Entry, KeyHash> resolved_;
    std::unordered_map<const ComputedStyle*, bool> context_free_;
    // Per box id: whether its style was looked at, and the style it resolves
    // to in every context (none when that depends on the context). The
    // computed style it was made from is kept with it, so that a box of
    // another tree with the same id never reads it.
    struct PerBox {
        const ComputedStyle* style = nullptr;
        const value::BoxStyle* fixed = nullptr;
    };
    std::vector<PerBox> boxes_;
};

// ---------------------------------------------------------------------------
// Boxes

// One box of the box tree. The tree is read-only once built: what layout
// works out for a box is kept in the layout's state, by the box's id.

struct LayoutBox {
    StylePtr style;                // empty style for the root box
    // The element's "href", "colspan" and "rowspan" attributes in document
    // order (the only ones layout reads); empty for anonymous and root boxes.
    std::vector<node::Attr> attrs;
    BoxKind kind;
    std::optional<std::string> image_src;
    bool src_is_replaced = false;  // image_src is the element's own source
    std::optional<std::string> mask_src;
    std::optional<std::string> alt;     // img boxes only
    std::optional<std::string> anchor;  // a t:anchor box: its name, the fragment's anchor
    std::optional<std::uint32_t> footnote;  // a t:footnote box (BuildCtx::take_footnote)
    std::uint32_t id = 0;
    fragment::Role role = fragment::Role::None;
    std::uint8_t heading_level = 0;
    // The element's display; TableRow and TableCell for the anonymous rows
    // and cells of a table, Block for other anonymous boxes.
    value::Display display = value::Display::Block;
    // Its "overflow" (or "overflow-x", "overflow-y") is auto, clip, hidden or
    // scroll, which starts a block formatting context.
    bool clips_overflow = false;

    // The box's resolved style for a parent font size and containing width.
    const value::BoxStyle& resolved(float parent_font_size, float containing_width,
                                    StyleMemo& memo) const;
};

// What box generation reads from one computed style.
struct StyleFacts {
    value::Display display = value::Display::Block;
    bool hidden = false;     // is_hidden
    // vertical-align sub or super; Baseline for anything else
    value::VerticalAlign shift = value::VerticalAlign::Baseline;
    std::optional<std::string> background;  // the background image's URL
    std::optional<std::string> mask;        // the mask image's URL
    bool clips_overflow = false;            // LayoutBox::clips_overflow
    // The places (bits of properties::Place) where what the style leaves
    // aside was reported (BuildCtx::meet).
    mutable std::uint16_t met = 0;
};

// Ids and shared derived styles of one box generation.
struct BuildCtx {
    std::uint32_t next_id = 1;
    // The style of anonymous boxes, per style of the element they wrap.
    std::unordered_map<const ComputedStyle*, StylePtr> anonymous_styles;
    // Elements share computed styles: each is read once. The styles outlive
    // the generation, so their addresses stay unique.
    std::unordered_map<const ComputedStyle*, StyleFacts> facts;

    // Footnotes are numbered in document order, as the footnote sources are
    // collected from the document tree: one that lays out nothing (hidden,
    // or inside a box whose content is not laid out) still takes its number,
    // so that every call stands for its own footnote.
    std::uint32_t next_footnote = 0;
    std::vector<const StyledElement*> skipped;  // room for skip_footnotes

    // Where declarations that have no effect where box generation meets
    // them are reported; none: they are not.
    error::Diagnostics* diagnostics = nullptr;

    std::uint32_t take_id() { return next_id++; }
    std::uint32_t take_footnote() { return next_footnote++; }
    // An element of `style` (whose facts are `facts`) stands at `place`:
    // what the style asks that has no effect there is reported, once per
    // style and place.
    void meet(const ComputedStyle& style, const StyleFacts& facts, properties::Place place);
    // Counts the footnotes among an element's descendants, which are not
    // laid out; a footnote's own content holds none of the document's.
    void skip_footnotes(const StyledElement& element);
    const StyleFacts& facts_of(const ComputedStyle& style);
};

// The whole tree of one layout: a root box of id 0 (empty style, role
// division) around the top-level nodes; other boxes count from 1.
// Declarations that have no effect where they stand go to `diagnostics`
// when given.
LayoutBox build_tree(const std::vector<StyledNode>& nodes,
                     error::Diagnostics* diagnostics = nullptr);

BoxKind build_flow(std::span<const StyledNode> children, const StylePtr& parent_style,
                   BuildCtx& ctx);
// Classifies one child node: an inline-level node's items are appended to
// `items`; a block-level node's box is returned instead (nothing appended). A
// hidden element yields neither.
std::optional<LayoutBox> classify_into(const StyledNode& node, const StylePtr& parent_style,
                                       BuildCtx& ctx, std::vector<InlineItem>& items);
LayoutBox build_block_box(const StyledElement& element, BuildCtx& ctx);
// The items of a flex or grid container: a box per child element, an
// anonymous paragraph per run of text.
std::vector<LayoutBox> child_block_boxes(const StyledElement& container, BuildCtx& ctx);
void flush_run(std::vector<InlineItem>& pending, const StylePtr& parent_style, BuildCtx& ctx,
               std::vector<LayoutBox>& boxes);

bool is_hidden(const ComputedStyle& style);
// Elements that are not content make no box, whatever their style says.
bool is_not_content(const StyledElement& element);
// The URL of a "url(...)" value: the text up to the matching ")", unquoted;
// anything after it is ignored. The URL is opaque text for the resolver.
std::optional<std::string> url_token(std::string_view text);
// The first url() among a shorthand's tokens (`background`).
std::optional<std::string> shorthand_url(std::string_view value);
// The URL of a mask or mask-image value.
std::optional<std::string> mask_url(std::string_view value);
// Whether a clip-path value hides the element (an inset of half or all of it).
bool clip_path_hides(std::string_view value);
// The style an anonymous box takes over from the element it wraps: the
// inherited and custom properties, plus orphans and widows.
StylePtr anonymous_style(const StylePtr& element_style, BuildCtx& ctx);

// Structure role and heading level of an element name.
struct RoleOf {
    fragment::Role role = fragment::Role::None;
    std::uint8_t heading_level = 0;
};
RoleOf role_of(std::string_view element_name);
// Whether an element's attributes are those of an endnote's entry in the
// endnotes block: its (first) class is exactly the entry's class.
bool is_endnote(const std::vector<node::Attr>& attrs);

}  // namespace vellum::layout::boxgen
