#pragma once
// Block layout, the hub of layout: every box's width and formatting context,
// block flow with margin collapsing, alignment of narrow blocks, clearance,
// floats and positioned boxes, inline content handed to inline layout, flex,
// grid and table containers handed to their own modules, then the box's
// height, decorations and fragment.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "../../error.hpp"
#include "../../text/registry.hpp"
#include "../boxgen.hpp"
#include "../fragment.hpp"
#include "../inline.hpp"
#include "../layout.hpp"
#include "float.hpp"
#include "state.hpp"

namespace vellum::layout::block {

// Adjoining vertical margins collapse as one set: the largest positive one
// plus the most negative one (CSS 2.1 §8.3.1).
struct Margins {
    float positive = 0;
    float negative = 0;

    void add(float m) {
        positive = std::max(positive, m);
        negative = std::min(negative, m);
    }
    void add(const Margins& m) {
        add(m.positive);
        add(m.negative);
    }
    float value() const { return positive + negative; }
};

// The top margins that collapse at a box's top edge: its own and, down the
// chain of first in-flow children that nothing separates from their
// parent's top, theirs. `cleared` is the child where the chain stops because
// it clears floats: clearance keeps its margins below its parent's top
// (CSS 2.1 §8.3.1).
struct LeadingMargins {
    Margins margins;
    const boxgen::LayoutBox* cleared = nullptr;
};

// The tree under `root` laid out at `width`; `height` is the page body's
// height on pages (the initial containing block's), 0 off pages.
fragment::Fragment layout_tree_with_images(const boxgen::LayoutBox& root,
                                           std::shared_ptr<text::registry::FontRegistry> registry,
                                           const ImageCtx& images, error::Diagnostics& diagnostics,
                                           float width, float height);

// A box laid out against `within` with its border box's top-left corner at
// (x, y); its style is resolved here, and its width from the containing
// width. `top_margins`, from the parent's block flow: every margin that
// collapsed at the box's top edge into (x, y), with the chain's `cleared`
// child.
fragment::Fragment layout_box(const boxgen::LayoutBox& box, const Constraints& within,
                              BlockCtx& ctx, float x, float y, float containing_width,
                              float parent_font_size, const LeadingMargins* top_margins = nullptr);

// The same at a given border-box width with an already resolved style;
// `bfc` makes it start a block formatting context.
fragment::Fragment layout_box_sized_impl(const boxgen::LayoutBox& box, const value::BoxStyle& style,
                                         const Constraints& within, BlockCtx& ctx, bool bfc,
                                         float x, float y, float width,
                                         const LeadingMargins* top_margins = nullptr);

float border_box_width(const value::BoxStyle& style, float containing_width);
// A border-box width `w` held to the box's min-width and then max-width,
// their percentages of `containing_width`.
float min_max_width(const value::BoxStyle& style, float containing_width, float w);

// The border-box width of a box sized to its content within `available`
// (CSS 2.1 §10.3.5): min(max(min-content, available), max-content), then
// its min-width and max-width resolved against `basis`.
float shrink_to_fit_width(const boxgen::LayoutBox& box, const value::BoxStyle& style,
                          BlockCtx& ctx, float available, float basis);

// The leading margins of an in-flow box whose top margin starts at `origin`
// below the margins `before`, in a formatting context holding `floats`.
LeadingMargins leading_margin(const boxgen::LayoutBox& box, const value::BoxStyle& style,
                              float containing_width, float font_size, boxgen::StyleMemo& memo,
                              const FloatList& floats, float origin, const Margins& before);

bool establishes_bfc(const boxgen::LayoutBox& box, value::FloatSide float_side,
                     value::Position position);

// The image fragment of a box with a replaced-image source that resolves;
// none otherwise (the box is then laid out as any other).
std::optional<fragment::Fragment> replaced_image_box(const boxgen::LayoutBox& box,
                                                     const value::BoxStyle& style,
                                                     const Constraints& within, BlockCtx& ctx,
                                                     float x, float y, float containing_width);

// The run of a text item, its style resolved at `font_size` and
// `containing_width`; none for another item, or when no face is found. It
// views the item's text and the registry's face, which outlive the layout.
// A line-height its face raises is reported to `lints`, once per resolved
// style (the memo's).
std::optional<inline_::TextRef> text_run(const boxgen::InlineItem& item,
                                         const text::registry::FontRegistry& registry,
                                         float font_size, float containing_width,
                                         LayoutMemo& memo, error::Diagnostics& lints);

// Horizontal padding and borders.
float horizontal_insets(const value::BoxStyle& style);

// How inline layout treats white space for a trimmed white-space value;
// nothing for text it does not know (laid out as "normal").
std::optional<inline_::Space> space_keyword(std::string_view trimmed);

}  // namespace vellum::layout::block
