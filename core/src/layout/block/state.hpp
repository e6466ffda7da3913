#pragma once
// The state of one layout, and what each box is laid out against.
//
// The box tree is read-only. Everything a layout works out besides the
// fragments it returns (resolved styles, shaped text, intrinsic widths,
// measurements, the floats of the current formatting context) lives in one
// state object, `BlockCtx`, passed by reference to every box; what is kept
// per box is found by the box's id. What a box is laid out against (its
// containing blocks, whether the layout only measures) is handed down by
// value, so that a box's layout reads as a function of its arguments.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../../error.hpp"
#include "../../text/registry.hpp"
#include "../boxgen.hpp"
#include "../inline.hpp"
#include "../layout.hpp"
#include "../scratch.hpp"
#include "float.hpp"

namespace vellum::layout::block {

// What a layout is for.
enum class Mode : std::uint8_t {
    // Every box laid out in place.
    Normal,
    // Only the outer size of the box being measured counts (flex and grid
    // items sized for the solver): containers stop once the solver has sized
    // them, rather than laying their items out again in place, which would
    // repeat the subtree below each nested container once per measured
    // width; lints are dropped, since the layout in place reports them.
    Measure,
};

// A containing block (CSS 2.1 §10.1): a content box's origin and width,
// and its height when definite (0 when not).
struct ContainingBlock {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// What a box is laid out against, handed down from its parent.
struct Constraints {
    // The content box of the nearest positioned ancestor, the containing
    // block of absolutely positioned boxes; none when there is none.
    std::optional<ContainingBlock> positioned;
    // The initial containing block (CSS 2.1 §10.1; in paged media the first
    // page's body): the layout's width (the measured width, in a measuring
    // layout) and the page body's height, 0 off pages. The containing block
    // of fixed boxes and of absolutely positioned boxes with no positioned
    // ancestor.
    ContainingBlock initial;
    // The parent's definite content height, 0 when not definite: what
    // percentage heights refer to.
    float parent_height = 0;
    Mode mode = Mode::Normal;
};

struct LeadingMargins;

// What a formatting context lays a box's content out in: the box's content
// box and font size, and what the box's children are laid out against.
struct ContentBox {
    float x = 0;
    float y = 0;
    float width = 0;
    float font_size = 0;  // the parent font size of the children
    // `inner.parent_height` is the box's own definite content height.
    Constraints inner;
    // Block flow: the box starts a block formatting context, and the top
    // margins that collapsed through its top edge in its parent's flow.
    bool new_bfc = false;
    const LeadingMargins* top_margins = nullptr;
};

// An absolutely positioned child whose containing block is the box being
// laid out, when that box's height is not definite: it is placed once the
// box's used height is known, from where it would have stood in flow.
struct DeferredBox {
    const boxgen::LayoutBox* box = nullptr;
    float static_x = 0;
    float static_y = 0;
};

// What a formatting context yields: the children fragments in order, the
// content height, and the children still to place against the used height.
struct Laid {
    std::vector<fragment::Fragment> children;
    float content_height = 0;
    std::vector<DeferredBox> deferred;
};

// ---------------------------------------------------------------------------
// Memos

// What a resolved text style gives its runs: the face it selects (none: the
// text is not set) and its white-space mode.
struct TextFace {
    const text::font::FontFace* face = nullptr;
    inline_::Space space = inline_::Space::Normal;
};

// A text's computed style with the parent font size and containing width
// (bit patterns) it is resolved at.
struct TextStyleKey {
    const style::cascade::ComputedStyle* style = nullptr;
    std::uint32_t font_size = 0;
    std::uint32_t containing_width = 0;
    bool operator==(const TextStyleKey&) const = default;
};
struct TextStyleKeyHash {
    std::size_t operator()(const TextStyleKey& k) const;
};
// What a text's style resolves to there.
struct TextStyle {
    const value::BoxStyle* style = nullptr;
    TextFace face;
};

// Memos of one layout: resolved styles, shaped texts, the face and
// white-space mode of each resolved text style, and both at once per text
// style and context.
struct LayoutMemo {
    boxgen::StyleMemo styles;
    inline_::ShapeMemo shapes;
    std::unordered_map<const value::BoxStyle*, TextFace> faces;
    std::unordered_map<TextStyleKey, TextStyle, TextStyleKeyHash> texts;
    // The lists inline layouts and inline intrinsic widths are built in.
    scratch::Buffer<std::vector<inline_::Item>> items;
    scratch::Buffer<inline_::Paragraph> paragraph;
};

// A flex or grid item's border-box size measured at one exact width.
struct MeasureEntry {
    std::uint32_t key = 0;  // the width's bits
    float width = 0;
    float height = 0;
};

// A box's intrinsic widths, worked out once in a layout, whatever the mode:
// none of them depends on where the box is laid out.
struct IntrinsicWidths {
    // Natural (max-content) and min-content border-box widths.
    std::optional<float> natural;
    std::optional<float> min_content;
    // Inline content without atomic boxes: the widest line at unbounded and
    // at zero width (natural and min-content, before insets), found together.
    std::optional<std::pair<float, float>> inline_widths;
    // The probed pixel width of a replaced image.
    std::optional<float> image;
};

// ---------------------------------------------------------------------------
// The state

// The state of one layout of one box tree. Measuring layouts share it: the
// caches hold whatever the mode, floats stay inside the formatting context
// every measured box starts, and lints are dropped by mode.
class BlockCtx {
public:
    // For the tree under `root`: room for each of its boxes, and the probed
    // widths of its replaced images.
    BlockCtx(const boxgen::LayoutBox& root, std::shared_ptr<text::registry::FontRegistry> registry,
             const ImageCtx& images, error::Diagnostics& diagnostics);
    BlockCtx(const BlockCtx&) = delete;
    BlockCtx& operator=(const BlockCtx&) = delete;

    const text::registry::FontRegistry& fonts() const { return *registry_; }
    const ImageCtx& images() const { return images_; }
    // Where a layout of this mode reports its lints.
    error::Diagnostics& lints(Mode mode) { return mode == Mode::Measure ? dropped_ : diagnostics_; }
    // A measuring layout is done: what it reported goes.
    void drop_lints() { dropped_.lints.clear(); }

    // What is kept for a box of the tree, by its id: its intrinsic widths,
    // and the sizes a flex or grid container measured it at, one per exact
    // width. Each list is made for the whole tree when a box first needs it
    // (a layout that never does keeps nothing), so a reference stays valid
    // for the whole layout.
    IntrinsicWidths& intrinsic(const boxgen::LayoutBox& box);
    std::vector<MeasureEntry>& measures(const boxgen::LayoutBox& box);

    // The floats of the current block formatting context.
    FloatList floats;
    LayoutMemo memo;
    // Boxes laid out in place that are pinned to the first page.
    std::size_t pinned = 0;

private:
    friend void stamp_intrinsic_widths(const boxgen::LayoutBox& root, BlockCtx& ctx);

    std::shared_ptr<text::registry::FontRegistry> registry_;
    const ImageCtx& images_;
    error::Diagnostics& diagnostics_;
    error::Diagnostics dropped_;
    std::size_t boxes_ = 0;  // the tree's largest box id + 1
    std::vector<IntrinsicWidths> intrinsic_;
    std::vector<std::vector<MeasureEntry>> measures_;
};

// Sizes the state for the tree under `root` (one walk over its boxes) and
// records the probed pixel width of each replaced image whose source
// resolves, for intrinsic sizing.
void stamp_intrinsic_widths(const boxgen::LayoutBox& root, BlockCtx& ctx);

// A box that starts a block formatting context lays its content out with a
// float list of its own, empty at first; the outer context's list is back
// when it ends (CSS 2.1 §9.4.1).
class OwnFloats {
public:
    explicit OwnFloats(BlockCtx& ctx) : ctx_(ctx) { outer_.swap(ctx.floats); }
    ~OwnFloats() { outer_.swap(ctx_.floats); }
    OwnFloats(const OwnFloats&) = delete;
    OwnFloats& operator=(const OwnFloats&) = delete;

private:
    BlockCtx& ctx_;
    FloatList outer_;
};

}  // namespace vellum::layout::block
