// Grid containers: the items placed on the container's tracks by their
// named areas or lines, sized by the layout solver, then laid out in place
// as flex items are.
#include "grid.hpp"

#include <algorithm>
#include <utility>

#include "../error.hpp"
#include "flex/flex.hpp"
#include "intrinsic.hpp"

namespace vellum::layout::grid {

namespace {

using boxgen::LayoutBox;
using solver::AlignItems;
using solver::Dimension;
using solver::Track;
using style::cascade::ComputedStyle;

// The view points into the string held by `style`, so it is only valid while that style lives; an
// absent property gives nothing rather than an empty view.
std::optional<std::string_view> prop_view(const ComputedStyle& style, std::string_view name) {
    if (const std::string* v = value::prop(style, name)) return std::string_view(*v);
    return std::nullopt;
}

// Text that grid_alignment_keyword does not know reads as Stretch, the same as "stretch" or
// "normal".
AlignItems grid_self_alignment(std::string_view v) {
    return grid_alignment_keyword(v).value_or(AlignItems::Stretch);
}

// A grid container's items as leaves of `tree` (in `leaves`), placed by
// their areas or lines, under a root with the container's tracks, gaps and
// alignment; `record` brings the container's size.
solver::NodeId grid_root(solver::Tree& tree, std::vector<solver::NodeId>& leaves,
                         const LayoutBox& box, float fs, boxgen::StyleMemo& memo,
                         solver::Style record) {
    // `box` must be a grid box: std::get throws std::bad_variant_access for any other kind.
    const std::vector<LayoutBox>& items = std::get<boxgen::GridKind>(box.kind).items;
    const ComputedStyle& css = *box.style;
    const std::optional<std::string_view> areas_text = prop_view(css, "grid-template-areas");
    // The areas are parsed once per container, and every item's `grid-area` is looked up in this
    // one map.
    const AreaMap named_areas = areas_text ? areas(*areas_text) : AreaMap{};

    leaves.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const LayoutBox& child = items[i];
        solver::Style item = flex::item_style(child, fs, memo, flex::ItemIn::Grid);
        item.justify_self = justify_self(*child.style);
        const std::optional<std::string_view> area = prop_view(*child.style, "grid-area");
        // The map's std::less<> comparator lets find take the trimmed string_view without building
        // a string. A `grid-area` that names no area falls through to the item's `grid-column` and
        // `grid-row` lines.
        const auto named = named_areas.empty() || !area ? named_areas.end()
                                                        : named_areas.find(value::trim(*area));
        if (named != named_areas.end()) {
            const auto& a = named->second;
            auto line = [](std::int32_t n) {
                // Area indices are int32 but lines are int16, so large indices clamp instead of
                // wrapping.
                return solver::GridPlacement::line(value::saturating_cast<std::int16_t>(n));
            };
            // An area holds zero-based first and last rows and columns, while grid lines count
            // from 1 and the end line follows the last track. For example, {1, 2, 0, 0} gives rows
            // 2 to 4 and columns 1 to 2.
            item.grid_row = {line(a[0] + 1), line(a[1] + 2)};
            item.grid_column = {line(a[2] + 1), line(a[3] + 2)};
        } else {
            if (auto c = flex::grid_line(prop_view(*child.style, "grid-column"))) item.grid_column = *c;
            if (auto r = flex::grid_line(prop_view(*child.style, "grid-row"))) item.grid_row = *r;
        }
        // The context `i` ties the leaf back to items[i]; content_width's measure function relies
        // on it to find the item.
        const std::optional<solver::NodeId> leaf = tree.new_leaf_with_context(std::move(item), i);
        if (!leaf) throw error::InternalError("grid leaf");
        leaves.push_back(*leaf);
    }

    std::vector<Track> columns = flex::axis_tracks(css, "grid-template-columns", true);
    std::vector<Track> rows = flex::axis_tracks(css, "grid-template-rows", false);
    // Named areas need tracks to sit on. fill_tracks keeps a non-empty template as it stands, but
    // an empty one becomes last index + 1 auto tracks. For example, a last column of 2 gives 3
    // auto columns.
    if (!named_areas.empty()) {
        std::int32_t last_row = 0;
        std::int32_t last_col = 0;
        for (const auto& [name, a] : named_areas) {
            last_row = std::max(last_row, a[1]);
            last_col = std::max(last_col, a[3]);
        }
        columns = flex::fill_tracks(std::move(columns), static_cast<std::size_t>(last_col) + 1);
        rows = flex::fill_tracks(std::move(rows), static_cast<std::size_t>(last_row) + 1);
    }

    record.display = solver::Display::Grid;
    record.align_items = flex::align_items(css);
    record.justify_items = justify_items(css);
    if (const std::optional<std::string_view> jc = prop_view(css, "justify-content")) {
        record.justify_content = flex::justify_content_value(*jc);
    }
    // Negative gaps are clamped to 0; the column gap comes first and the row gap second.
    record.gap = {Dimension::length(std::max(flex::gap_axis(css, "column-gap"), 0.0f)),
                  Dimension::length(std::max(flex::gap_axis(css, "row-gap"), 0.0f))};
    record.grid_template_columns = std::move(columns);
    record.grid_template_rows = std::move(rows);

    const std::optional<solver::NodeId> root = tree.new_with_children(std::move(record), leaves);
    if (!root) throw error::InternalError("grid root");
    return *root;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading CSS

std::optional<solver::AlignItems> grid_alignment_keyword(std::string_view v) {
    // left and flex-start both read as start, and right and flex-end as end, so flex keywords
    // still align grid items.
    if (v == "start" || v == "left" || v == "flex-start") return AlignItems::Start;
    if (v == "end" || v == "right" || v == "flex-end") return AlignItems::End;
    if (v == "center") return AlignItems::Center;
    if (v == "stretch" || v == "normal") return AlignItems::Stretch;
    return std::nullopt;
}

solver::AlignItems justify_items(const ComputedStyle& style) {
    // An absent justify-items reads as "stretch".
    return grid_self_alignment(value::trim(value::prop_or(style, "justify-items", "stretch")));
}

std::optional<solver::AlignItems> justify_self(const ComputedStyle& style) {
    const std::optional<std::string_view> v = prop_view(style, "justify-self");
    // Both an absent value and "auto" give nothing, so the solver applies the container's
    // justify-items.
    if (!v || value::trim(*v) == "auto") return std::nullopt;
    return grid_self_alignment(value::trim(*v));
}

// Each quoted string is one row, and text outside quotes is skipped. A "." cell names nothing but
// still takes a column. A repeated name grows the name's bounding box, so "a a" "b b" gives a =
// {0, 0, 0, 1} and b = {1, 1, 0, 1}.
AreaMap areas(std::string_view text) {
    AreaMap found;
    std::int32_t row = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '"' && c != '\'') {
            ++i;
            continue;
        }
        // A row closes only at the same quote character that opened it; an unclosed quote ends the
        // scan and keeps the rows already read.
        const std::size_t close = text.find(c, i + 1);
        if (close == std::string_view::npos) break;
        std::int32_t col = 0;
        for (std::string_view token : value::split_ws(text.substr(i + 1, close - i - 1))) {
            if (token != ".") {
                auto [it, fresh] = found.try_emplace(std::string(token),
                                                     std::array<std::int32_t, 4>{row, row, col, col});
                if (!fresh) {
                    auto& a = it->second;
                    a = {std::min(a[0], row), std::max(a[1], row), std::min(a[2], col),
                         std::max(a[3], col)};
                }
            }
            ++col;
        }
        ++row;
        i = close + 1;
    }
    return found;
}

// ---------------------------------------------------------------------------
// The container

block::Laid layout_grid(const LayoutBox& box, const value::BoxStyle& style,
                        const block::ContentBox& content, block::BlockCtx& ctx) {
    const std::vector<LayoutBox>& items = std::get<boxgen::GridKind>(box.kind).items;
    // A container with no items yields an empty result without building a tree.
    if (items.empty()) return {};
    solver::Tree tree;
    std::vector<solver::NodeId> leaves;
    const solver::NodeId root = grid_root(tree, leaves, box, content.font_size, ctx.memo.styles,
                                          flex::container_record(style, content));
    // Any position other than static makes the container the containing block of its absolutely
    // positioned items.
    return flex::solve_and_place(tree, root, leaves, items, content, ctx,
                                 style.position != value::Position::Static);
}

float content_width(const LayoutBox& box, float font_size, block::BlockCtx& ctx,
                    solver::AvailableSpace constraint) {
    const std::vector<LayoutBox>& items = std::get<boxgen::GridKind>(box.kind).items;
    if (items.empty()) return 0;
    solver::Tree tree;
    std::vector<solver::NodeId> leaves;
    // Without a size of its own the container takes the size its tracks
    // need under the constraint.
    solver::Style record;
    // Margins are set to 0 so that the root's width is the tracks and gaps alone, with nothing
    // else added.
    record.margin = {Dimension::length(0), Dimension::length(0), Dimension::length(0),
                     Dimension::length(0)};
    const solver::NodeId root = grid_root(tree, leaves, box, font_size, ctx.memo.styles, record);
    // Only widths matter here: items answer with their intrinsic widths and
    // are not laid out.
    const solver::MeasureFn measure =
        [&](std::optional<float> kw, std::optional<float> kh, solver::AvailableSpace aw,
            solver::AvailableSpace, std::optional<std::size_t> context) -> solver::Size {
        // A leaf without a valid item index cannot be measured and throws.
        if (!context || *context >= items.size()) throw error::InternalError("leaf context");
        const LayoutBox& item = items[*context];
        float w = 0;
        if (kw) {
            w = *kw;
        } else if (aw.kind == solver::AvailableSpace::Kind::MinContent) {
            // A min-content probe answers with the item's min-content width.
            w = flex::min_content_width(item, ctx);
        } else {
            w = flex::natural_width(item, ctx);
            // Otherwise the item's natural width is used, capped by a definite available width;
            // for example, 300 under a 200 limit gives 200.
            if (const std::optional<float> a = aw.as_definite()) w = std::min(w, *a);
        }
        // Heights play no part in a width, so an unknown height reads as 0.
        return {w, kh.value_or(0.0f)};
    };
    // The height is left unconstrained, as max-content; only the width constraint shapes the
    // tracks.
    tree.compute_layout(root, constraint, solver::AvailableSpace::max_content(), measure);
    // The unrounded width keeps fractional track sizes that rounding would lose.
    return tree.unrounded_layout(root).width;
}

}  // namespace vellum::layout::grid
