#pragma once
// Tables: rows and cells placed on a grid with their spans, columns and rows
// sized under the collapsed or the separated border model, every cell laid
// out by block layout; one fragment per row, carrying its row group so that
// pagination can repeat header rows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "../text/registry.hpp"
#include "block/block.hpp"
#include "boxgen.hpp"

namespace vellum::layout::table {

// Span limits (HTML §4.9.11): larger values count as the limit.
inline constexpr std::size_t MAX_COLSPAN = 1000;
inline constexpr std::size_t MAX_ROWSPAN = 65534;

struct RowRef {
    std::span<const boxgen::LayoutBox> cells;  // the row box's children
    std::uint32_t id = 0;
    float height = 0;  // explicit height in px, 0 for none
    fragment::Role role = fragment::Role::None;
    std::uint8_t heading_level = 0;
    fragment::RowGroup group = fragment::RowGroup::Body;
};

// A cell on the grid. `rowspan` never reaches past the last row.
struct Placed {
    const boxgen::LayoutBox* cell = nullptr;
    std::size_t row = 0;
    std::size_t col = 0;
    std::size_t colspan = 1;
    std::size_t rowspan = 1;
};

struct LaidCell {
    fragment::Fragment fragment;
    std::size_t placed = 0;  // index into the placements
    float height = 0;        // what it asks of its rows: laid out, or its px height
    value::VerticalAlign valign = value::VerticalAlign::Baseline;
};

// Where finalize puts rows and cells, relative to the content box.
struct Tracks {
    std::vector<float> col_offsets;
    std::vector<float> row_offsets;
    std::vector<float> row_heights;
    float table_width = 0;
};

// The rows of a table's children: its rows and the rows of its row groups
// (box generation wraps every other child into them), footer rows last.
std::vector<RowRef> collect_rows(const std::vector<boxgen::LayoutBox>& children);

// The placements in row order, then cell order, and the column count.
std::pair<std::vector<Placed>, std::size_t> build_grid(const std::vector<RowRef>& rows);

// Whether the table uses the collapsed-border model (fixed layout with
// collapsed borders); every other table is separated.
bool collapsed_model(const style::cascade::ComputedStyle& table_style);

// A cell's border widths (top, right, bottom, left), its style resolved at
// font size 16 and containing width 0.
value::Edges cell_border(const boxgen::LayoutBox& cell, boxgen::StyleMemo& memo);

// A cell's px CSS width plus its horizontal padding; none without a px width.
std::optional<float> explicit_cp(const boxgen::LayoutBox& cell, boxgen::StyleMemo& memo);

// (horizontal, vertical) spacing between cells of the separated model.
std::pair<float, float> border_spacing(const style::cascade::ComputedStyle& table_style);
// The spacing a border-spacing value gives (horizontal, vertical); nothing
// when it gives none.
std::optional<std::pair<float, float>> border_spacing_value(std::string_view text);

// Offsets of tracks separated by `spacing`, starting with one spacing.
std::vector<float> spaced_offsets(const std::vector<float>& sizes, float spacing);

// Widths of the columns + 1 vertical (rows + 1 horizontal) grid lines of the
// collapsed model: the widest border meeting each, the table's own on the
// outer lines.
std::vector<float> vborders(const std::vector<Placed>& placements, std::size_t columns,
                            const style::cascade::ComputedStyle& table_style,
                            boxgen::StyleMemo& memo);
std::vector<float> hborders(const std::vector<Placed>& placements, std::size_t rows,
                            const style::cascade::ComputedStyle& table_style,
                            boxgen::StyleMemo& memo);

// Positions of the centres of the tracks + 1 lines around the tracks.
std::vector<float> line_centers(const std::vector<float>& sizes, const std::vector<float>& lines);

// Column widths of the collapsed model in the available width.
std::vector<float> fixed_collapse_columns(const std::vector<Placed>& placements,
                                          std::size_t columns, float available,
                                          boxgen::StyleMemo& memo);

// Every cell of the table whose content box is `content` laid out at the
// origin, in placement order.
std::vector<LaidCell> layout_cells(const std::vector<Placed>& placements,
                                   const std::vector<float>& widths,
                                   const block::ContentBox& content, block::BlockCtx& ctx);
std::vector<LaidCell> layout_cells_collapsed(const std::vector<Placed>& placements,
                                             const std::vector<float>& centers,
                                             const std::vector<float>& lines,
                                             const block::ContentBox& content,
                                             block::BlockCtx& ctx);

// Row heights of the collapsed model, cell borders left out.
std::vector<float> collapse_row_heights(const std::vector<LaidCell>& laid,
                                        const std::vector<Placed>& placements,
                                        const std::vector<RowRef>& rows, boxgen::StyleMemo& memo);

// The two model procedures: row fragments in the table's content box, and
// the content height.
block::Laid layout_table_collapsed(const std::vector<RowRef>& rows,
                                   const std::vector<Placed>& placements, std::size_t columns,
                                   const boxgen::LayoutBox& table,
                                   const block::ContentBox& content, block::BlockCtx& ctx);
block::Laid layout_table_separated(const std::vector<RowRef>& rows,
                                   const std::vector<Placed>& placements, std::size_t columns,
                                   const boxgen::LayoutBox& table,
                                   const block::ContentBox& content, block::BlockCtx& ctx);

// The table's minimum (min-content) and max-content widths from its cells:
// the sums over its columns plus spacing or grid lines (0 without columns).
float min_table_width(const std::vector<Placed>& placements, std::size_t columns,
                      const style::cascade::ComputedStyle& table_style, block::BlockCtx& ctx);
float max_table_width(const std::vector<Placed>& placements, std::size_t columns,
                      const style::cascade::ComputedStyle& table_style, block::BlockCtx& ctx);

// A table box's min-content and max-content widths without its own padding
// and borders: its grid's.
float min_content(const boxgen::LayoutBox& table, block::BlockCtx& ctx);
float max_content(const boxgen::LayoutBox& table, block::BlockCtx& ctx);

// Whether a table box is as wide as its columns need: automatic layout
// with an auto width. A fixed-layout table without a width fills its
// containing block.
bool sized_to_content(const boxgen::LayoutBox& box, const value::BoxStyle& style);

// The border-box width of a table box in block flow within
// `containing_width`: its width, or shrink-to-fit when it is sized to its
// content; never less than its columns and its captions need.
float box_width(const boxgen::LayoutBox& box, const value::BoxStyle& style, block::BlockCtx& ctx,
                float containing_width);

// The least border-box width of a table with captions: the min-content
// width of its widest caption with that caption's margins (0 without).
float captions_min_width(const boxgen::LayoutBox& table, block::BlockCtx& ctx);

// One fragment per row, the cells moved into place and aligned vertically.
std::vector<fragment::Fragment> finalize(const std::vector<RowRef>& rows,
                                         const std::vector<Placed>& placements,
                                         std::vector<LaidCell> laid, const Tracks& tracks,
                                         float cx, float cy);

// The table procedure: the row fragments in the content box, and the
// content height.
block::Laid layout_table(const boxgen::LayoutBox& box, const value::BoxStyle& style,
                         const block::ContentBox& content, block::BlockCtx& ctx);

// CSS 2.1 §17.4: a table with captions is a wrapper holding the captions,
// each a block of its own as wide as the table, and below them the table
// box, whose border, padding and background enclose the rows only. Given
// the table box's fragment `table` laid out in the wrapper's place, returns
// the wrapper: the captions, a childless decoration box of the table's id
// carrying the table box's border and background, then the table's
// children, all below the captions. The captions are laid out against what
// the table is (`within`). A table without captions is returned as it is.
fragment::Fragment wrap_captions(const boxgen::LayoutBox& box, const value::BoxStyle& style,
                                 const block::Constraints& within, block::BlockCtx& ctx,
                                 fragment::Fragment table);

}  // namespace vellum::layout::table
