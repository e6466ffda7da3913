/*
 * Computes the two intrinsic widths of a layout box, natural (max-content) and min-content, each
 * as a border-box width: a content width plus the box's horizontal insets. natural_width and
 * min_content_width pick a measure by box kind (table, px width, image, inline content, row flex,
 * grid, block children) and call each other to measure children. Each stores its result in
 * ctx.intrinsic(box), so a box is measured once per context. Inline content without atomic boxes
 * is shaped once for both widths, and that pair is stored as well. content_min_width and
 * unbreakable_min_width reuse the same pieces but let content outweigh a px width.
 */
#include "intrinsic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "grid.hpp"
#include "inline.hpp"
#include "table.hpp"

namespace vellum::layout::intrinsic {

namespace {

using boxgen::LayoutBox;
using text::registry::FontRegistry;

// Styles are resolved at this fixed font size while measuring, and row gaps are parsed at it. It
// is a constant and is not taken from the box's ancestors.
constexpr float MEASURE_FONT_SIZE = 16.0f;

float finite_non_negative(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }

// Only block and flex boxes give a child list here. Any other kind gives null, which callers treat
// as no content, that is, width 0.
const std::vector<LayoutBox>* children_of(const LayoutBox& box) {
    if (const auto* k = std::get_if<boxgen::BlockKind>(&box.kind)) return &k->boxes;
    if (const auto* k = std::get_if<boxgen::FlexKind>(&box.kind)) return &k->items;
    return nullptr;
}

// Only an absolute px length counts. Auto, percentage and calc widths never fix an intrinsic
// width.
bool is_px(const value::LengthPct& l) { return std::holds_alternative<value::LengthPct::Px>(l.v); }

// The content width a px width gives: less padding and borders under
// border-box sizing.
float px_content_width(const value::BoxStyle& s) {
    // Under border-box sizing, a 200px width with 44px of insets gives 156. Insets wider than the
    // width give 0, never a negative width.
    const float w = s.width.resolve_or(0, 0);
    return s.border_box ? std::max(w - block::horizontal_insets(s), 0.0f) : w;
}

// The widest line of inline content at a constant width: atomic boxes at
// their natural or min-content width with their margins, the spaces around
// them and forced breaks all count. Without atomic boxes the natural and the
// min-content widths come from one set of words, and both are kept.
float inline_width(const LayoutBox& box, const boxgen::InlineKind& kind, float font_size,
                   block::BlockCtx& ctx, bool natural) {
    // Cache hit: an earlier call without atomic boxes stored both widths, natural first and
    // min-content second.
    if (const auto& known = ctx.intrinsic(box).inline_widths) {
        return natural ? known->first : known->second;
    }
    const FontRegistry& registry = ctx.fonts();
    block::LayoutMemo& memo = ctx.memo;
    // Borrows the memo's reusable item vector and clears it, so items from a previous borrower
    // never leak into this measure.
    const auto borrowed = memo.items.borrow();
    std::vector<inline_::Item>& items = *borrowed;
    items.clear();
    items.reserve(kind.items.size());
    bool atomics = false;
    for (const boxgen::InlineItem& item : kind.items) {
        if (std::holds_alternative<boxgen::TextItem>(item)) {
            // Text runs are built with 0 as the width argument. A run that yields nothing is
            // skipped, so inline content with no items returns 0 below.
            if (auto run = block::text_run(item, registry, font_size, 0, memo,
                                           ctx.lints(block::Mode::Normal))) {
                items.emplace_back(*run);
            }
        } else if (std::holds_alternative<boxgen::BreakItem>(item)) {
            items.emplace_back(inline_::Break{});
        } else if (const auto* atomic = std::get_if<boxgen::AtomicItem>(&item)) {
            const LayoutBox& child = *atomic->box;
            const value::BoxStyle& cs = child.resolved(font_size, 0, memo.styles);
            inline_::AtomicBox rec;
            // An atomic box's own width differs between the two modes. A result that holds atomics
            // therefore cannot serve the other mode and is not cached.
            rec.width = natural ? flex::natural_width(child, ctx) : flex::min_content_width(child, ctx);
            rec.margin_left = cs.margin[value::LEFT];
            rec.margin_right = cs.margin[value::RIGHT];
            items.emplace_back(rec);
            atomics = true;
        }
    }
    if (items.empty()) return 0;
    error::Diagnostics discard;
    const float max = std::numeric_limits<float>::max();
    // The natural width is rounded up to a whole unit (103.2 gives 104), while min-content stays
    // exact. Both are clamped first.
    const auto finish = [](float widest, bool at_max) {
        widest = finite_non_negative(widest);
        return at_max ? std::ceil(widest) : widest;
    };
    if (atomics) {
        // At the largest float no line wraps except at forced breaks, which gives the natural
        // width. At 0 every break opportunity is taken, which leaves the widest unbreakable piece.
        const float width = natural ? max : 0.0f;
        float widest = 0;
        inline_::widest_lines(items, registry, discard, {&width, 1}, {&widest, 1}, memo.shapes);
        return finish(widest, natural);
    }
    // Both widths come from one pass over the same items. The pair is stored so that a later call
    // in the other mode returns early.
    const std::array<float, 2> widths{max, 0.0f};
    std::array<float, 2> widest{};
    inline_::widest_lines(items, registry, discard, widths, widest, memo.shapes);
    const std::pair<float, float> found{finish(widest[0], true), finish(widest[1], false)};
    ctx.intrinsic(box).inline_widths = found;
    return natural ? found.first : found.second;
}

// A flex row's natural or min-content width: its in-flow items side by side
// with their margins and the gaps between them; the min-content width of a
// row that wraps is its widest item's.
float row_flex_width(const LayoutBox& box, block::BlockCtx& ctx, bool natural) {
    // Callers pass only flex boxes; std::get throws bad_variant_access on any other kind.
    const auto& items = std::get<boxgen::FlexKind>(box.kind).items;
    float gap = 0;
    // column-gap takes precedence over the gap shorthand. A value that parse_px rejects counts as
    // a 0 gap.
    const std::string* g = value::prop(*box.style, "column-gap");
    if (g == nullptr) g = value::prop(*box.style, "gap");
    if (g != nullptr) gap = value::parse_px(*g, MEASURE_FONT_SIZE).value_or(0.0f);
    const std::string_view wrap = value::trim(value::prop_or(*box.style, "flex-wrap", "nowrap"));
    // Natural width always lays the items on one line. Min-content does so only when the row does
    // not wrap, since a wrapping row can give each item a line of its own.
    const bool one_line = natural || (wrap != "wrap" && wrap != "wrap-reverse");
    float sum = 0;
    float widest = 0;
    std::size_t in_flow = 0;
    for (const LayoutBox& item : items) {
        const value::BoxStyle& s = item.resolved(MEASURE_FONT_SIZE, 0, ctx.memo.styles);
        // Absolutely and fixed positioned items take no room in the row, and they add no gap.
        if (s.position == value::Position::Absolute || s.position == value::Position::Fixed) {
            continue;
        }
        // Negative margins count as 0, so they never make the row narrower.
        const float w = (natural ? flex::natural_width(item, ctx) : flex::min_content_width(item, ctx)) +
                        std::max(0.0f, s.margin[value::LEFT]) +
                        std::max(0.0f, s.margin[value::RIGHT]);
        sum += w;
        widest = std::max(widest, w);
        ++in_flow;
    }
    if (!one_line) return widest;
    // Items of 50, 60 and 70 with a 10 gap give 180 + 2 × 10 = 200. With no in-flow item the
    // result is 0, and in_flow - 1 is never computed on zero.
    return in_flow > 0 ? sum + gap * static_cast<float>(in_flow - 1) : 0.0f;
}

bool column_flex(const LayoutBox& box) {
    // Any other direction value, including one that does not parse, counts as a row.
    const std::string_view d = value::trim(value::prop_or(*box.style, "flex-direction", "row"));
    return d == "column" || d == "column-reverse";
}

// The min-content border-box width of a box that is neither a table nor an
// image: its widest unbreakable piece of content plus its insets.
float content_min(const LayoutBox& box, const value::BoxStyle& s, block::BlockCtx& ctx) {
    float c = 0;
    if (const auto* inl = std::get_if<boxgen::InlineKind>(&box.kind)) {
        c = inline_width(box, *inl, s.font_size, ctx, false);
    } else if (std::holds_alternative<boxgen::FlexKind>(box.kind) && !column_flex(box)) {
        c = row_flex_width(box, ctx, false);
    } else if (std::holds_alternative<boxgen::GridKind>(box.kind)) {
        // A grid's content width is measured under min-content available space.
        c = grid::content_width(box, s.font_size, ctx, solver::AvailableSpace::min_content());
    } else if (const std::vector<LayoutBox>* kids = children_of(box)) {
        // Block children and column flex items stack, so the widest child's min-content width is
        // the content width.
        for (const LayoutBox& child : *kids) c = std::max(c, flex::min_content_width(child, ctx));
    }
    // A non-finite or negative content width becomes 0 before the insets are added.
    return finite_non_negative(c) + block::horizontal_insets(s);
}

}  // namespace

float content_min_width(const LayoutBox& box, block::BlockCtx& ctx) {
    const value::BoxStyle& s = box.resolved(MEASURE_FONT_SIZE, 0, ctx.memo.styles);
    // Only a px width stands in for the content in the min-content width: a
    // table's already counts its columns, an image is its content.
    if (!is_px(s.width) || std::holds_alternative<boxgen::TableKind>(box.kind) ||
        (box.image_src && box.src_is_replaced)) {
        // These three cases take the ordinary min-content width: a non-px width, a table, or a
        // replaced image.
        return flex::min_content_width(box, ctx);
    }
    // For a px-width box the px width is ignored here, and its content is measured instead.
    return content_min(box, s, ctx);
}

float unbreakable_min_width(const LayoutBox& box, block::BlockCtx& ctx) {
    // A px width smaller than the content is raised to the content. For example, width: 40px
    // around an 80px word gives max(40, 80) plus the insets.
    return std::max(flex::min_content_width(box, ctx), content_min_width(box, ctx));
}

}  // namespace vellum::layout::intrinsic

namespace vellum::layout::flex {

using boxgen::LayoutBox;
using intrinsic::children_of;
using intrinsic::column_flex;
using intrinsic::content_min;
using intrinsic::finite_non_negative;
using intrinsic::inline_width;
using intrinsic::is_px;
using intrinsic::px_content_width;
using intrinsic::MEASURE_FONT_SIZE;
using intrinsic::row_flex_width;

// Children stack vertically, so the widest child's natural width is used, not the sum.
float kids_natural(const std::vector<LayoutBox>& children, block::BlockCtx& ctx) {
    float widest = 0;
    for (const LayoutBox& child : children) widest = std::max(widest, natural_width(child, ctx));
    return widest;
}

float natural_width(const LayoutBox& box, block::BlockCtx& ctx) {
    // Returns the width stored by an earlier call for this box in this context.
    if (const std::optional<float> known = ctx.intrinsic(box).natural) return *known;
    const value::BoxStyle& s = box.resolved(MEASURE_FONT_SIZE, 0, ctx.memo.styles);
    float c = 0;
    if (std::holds_alternative<boxgen::TableKind>(box.kind)) {
        // The sums over the table's columns; a px width never makes it
        // narrower than its columns need, nor its border box than a caption.
        c = is_px(s.width) ? std::max(px_content_width(s), table::min_content(box, ctx))
                           : table::max_content(box, ctx);
        // The caption width is a border-box width, so the insets are taken off here and added back
        // below with the rest.
        c = std::max(c, table::captions_min_width(box, ctx) - block::horizontal_insets(s));
    } else if (is_px(s.width)) {
        // A px width is taken as the content width without measuring the content.
        c = s.width.resolve_or(0, 0);
    } else if (const std::optional<float> image = ctx.intrinsic(box).image) {
        c = *image;
    } else if (const auto* inl = std::get_if<boxgen::InlineKind>(&box.kind)) {
        c = inline_width(box, *inl, s.font_size, ctx, true);
    } else if (std::holds_alternative<boxgen::FlexKind>(box.kind) && !column_flex(box)) {
        c = row_flex_width(box, ctx, true);
    } else if (std::holds_alternative<boxgen::GridKind>(box.kind)) {
        c = grid::content_width(box, s.font_size, ctx, solver::AvailableSpace::max_content());
    } else if (const std::vector<LayoutBox>* kids = children_of(box)) {
        c = kids_natural(*kids, ctx);
    }
    const float result = finite_non_negative(c) + block::horizontal_insets(s);
    // Stored before returning, so later calls with this box and context return at the top.
    ctx.intrinsic(box).natural = result;
    return result;
}

float min_content_width(const LayoutBox& box, block::BlockCtx& ctx) {
    // Returns the width stored by an earlier call for this box in this context.
    if (const std::optional<float> known = ctx.intrinsic(box).min_content) return *known;
    const value::BoxStyle& s = box.resolved(MEASURE_FONT_SIZE, 0, ctx.memo.styles);
    float result = 0;
    if (std::holds_alternative<boxgen::TableKind>(box.kind)) {
        float c = table::min_content(box, ctx);
        // A px width can widen a table's min-content width but never narrows it below its columns.
        if (is_px(s.width)) c = std::max(c, px_content_width(s));
        // Captions are compared against the whole border box, after the insets are added.
        result = std::max(finite_non_negative(c) + block::horizontal_insets(s),
                          table::captions_min_width(box, ctx));
    } else if (is_px(s.width)) {
        // A px width is also the min-content width. Wider content is not counted here;
        // content_min_width gives that.
        result = finite_non_negative(s.width.resolve_or(0, 0)) + block::horizontal_insets(s);
    } else if (box.image_src && box.src_is_replaced) {
        // A replaced image has no break opportunity, so its min-content width is its natural
        // width.
        result = natural_width(box, ctx);
    } else {
        result = content_min(box, s, ctx);
    }
    ctx.intrinsic(box).min_content = result;
    return result;
}

}  // namespace vellum::layout::flex
