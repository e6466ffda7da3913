#include "table.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "intrinsic.hpp"

namespace vellum::layout::table {

namespace {

using boxgen::LayoutBox;
using fragment::Fragment;
using style::cascade::ComputedStyle;
using value::BOTTOM;
using value::LEFT;
using value::RIGHT;
using value::TOP;

// Font size and containing width at which borders, spacing, explicit widths
// and heights are read.
constexpr float READ_FONT_SIZE = 16.0f;
// The separated model's spacing when the table gives none, as browsers' default
// sheets give it.
constexpr float DEFAULT_SPACING = 2.0f;

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float sum(const std::vector<float>& v) {
    float s = 0;
    for (float x : v) s += x;
    return s;
}

float sum_range(const std::vector<float>& v, std::size_t first, std::size_t count) {
    float s = 0;
    for (std::size_t i = first; i < first + count; ++i) s += v[i];
    return s;
}

bool keyword_is(const ComputedStyle& style, std::string_view name, std::string_view keyword) {
    const std::string* v = value::prop(style, name);
    return v != nullptr && value::trim(*v) == keyword;
}

bool fixed_layout(const ComputedStyle& style) { return keyword_is(style, "table-layout", "fixed"); }

// The first attribute `name` read as a span: an unsigned decimal integer
// with an optional "+", 1 when absent, unreadable or below 2, at most `limit`.
std::size_t span_attr(const LayoutBox& cell, std::string_view name, std::size_t limit) {
    for (const node::Attr& attr : cell.attrs) {
        if (attr.name != name) continue;
        std::string_view t = value::trim(attr.value);
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        if (t.empty()) return 1;
        std::size_t n = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return 1;
            n = std::min(n * 10 + static_cast<std::size_t>(c - '0'), limit);
        }
        return n < 2 ? 1 : n;
    }
    return 1;
}

RowRef row_of(const LayoutBox& box, fragment::RowGroup group) {
    RowRef row;
    if (const auto* block = std::get_if<boxgen::BlockKind>(&box.kind)) row.cells = block->boxes;
    row.id = box.id;
    row.role = box.role;
    row.heading_level = box.heading_level;
    row.group = group;
    if (const std::string* h = value::prop(*box.style, "height")) {
        if (const std::optional<float> px = value::parse_px(*h, READ_FONT_SIZE)) {
            row.height = std::max(*px, 0.0f);
        }
    }
    return row;
}

// Box generation gives a table rows, row groups (holding rows only),
// captions and columns; a row holds cells only.
bool is_row_group(const LayoutBox& box) {
    return box.display == value::Display::TableRowGroup ||
           box.display == value::Display::TableHeaderGroup ||
           box.display == value::Display::TableFooterGroup;
}

fragment::RowGroup group_of(const LayoutBox& box) {
    switch (box.display) {
        case value::Display::TableHeaderGroup: return fragment::RowGroup::Header;
        case value::Display::TableFooterGroup: return fragment::RowGroup::Footer;
        default: return fragment::RowGroup::Body;
    }
}

value::Edges border_widths(const value::BoxStyle& s) {
    return {static_cast<float>(s.borders[TOP].width), static_cast<float>(s.borders[RIGHT].width),
            static_cast<float>(s.borders[BOTTOM].width), static_cast<float>(s.borders[LEFT].width)};
}

value::Edges table_border(const ComputedStyle& table_style) {
    return border_widths(value::resolve_box_style(table_style, READ_FONT_SIZE, 0));
}

// The row fixed layout reads its column widths from: the first one that has
// cells (CSS 2.1 §17.5.2.1). Placements are in row order.
std::size_t first_row_with_cells(const std::vector<Placed>& placements) {
    return placements.empty() ? 0 : placements.front().row;
}

// Fixed layout, separated model: px widths of the first row's single-column
// cells (with their padding and borders), the rest of the available width
// shared by the other columns.
std::vector<float> fixed_separated_columns(const std::vector<Placed>& placements,
                                           std::size_t columns, float available,
                                           boxgen::StyleMemo& memo) {
    std::vector<std::optional<float>> set(columns);
    const std::size_t first = first_row_with_cells(placements);
    for (const Placed& p : placements) {
        if (p.row != first || p.colspan != 1 || set[p.col]) continue;
        const value::BoxStyle& s = p.cell->resolved(READ_FONT_SIZE, 0, memo);
        if (!std::holds_alternative<value::LengthPct::Px>(s.width.v)) continue;
        set[p.col] = std::max(s.width.resolve_or(0, 0), 0.0f) + block::horizontal_insets(s);
    }
    float given = 0;
    std::size_t unset = 0;
    for (const std::optional<float>& w : set) {
        if (w) {
            given += *w;
        } else {
            ++unset;
        }
    }
    const float share =
        unset > 0 ? std::max((available - given) / static_cast<float>(unset), 0.0f) : 0.0f;
    std::vector<float> widths(columns);
    for (std::size_t i = 0; i < columns; ++i) widths[i] = set[i].value_or(share);
    return widths;
}

using CellWidth = float (*)(const LayoutBox&, block::BlockCtx&);

// Column widths by `measure`: the widest single-column cell of each, then
// every spanning cell, in order, adding what its columns lack to its last
// one.
std::vector<float> spread_columns(const std::vector<Placed>& placements, std::size_t columns,
                                  block::BlockCtx& ctx, CellWidth measure) {
    std::vector<float> widths(columns, 0.0f);
    for (const Placed& p : placements) {
        if (p.colspan != 1) continue;
        widths[p.col] = std::max(widths[p.col], measure(*p.cell, ctx));
    }
    for (const Placed& p : placements) {
        if (p.colspan < 2) continue;
        const float wanted = measure(*p.cell, ctx);
        const float spanned = sum_range(widths, p.col, p.colspan);
        if (wanted > spanned) widths[p.col + p.colspan - 1] += wanted - spanned;
    }
    return widths;
}

std::vector<float> max_content_columns(const std::vector<Placed>& placements,
                                       std::size_t columns, block::BlockCtx& ctx) {
    return spread_columns(placements, columns, ctx, flex::natural_width);
}

std::vector<float> auto_min_columns(const std::vector<Placed>& placements, std::size_t columns,
                                    block::BlockCtx& ctx) {
    // Never narrower than a cell's widest unbreakable piece, whatever px
    // width it asks for, so a long word or URL never runs into the next
    // cell (CSS 2.1 §17.5.2.2); a px width wider than that is kept.
    return spread_columns(placements, columns, ctx, intrinsic::unbreakable_min_width);
}

// Automatic layout's max-content widths, none below its column's minimum
// (a cell's px width can ask for less than its content needs).
std::vector<float> auto_max_columns(const std::vector<Placed>& placements, std::size_t columns,
                                    const std::vector<float>& mins, block::BlockCtx& ctx) {
    std::vector<float> widths = max_content_columns(placements, columns, ctx);
    for (std::size_t i = 0; i < columns; ++i) widths[i] = std::max(widths[i], mins[i]);
    return widths;
}

// Automatic layout: max-content widths, each at least its column's minimum,
// brought to the width the table's box leaves them (a table sized to its
// content leaves them their max-content widths when they fit); shrinking
// stops at the minimums, so a table whose minimums exceed its width comes
// out wider.
std::vector<float> auto_columns(const std::vector<Placed>& placements, std::size_t columns,
                                float target, block::BlockCtx& ctx) {
    const std::vector<float> mins = auto_min_columns(placements, columns, ctx);
    std::vector<float> widths = auto_max_columns(placements, columns, mins, ctx);
    const float total = sum(widths);

    if (total > 0 && std::abs(total - target) > std::numeric_limits<float>::epsilon()) {
        if (target >= total) {
            const float factor = target / total;
            for (float& w : widths) w *= factor;
        } else {
            std::vector<float> slack(columns);
            float slack_sum = 0;
            for (std::size_t i = 0; i < columns; ++i) {
                slack[i] = std::max(widths[i] - mins[i], 0.0f);
                slack_sum += slack[i];
            }
            for (std::size_t i = 0; i < columns; ++i) {
                if (slack_sum > 0) {
                    widths[i] =
                        std::max(widths[i] - (total - target) * slack[i] / slack_sum, mins[i]);
                } else {
                    widths[i] = std::max(widths[i], mins[i]);
                }
            }
        }
    }
    return widths;
}

std::vector<float> separated_row_heights(const std::vector<LaidCell>& laid,
                                         const std::vector<Placed>& placements,
                                         const std::vector<RowRef>& rows) {
    std::vector<float> heights(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) heights[r] = rows[r].height;
    for (const LaidCell& c : laid) {
        const Placed& p = placements[c.placed];
        if (p.rowspan == 1) heights[p.row] = std::max(heights[p.row], c.height);
    }
    for (const LaidCell& c : laid) {
        const Placed& p = placements[c.placed];
        if (p.rowspan < 2) continue;
        const float spanned = sum_range(heights, p.row, p.rowspan);
        if (c.height > spanned) heights[p.row + p.rowspan - 1] += c.height - spanned;
    }
    return heights;
}

// The width a separated cell is laid out at. Block layout takes the padding
// and borders off one by one, and float rounding can leave the content box
// an ulp short of a measured max-content width (content + insets), wrapping
// its last word; a hair more keeps the line whole. The fragment keeps w.
float layout_width(float w) { return w + std::max(w, 1.0f) * 1e-6f; }

// A cell laid out at the origin by its content, and the height it asks of
// its rows. Its px height is a minimum (CSS 2.1 §17.5.3): it raises the row
// but does not cut the content short, and the content is aligned in the
// whole row.
std::pair<Fragment, float> layout_cell(const LayoutBox& cell, const value::BoxStyle& style,
                                       const block::Constraints& within, block::BlockCtx& ctx,
                                       float width) {
    const auto* px = std::get_if<value::LengthPct::Px>(&style.height.v);
    if (px == nullptr) {
        Fragment f = block::layout_box_sized_impl(cell, style, within, ctx, true, 0, 0, width);
        const float height = f.height;
        return {std::move(f), height};
    }
    const float insets = style.padding[TOP] + style.padding[BOTTOM] +
                         static_cast<float>(style.borders[TOP].width) +
                         static_cast<float>(style.borders[BOTTOM].width);
    const float least =
        std::max(px->v - (style.border_box ? insets : 0.0f), 0.0f) + insets;
    value::BoxStyle content_sized = style;
    content_sized.height = value::LengthPct::auto_();
    Fragment f = block::layout_box_sized_impl(cell, content_sized, within, ctx, true, 0, 0, width);
    const float height = std::max(f.height, finite_or(least, 0));
    return {std::move(f), height};
}

float align_factor(value::VerticalAlign valign) {
    switch (valign) {
        case value::VerticalAlign::Baseline:
        case value::VerticalAlign::Middle: return 0.5f;
        case value::VerticalAlign::Bottom: return 1.0f;
        default: return 0.0f;  // top, and sub and super, which act as top
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows and grid

std::vector<RowRef> collect_rows(const std::vector<LayoutBox>& children) {
    const auto rows_of_group = [](const LayoutBox& group) -> std::span<const LayoutBox> {
        if (const auto* block = std::get_if<boxgen::BlockKind>(&group.kind)) return block->boxes;
        return {};
    };
    std::size_t most = 0;
    for (const LayoutBox& child : children) {
        if (child.display == value::Display::TableRow) ++most;
        if (is_row_group(child)) most += rows_of_group(child).size();
    }
    std::vector<RowRef> rows;
    rows.reserve(most);
    // CSS 2.1 §17.2: footer rows follow every other row, wherever their
    // group stands; the rest keep document order. Captions and columns hold
    // no rows.
    for (const bool footers : {false, true}) {
        for (const LayoutBox& child : children) {
            if (child.display == value::Display::TableRow) {
                if (!footers) rows.push_back(row_of(child, fragment::RowGroup::Body));
                continue;
            }
            if (!is_row_group(child)) continue;
            const fragment::RowGroup group = group_of(child);
            if ((group == fragment::RowGroup::Footer) != footers) continue;
            for (const LayoutBox& row : rows_of_group(child)) rows.push_back(row_of(row, group));
        }
    }
    return rows;
}

std::pair<std::vector<Placed>, std::size_t> build_grid(const std::vector<RowRef>& rows) {
    // Per column, the row before which it is occupied, and the end of the
    // column range that occupied it that long: every column of that range is
    // occupied at least as long, so a search may jump past it.
    std::vector<std::size_t> busy_until;
    std::vector<std::size_t> busy_end;
    std::vector<Placed> placements;
    std::size_t cells = 0;
    std::size_t widest = 0;
    for (const RowRef& row : rows) {
        cells += row.cells.size();
        widest = std::max(widest, row.cells.size());
    }
    placements.reserve(cells);
    busy_until.reserve(widest);
    busy_end.reserve(widest);
    std::size_t columns = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::size_t cursor = 0;
        for (const LayoutBox& cell : rows[r].cells) {
            const std::size_t colspan = span_attr(cell, "colspan", MAX_COLSPAN);
            // A span past the last row ends with the last row.
            const std::size_t rowspan =
                std::min(span_attr(cell, "rowspan", MAX_ROWSPAN), rows.size() - r);
            std::size_t c = cursor;
            while (c < busy_until.size() && busy_until[c] > r) c = busy_end[c];
            const std::size_t end = c + colspan;
            if (busy_until.size() < end) {
                busy_until.resize(end, 0);
                busy_end.resize(end, 0);
            }
            for (std::size_t k = c; k < end; ++k) {
                if (busy_until[k] < r + rowspan) {
                    busy_until[k] = r + rowspan;
                    busy_end[k] = end;
                }
            }
            cursor = end;
            placements.push_back({&cell, r, c, colspan, rowspan});
            columns = std::max(columns, end);
        }
    }
    return {std::move(placements), columns};
}

bool collapsed_model(const ComputedStyle& table_style) {
    return fixed_layout(table_style) && keyword_is(table_style, "border-collapse", "collapse");
}

// ---------------------------------------------------------------------------
// Measures

value::Edges cell_border(const LayoutBox& cell, boxgen::StyleMemo& memo) {
    return border_widths(cell.resolved(READ_FONT_SIZE, 0, memo));
}

std::optional<float> explicit_cp(const LayoutBox& cell, boxgen::StyleMemo& memo) {
    const value::BoxStyle& s = cell.resolved(READ_FONT_SIZE, 0, memo);
    if (!std::holds_alternative<value::LengthPct::Px>(s.width.v)) return std::nullopt;
    return std::max(s.width.resolve_or(0, 0), 0.0f) + s.padding[LEFT] + s.padding[RIGHT];
}

std::optional<std::pair<float, float>> border_spacing_value(std::string_view text) {
    const std::vector<std::string_view> tokens = value::split_ws(text);
    const std::optional<float> first =
        tokens.empty() ? std::nullopt : value::parse_px(tokens[0], READ_FONT_SIZE);
    const std::optional<float> second =
        tokens.size() >= 2 ? value::parse_px(tokens[1], READ_FONT_SIZE) : std::nullopt;
    if (!first && !second) return std::nullopt;
    const float h = first.value_or(DEFAULT_SPACING);
    const float v = second.value_or(h);
    // A negative spacing is invalid: the declaration counts as absent.
    if (h < 0 || v < 0) return std::nullopt;
    return std::pair{h, v};
}

std::pair<float, float> border_spacing(const ComputedStyle& table_style) {
    if (keyword_is(table_style, "border-collapse", "collapse")) return {0.0f, 0.0f};
    if (const std::string* spacing = value::prop(table_style, "border-spacing")) {
        if (const auto read = border_spacing_value(*spacing)) return *read;
    }
    return {DEFAULT_SPACING, DEFAULT_SPACING};
}

std::vector<float> spaced_offsets(const std::vector<float>& sizes, float spacing) {
    std::vector<float> offsets;
    offsets.reserve(sizes.size());
    float at = spacing;
    for (float size : sizes) {
        offsets.push_back(at);
        at += size + spacing;
    }
    return offsets;
}

namespace {

// The widest border meeting each grid line: the table's own border on the
// outer lines, the cells' borders on either side of the inner ones. Column
// lines (`vertical`) take left and right borders, row lines top and bottom.
std::vector<float> border_lines(const std::vector<Placed>& placements, std::size_t tracks,
                                bool vertical, const ComputedStyle& table_style,
                                boxgen::StyleMemo& memo) {
    const int before = vertical ? LEFT : TOP;
    const int after = vertical ? RIGHT : BOTTOM;
    std::vector<float> lines(tracks + 1, 0.0f);
    const value::Edges t = table_border(table_style);
    lines.front() = t[before];
    lines.back() = t[after];
    for (const Placed& p : placements) {
        const value::Edges b = cell_border(*p.cell, memo);
        const std::size_t first = vertical ? p.col : p.row;
        const std::size_t last = first + (vertical ? p.colspan : p.rowspan);
        lines[first] = std::max(lines[first], b[before]);
        lines[last] = std::max(lines[last], b[after]);
    }
    return lines;
}

}  // namespace

std::vector<float> vborders(const std::vector<Placed>& placements, std::size_t columns,
                            const ComputedStyle& table_style, boxgen::StyleMemo& memo) {
    return border_lines(placements, columns, true, table_style, memo);
}

std::vector<float> hborders(const std::vector<Placed>& placements, std::size_t rows,
                            const ComputedStyle& table_style, boxgen::StyleMemo& memo) {
    return border_lines(placements, rows, false, table_style, memo);
}

std::vector<float> line_centers(const std::vector<float>& sizes, const std::vector<float>& lines) {
    std::vector<float> centers;
    centers.reserve(sizes.size() + 1);
    float at = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        centers.push_back(at + lines[i] / 2);
        at += lines[i] + sizes[i];
    }
    centers.push_back(at + lines[sizes.size()] / 2);
    return centers;
}

std::vector<float> fixed_collapse_columns(const std::vector<Placed>& placements,
                                          std::size_t columns, float available,
                                          boxgen::StyleMemo& memo) {
    std::vector<std::optional<float>> set(columns);
    const std::size_t first = first_row_with_cells(placements);
    for (const Placed& p : placements) {
        if (p.row != first) continue;
        const std::optional<float> e = explicit_cp(*p.cell, memo);
        if (!e) continue;
        for (std::size_t k = p.col; k < p.col + p.colspan; ++k) {
            if (!set[k]) set[k] = *e / static_cast<float>(p.colspan);
        }
    }
    float given = 0;
    std::size_t unset = 0;
    for (const std::optional<float>& w : set) {
        if (w) {
            given += *w;
        } else {
            ++unset;
        }
    }
    std::vector<float> widths(columns);
    if (unset > 0) {
        const float share = std::max((available - given) / static_cast<float>(unset), 0.0f);
        for (std::size_t i = 0; i < columns; ++i) widths[i] = set[i].value_or(share);
    } else {
        const float factor = given > 0 ? available / given : 0.0f;
        for (std::size_t i = 0; i < columns; ++i) widths[i] = *set[i] * factor;
    }
    return widths;
}

// ---------------------------------------------------------------------------
// Cells

std::vector<LaidCell> layout_cells(const std::vector<Placed>& placements,
                                   const std::vector<float>& widths,
                                   const block::ContentBox& content, block::BlockCtx& ctx) {
    std::vector<LaidCell> laid;
    laid.reserve(placements.size());
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const Placed& p = placements[i];
        const float w = sum_range(widths, p.col, p.colspan);
        const value::BoxStyle& s = p.cell->resolved(content.font_size, w, ctx.memo.styles);
        auto [f, height] = layout_cell(*p.cell, s, content.inner, ctx, layout_width(w));
        f.width = w;
        laid.push_back({std::move(f), i, height, s.vertical_align});
    }
    return laid;
}

std::vector<LaidCell> layout_cells_collapsed(const std::vector<Placed>& placements,
                                             const std::vector<float>& centers,
                                             const std::vector<float>& lines,
                                             const block::ContentBox& content,
                                             block::BlockCtx& ctx) {
    std::vector<LaidCell> laid;
    laid.reserve(placements.size());
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const Placed& p = placements[i];
        const std::size_t last = p.col + p.colspan;
        const float span = centers[last] - centers[p.col];
        const value::BoxStyle& s = p.cell->resolved(content.font_size, span, ctx.memo.styles);
        // The cell's own borders sit on the grid lines, centred on them.
        const float w = std::max(span - lines[p.col] / 2 - lines[last] / 2 +
                                     static_cast<float>(s.borders[LEFT].width) +
                                     static_cast<float>(s.borders[RIGHT].width),
                                 0.0f);
        auto [f, height] = layout_cell(*p.cell, s, content.inner, ctx, w);
        f.width = span;
        laid.push_back({std::move(f), i, height, s.vertical_align});
    }
    return laid;
}

std::vector<float> collapse_row_heights(const std::vector<LaidCell>& laid,
                                        const std::vector<Placed>& placements,
                                        const std::vector<RowRef>& rows, boxgen::StyleMemo& memo) {
    std::vector<float> heights(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) heights[r] = rows[r].height;
    auto inner = [&](const LaidCell& c) {
        const value::Edges b = cell_border(*placements[c.placed].cell, memo);
        return std::max(c.height - b[TOP] - b[BOTTOM], 0.0f);
    };
    for (const LaidCell& c : laid) {
        const Placed& p = placements[c.placed];
        if (p.rowspan == 1) heights[p.row] = std::max(heights[p.row], inner(c));
    }
    for (const LaidCell& c : laid) {
        const Placed& p = placements[c.placed];
        if (p.rowspan < 2) continue;
        const float h = inner(c);
        const float spanned = sum_range(heights, p.row, p.rowspan);
        if (h > spanned) heights[p.row + p.rowspan - 1] += h - spanned;
    }
    return heights;
}

// ---------------------------------------------------------------------------
// The two models

block::Laid layout_table_separated(const std::vector<RowRef>& rows,
                                   const std::vector<Placed>& placements, std::size_t columns,
                                   const LayoutBox& table, const block::ContentBox& content,
                                   block::BlockCtx& ctx) {
    const float cw = content.width;
    const auto [h, v] = border_spacing(*table.style);
    const float gaps = static_cast<float>(columns + 1) * h;
    const float available = std::max(cw - gaps, 1.0f);
    const std::vector<float> widths =
        fixed_layout(*table.style)
            ? fixed_separated_columns(placements, columns, available, ctx.memo.styles)
            : auto_columns(placements, columns, available, ctx);

    std::vector<LaidCell> laid = layout_cells(placements, widths, content, ctx);
    const std::vector<float> heights = separated_row_heights(laid, placements, rows);

    Tracks tracks;
    tracks.col_offsets = spaced_offsets(widths, h);
    tracks.row_offsets = spaced_offsets(heights, v);
    tracks.row_heights = heights;
    tracks.table_width = gaps + sum(widths);

    block::Laid out;
    out.children = finalize(rows, placements, std::move(laid), tracks, content.x, content.y);
    out.content_height = static_cast<float>(rows.size() + 1) * v + sum(heights);
    return out;
}

namespace {

// CSS 2.1 §17.6.2.1: an edge two cells share is drawn once, by the cell with
// the wider border there, the earlier cell on a tie; the other cell drops
// that side. A side meeting several cells is kept only when it wins against
// all of them. Sides on the table's outer edge stay as they are.
void draw_shared_edges_once(std::vector<LaidCell>& laid, const std::vector<Placed>& placements,
                            std::size_t columns) {
    // Border widths as the fragments paint them, per placement.
    std::vector<std::array<float, 4>> width(placements.size(), {0, 0, 0, 0});
    std::vector<fragment::BoxContent*> box(placements.size(), nullptr);
    bool any = false;
    for (LaidCell& c : laid) {
        if (auto* b = std::get_if<fragment::BoxContent>(&c.fragment.content)) {
            box[c.placed] = b;
            for (int side = 0; side < 4; ++side) {
                width[c.placed][side] = static_cast<float>(b->borders[side].width);
                any = any || b->borders[side].width > 0;
            }
        }
    }
    if (!any) return;

    std::vector<std::array<bool, 4>> drop(placements.size(), {false, false, false, false});
    // Cells a and b meet with a's side `side_a` and b's `side_b`: the loser
    // drops its side.
    const auto contest = [&](std::size_t a, int side_a, std::size_t b, int side_b) {
        const float wa = width[a][side_a];
        const float wb = width[b][side_b];
        if (wb > wa || (wb == wa && b < a)) {
            drop[a][side_a] = true;
        } else {
            drop[b][side_b] = true;
        }
    };
    const auto covers_row = [&](std::size_t cell, std::size_t row) {
        const Placed& p = placements[cell];
        return p.row <= row && row < p.row + p.rowspan;
    };
    // Placements run row by row, left to right. Per column, the cell placed
    // over it last: for the cell being placed, the one above it, or beside
    // it one that spans down from an earlier row. Each pair of neighbours is
    // met once its later cell is placed.
    constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> over(columns + 1, NONE);
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const Placed& p = placements[i];
        const std::size_t end = p.col + p.colspan;
        if (p.col > 0) {
            const std::size_t left = over[p.col - 1];
            if (left != NONE && covers_row(left, p.row) &&
                placements[left].col + placements[left].colspan == p.col) {
                contest(left, RIGHT, i, LEFT);
            }
        }
        const std::size_t right = over[end];
        if (right != NONE && placements[right].row < p.row && covers_row(right, p.row) &&
            placements[right].col == end) {
            contest(i, RIGHT, right, LEFT);
        }
        for (std::size_t c = p.col; c < end; ++c) {
            const std::size_t above = over[c];
            if (above != NONE && placements[above].row + placements[above].rowspan == p.row) {
                contest(above, BOTTOM, i, TOP);
            }
            over[c] = i;
        }
    }
    for (std::size_t i = 0; i < placements.size(); ++i) {
        if (box[i] == nullptr) continue;
        for (int side = 0; side < 4; ++side) {
            if (drop[i][side]) box[i]->borders[side].width = 0;
        }
    }
}

}  // namespace

block::Laid layout_table_collapsed(const std::vector<RowRef>& rows,
                                   const std::vector<Placed>& placements, std::size_t columns,
                                   const LayoutBox& table, const block::ContentBox& content,
                                   block::BlockCtx& ctx) {
    const std::vector<float> vlines = vborders(placements, columns, *table.style, ctx.memo.styles);
    const float available = std::max(content.width - sum(vlines), 1.0f);
    const std::vector<float> widths =
        fixed_collapse_columns(placements, columns, available, ctx.memo.styles);
    const std::vector<float> vcenters = line_centers(widths, vlines);

    std::vector<LaidCell> laid =
        layout_cells_collapsed(placements, vcenters, vlines, content, ctx);
    const std::vector<float> hlines =
        hborders(placements, rows.size(), *table.style, ctx.memo.styles);
    const std::vector<float> heights =
        collapse_row_heights(laid, placements, rows, ctx.memo.styles);
    draw_shared_edges_once(laid, placements, columns);
    const std::vector<float> hcenters = line_centers(heights, hlines);

    Tracks tracks;
    tracks.col_offsets.assign(vcenters.begin(), vcenters.end() - 1);
    tracks.row_offsets.assign(hcenters.begin(), hcenters.end() - 1);
    tracks.row_heights.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        tracks.row_heights.push_back(hcenters[r + 1] - hcenters[r]);
    }
    tracks.table_width = sum(vlines) + sum(widths);

    block::Laid out;
    out.children = finalize(rows, placements, std::move(laid), tracks, content.x, content.y);
    out.content_height = sum(heights) + sum(hlines);
    return out;
}

// ---------------------------------------------------------------------------
// Minimum width

namespace {

// Collapsed model: the first row's cells size the columns, an explicit
// width setting a column not yet set, any other cell's `measure` less its
// borders raising it; a spanning cell shares its value among its columns.
std::vector<float> collapsed_first_row_columns(const std::vector<Placed>& placements,
                                               std::size_t columns, block::BlockCtx& ctx,
                                               CellWidth measure) {
    std::vector<float> widths(columns, 0.0f);
    std::vector<bool> marked(columns, false);
    const std::size_t first = first_row_with_cells(placements);
    for (const Placed& p : placements) {
        if (p.row != first) continue;
        const std::optional<float> e = explicit_cp(*p.cell, ctx.memo.styles);
        float value = 0;
        if (e) {
            value = *e;
        } else {
            const value::Edges b = cell_border(*p.cell, ctx.memo.styles);
            value = std::max(measure(*p.cell, ctx) - b[LEFT] - b[RIGHT], 0.0f);
        }
        const float per = value / static_cast<float>(p.colspan);
        for (std::size_t k = p.col; k < p.col + p.colspan; ++k) {
            if (marked[k]) continue;
            if (e) {
                widths[k] = per;
                marked[k] = true;
            } else {
                widths[k] = std::max(widths[k], per);
            }
        }
    }
    return widths;
}

float finite_width(float v) { return std::max(finite_or(v, 0), 0.0f); }

// The collapsed model's grid: the first row's columns by `measure`, and
// the vertical grid lines.
float collapsed_grid_width(const std::vector<Placed>& placements, std::size_t columns,
                           const ComputedStyle& table_style, block::BlockCtx& ctx,
                           CellWidth measure) {
    const std::vector<float> vlines = vborders(placements, columns, table_style, ctx.memo.styles);
    return finite_width(sum(collapsed_first_row_columns(placements, columns, ctx, measure)) +
                        sum(vlines));
}

}  // namespace

float min_table_width(const std::vector<Placed>& placements, std::size_t columns,
                      const ComputedStyle& table_style, block::BlockCtx& ctx) {
    if (columns == 0) return 0;
    if (collapsed_model(table_style)) {
        return collapsed_grid_width(placements, columns, table_style, ctx, flex::min_content_width);
    }
    const float h = border_spacing(table_style).first;
    const float gaps = static_cast<float>(columns + 1) * h;
    if (!fixed_layout(table_style)) {
        return finite_width(sum(auto_min_columns(placements, columns, ctx)) + gaps);
    }
    // Fixed layout: each column's widest single-column cell, or the widest
    // spanning cell when that is wider than them all.
    std::vector<float> mins(columns, 0.0f);
    float spanning = 0;
    for (const Placed& p : placements) {
        const float m = flex::min_content_width(*p.cell, ctx);
        if (p.colspan == 1) {
            mins[p.col] = std::max(mins[p.col], m);
        } else {
            spanning = std::max(spanning, m);
        }
    }
    return finite_width(std::max(sum(mins), spanning) + gaps);
}

float max_table_width(const std::vector<Placed>& placements, std::size_t columns,
                      const ComputedStyle& table_style, block::BlockCtx& ctx) {
    if (columns == 0) return 0;
    if (collapsed_model(table_style)) {
        return collapsed_grid_width(placements, columns, table_style, ctx, flex::natural_width);
    }
    const float h = border_spacing(table_style).first;
    const std::vector<float> widths =
        fixed_layout(table_style)
            ? max_content_columns(placements, columns, ctx)
            : auto_max_columns(placements, columns, auto_min_columns(placements, columns, ctx),
                               ctx);
    return finite_width(sum(widths) + static_cast<float>(columns + 1) * h);
}

namespace {

bool is_caption(const LayoutBox& box) {
    return box.display == value::Display::TableCaption;
}

// A table's intrinsic content width by `grid_width`.
template <class GridWidth>
float table_content_width(const LayoutBox& table, block::BlockCtx& ctx, GridWidth grid_width) {
    const auto* kind = std::get_if<boxgen::TableKind>(&table.kind);
    if (kind == nullptr) return 0;
    const std::vector<RowRef> rows = collect_rows(kind->boxes);
    const auto [placements, columns] = build_grid(rows);
    return grid_width(placements, columns, *table.style, ctx);
}

}  // namespace

float min_content(const LayoutBox& table, block::BlockCtx& ctx) {
    return table_content_width(table, ctx, min_table_width);
}

float max_content(const LayoutBox& table, block::BlockCtx& ctx) {
    return table_content_width(table, ctx, max_table_width);
}

bool sized_to_content(const LayoutBox& box, const value::BoxStyle& style) {
    return std::holds_alternative<boxgen::TableKind>(box.kind) && style.width.is_auto() &&
           !fixed_layout(*box.style);
}

float box_width(const LayoutBox& box, const value::BoxStyle& s, block::BlockCtx& ctx, float cw) {
    const float insets = block::horizontal_insets(s);
    const float captions = captions_min_width(box, ctx);
    const float least = std::max(min_content(box, ctx) + insets, captions);
    if (!sized_to_content(box, s)) return std::max(block::border_box_width(s, cw), least);
    // CSS 2.1 §17.5.2.2: the columns at their max-content widths, or the
    // widest caption's minimum, when the containing block has room for them;
    // else the containing block. Auto margins count as 0 here and take what
    // is left afterwards.
    const float most = std::max(max_content(box, ctx) + insets, captions);
    const float room = std::max(cw - s.margin[LEFT] - s.margin[RIGHT], 0.0f);
    return std::max(block::min_max_width(s, cw, std::min(room, most)), least);
}

float captions_min_width(const LayoutBox& table, block::BlockCtx& ctx) {
    const auto* kind = std::get_if<boxgen::TableKind>(&table.kind);
    if (kind == nullptr) return 0;
    float widest = 0;
    for (const LayoutBox& child : kind->boxes) {
        if (!is_caption(child)) continue;
        const value::BoxStyle& s = child.resolved(READ_FONT_SIZE, 0, ctx.memo.styles);
        widest = std::max(widest, flex::min_content_width(child, ctx) +
                                      std::max(s.margin[LEFT], 0.0f) +
                                      std::max(s.margin[RIGHT], 0.0f));
    }
    return finite_width(widest);
}

// ---------------------------------------------------------------------------
// Row fragments

std::vector<Fragment> finalize(const std::vector<RowRef>& rows,
                               const std::vector<Placed>& placements, std::vector<LaidCell> laid,
                               const Tracks& tracks, float cx, float cy) {
    // Each row's cells are kept for the whole document: its list is sized
    // exactly, never grown a cell at a time.
    std::vector<std::uint32_t> cells(rows.size(), 0);
    // Rows of header cells only.
    std::vector<bool> headers_only(rows.size(), true);
    for (const LaidCell& c : laid) {
        const std::size_t row = placements[c.placed].row;
        ++cells[row];
        headers_only[row] = headers_only[row] && c.fragment.role == fragment::Role::HeaderCell;
    }
    std::vector<Fragment> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Fragment& f = out.emplace_back();
        f.children.reserve(cells[i]);
        f.content = fragment::BoxContent{};
        f.id = rows[i].id;
        f.role = rows[i].role;
        f.heading_level = rows[i].heading_level;
        f.row_group = rows[i].group;
        f.x = finite_or(cx, 0);
        f.y = finite_or(cy + tracks.row_offsets[i], 0);
        f.width = std::max(finite_or(tracks.table_width, 0), 0.0f);
        f.height = std::max(finite_or(tracks.row_heights[i], 0), 0.0f);
    }
    for (LaidCell& c : laid) {
        const Placed& p = placements[c.placed];
        const float spanned = finite_or(sum_range(tracks.row_heights, p.row, p.rowspan), 0);
        Fragment& cell = c.fragment;
        // Aligned by its content: the height it was laid out at.
        const float shift = std::max(spanned - cell.height, 0.0f) * align_factor(c.valign);
        cell.translate(finite_or(cx + tracks.col_offsets[p.col], 0),
                       finite_or(cy + tracks.row_offsets[p.row], 0));
        if (shift > 0) {
            for (Fragment& child : cell.children) child.translate(0, shift);
        }
        cell.height = std::max(spanned, 0.0f);
        if (auto* box = std::get_if<fragment::BoxContent>(&cell.content)) {
            // What the cell is to the table's structure (its Table attributes).
            constexpr std::size_t MAX_SPAN = 0xFFFF;
            box->col_span = static_cast<std::uint16_t>(std::min(p.colspan, MAX_SPAN));
            box->row_span = static_cast<std::uint16_t>(std::min(p.rowspan, MAX_SPAN));
            if (cell.role == fragment::Role::HeaderCell) {
                box->scope = rows[p.row].group == fragment::RowGroup::Header || headers_only[p.row]
                                 ? fragment::HeaderScope::Column
                                 : fragment::HeaderScope::Row;
            }
        }
        out[p.row].children.push_back(std::move(cell));
    }
    return out;
}

namespace {

// CSS 2.1 §17.4: the captions in order from (x, y), each a block of its
// own as wide as `width`, at least as wide as its longest unbreakable piece.
block::Laid layout_captions(const std::vector<LayoutBox>& children, const value::BoxStyle& style,
                            const block::Constraints& within, block::BlockCtx& ctx, float x,
                            float y, float width) {
    block::Laid out;
    float bottom = y;
    for (const LayoutBox& child : children) {
        if (!is_caption(child)) continue;
        const value::BoxStyle& s = child.resolved(style.font_size, width, ctx.memo.styles);
        const float w = std::max(width, flex::min_content_width(child, ctx) +
                                            std::max(s.margin[LEFT], 0.0f) +
                                            std::max(s.margin[RIGHT], 0.0f));
        bottom += s.margin[TOP];
        Fragment f = block::layout_box_sized_impl(child, s, within, ctx, true, x + s.margin[LEFT],
                                                  bottom, block::border_box_width(s, w));
        bottom += f.height + s.margin[BOTTOM];
        out.children.push_back(std::move(f));
    }
    out.content_height = finite_width(bottom - y);
    return out;
}

}  // namespace

block::Laid layout_table(const LayoutBox& box, const value::BoxStyle&,
                         const block::ContentBox& content, block::BlockCtx& ctx) {
    const auto* kind = std::get_if<boxgen::TableKind>(&box.kind);
    if (kind == nullptr) return {};
    const std::vector<RowRef> rows = collect_rows(kind->boxes);
    const auto [placements, columns] = build_grid(rows);
    block::Laid laid;
    // A table without cells has no columns and lays out no rows.
    if (columns > 0) {
        laid = collapsed_model(*box.style)
                   ? layout_table_collapsed(rows, placements, columns, box, content, ctx)
                   : layout_table_separated(rows, placements, columns, box, content, ctx);
        laid.content_height = std::max(finite_or(laid.content_height, 0), 0.0f);
    }
    return laid;
}

Fragment wrap_captions(const LayoutBox& box, const value::BoxStyle& style,
                       const block::Constraints& within, block::BlockCtx& ctx, Fragment table) {
    const auto* kind = std::get_if<boxgen::TableKind>(&box.kind);
    if (kind == nullptr || std::none_of(kind->boxes.begin(), kind->boxes.end(), is_caption)) {
        return table;
    }
    // As wide as the table: its rows within its padding and borders (the
    // rows of a fixed table whose columns all have widths may end before its
    // box does). Rows come after any background image, so a last child that
    // is a box is a row.
    float width = table.width;
    if (!table.children.empty() && table.children.back().box() != nullptr) {
        width = std::min(width, table.children.back().width + block::horizontal_insets(style));
    }
    block::Laid captions =
        layout_captions(kind->boxes, style, within, ctx, table.x, table.y, width);
    table.translate(0, captions.content_height);

    // The table box's border, padding and background, under the rows.
    fragment::FragmentFields table_box;
    table_box.content = std::move(table.content);
    table_box.id = table.id;
    table_box.decoration = true;
    table_box.x = table.x;
    table_box.y = table.y;
    table_box.width = table.width;
    table_box.height = table.height;
    // The wrapper takes the table's place in the flow, its structure role,
    // break rules and link, and draws nothing itself.
    Fragment wrapper(std::move(static_cast<fragment::FragmentFields&>(table)));
    wrapper.content = fragment::BoxContent{};
    wrapper.y = table_box.y - captions.content_height;
    wrapper.height = finite_width(captions.content_height + table_box.height);
    wrapper.children.reserve(captions.children.size() + 1 + table.children.size());
    for (Fragment& caption : captions.children) wrapper.children.push_back(std::move(caption));
    wrapper.children.emplace_back(std::move(table_box));
    for (Fragment& child : table.children) wrapper.children.push_back(std::move(child));
    return wrapper;
}

}  // namespace vellum::layout::table
