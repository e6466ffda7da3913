// Natural (max-content) and min-content widths of boxes, cached in the box.
#include <algorithm>
#include <cmath>
#include <limits>

#include "flex.hpp"
#include "inline.hpp"

namespace vellum::layout::flex {

namespace {

using boxgen::LayoutBox;
using text::registry::FontRegistry;

constexpr float MEASURE_FONT_SIZE = 16.0f;

float finite_non_negative(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }

const std::vector<LayoutBox>* children_of(const LayoutBox& box) {
    if (const auto* k = std::get_if<boxgen::BlockKind>(&box.kind)) return &k->boxes;
    if (const auto* k = std::get_if<boxgen::FlexKind>(&box.kind)) return &k->items;
    if (const auto* k = std::get_if<boxgen::GridKind>(&box.kind)) return &k->items;
    if (const auto* k = std::get_if<boxgen::TableKind>(&box.kind)) return &k->boxes;
    return nullptr;
}

bool is_px(const value::LengthPct& l) { return std::holds_alternative<value::LengthPct::Px>(l.v); }

// The widest line of inline content at a constant width: atomic boxes at
// their natural or min-content width with their margins, the spaces around
// them and forced breaks all count.
float inline_width(const boxgen::InlineKind& kind, float font_size, const FontRegistry& registry,
                   block::LayoutMemo& memo, bool natural) {
    std::vector<inline_::Piece> pieces;
    pieces.reserve(kind.items.size());
    for (const boxgen::InlineItem& item : kind.items) {
        if (std::holds_alternative<boxgen::TextItem>(item)) {
            if (auto run = block::text_run(item, registry, font_size, 0, memo)) {
                pieces.emplace_back(std::move(*run));
            }
        } else if (std::holds_alternative<boxgen::BreakItem>(item)) {
            pieces.emplace_back(inline_::Break{});
        } else if (const auto* atomic = std::get_if<boxgen::AtomicItem>(&item)) {
            const LayoutBox& child = *atomic->box;
            const boxgen::BoxStylePtr cs = child.resolved(font_size, 0, memo.styles);
            inline_::AtomicBox rec;
            rec.width = natural ? natural_width(child, registry, memo)
                                : min_content_width(child, registry, memo);
            rec.margin_left = cs->margin[value::LEFT];
            rec.margin_right = cs->margin[value::RIGHT];
            pieces.emplace_back(rec);
        }
    }
    if (pieces.empty()) return 0;
    error::Diagnostics discard;
    const float width = natural ? std::numeric_limits<float>::max() : 0.0f;
    const inline_::Paragraph para =
        inline_::layout_pieces(std::move(pieces), registry, discard, width, &memo.shapes);
    float widest = 0;
    for (const inline_::InlineLine& line : para.lines) widest = std::max(widest, line.width);
    widest = finite_non_negative(widest);
    return natural ? std::ceil(widest) : widest;
}

float row_flex_natural(const LayoutBox& box, const FontRegistry& registry,
                       block::LayoutMemo& memo) {
    const auto& items = std::get<boxgen::FlexKind>(box.kind).items;
    if (items.empty()) return 0;
    float gap = 0;
    const std::string* g = value::prop(*box.style, "column-gap");
    if (g == nullptr) g = value::prop(*box.style, "gap");
    if (g != nullptr) gap = value::parse_px(*g, MEASURE_FONT_SIZE).value_or(0.0f);
    float sum = 0;
    for (const LayoutBox& item : items) {
        const boxgen::BoxStylePtr s = item.resolved(MEASURE_FONT_SIZE, 0, memo.styles);
        sum += natural_width(item, registry, memo) + std::max(0.0f, s->margin[value::LEFT]) +
               std::max(0.0f, s->margin[value::RIGHT]);
    }
    return sum + gap * static_cast<float>(items.size() - 1);
}

bool column_flex(const LayoutBox& box) {
    const std::string_view d = value::trim(box.style->get_or("flex-direction", "row"));
    return d == "column" || d == "column-reverse";
}

}  // namespace

float kids_natural(const std::vector<LayoutBox>& children, const FontRegistry& registry,
                   block::LayoutMemo& memo) {
    float widest = 0;
    for (const LayoutBox& child : children) {
        widest = std::max(widest, natural_width(child, registry, memo));
    }
    return widest;
}

float natural_width(const LayoutBox& box, const FontRegistry& registry, block::LayoutMemo& memo) {
    if (box.natural_cache) return *box.natural_cache;
    const boxgen::BoxStylePtr s = box.resolved(MEASURE_FONT_SIZE, 0, memo.styles);
    float c = 0;
    if (is_px(s->width)) {
        c = s->width.resolve_or(0, 0);
    } else if (box.intrinsic_width) {
        c = *box.intrinsic_width;
    } else if (const auto* inl = std::get_if<boxgen::InlineKind>(&box.kind)) {
        c = inline_width(*inl, s->font_size, registry, memo, true);
    } else if (std::holds_alternative<boxgen::FlexKind>(box.kind) && !column_flex(box)) {
        c = row_flex_natural(box, registry, memo);
    } else if (const std::vector<LayoutBox>* kids = children_of(box)) {
        c = kids_natural(*kids, registry, memo);
    }
    const float result = finite_non_negative(c) + block::horizontal_insets(*s);
    box.natural_cache = result;
    return result;
}

float min_content_width(const LayoutBox& box, const FontRegistry& registry,
                        block::LayoutMemo& memo) {
    if (box.min_content_cache) return *box.min_content_cache;
    const boxgen::BoxStylePtr s = box.resolved(MEASURE_FONT_SIZE, 0, memo.styles);
    float result = 0;
    if (is_px(s->width)) {
        result = finite_non_negative(s->width.resolve_or(0, 0)) + block::horizontal_insets(*s);
    } else if (box.image_src && box.src_is_replaced) {
        result = natural_width(box, registry, memo);
    } else {
        float c = 0;
        if (const auto* inl = std::get_if<boxgen::InlineKind>(&box.kind)) {
            c = inline_width(*inl, s->font_size, registry, memo, false);
        } else if (const std::vector<LayoutBox>* kids = children_of(box)) {
            for (const LayoutBox& child : *kids) {
                c = std::max(c, min_content_width(child, registry, memo));
            }
        }
        result = finite_non_negative(c) + block::horizontal_insets(*s);
    }
    box.min_content_cache = result;
    return result;
}

}  // namespace vellum::layout::flex
