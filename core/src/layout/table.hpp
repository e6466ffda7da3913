#pragma once
// Tables: rows and cells placed on a grid with their spans, columns and rows
// sized under the collapsed or the separated border model, every cell laid
// out by block layout; one fragment per row.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "../text/registry.hpp"
#include "block.hpp"
#include "boxgen.hpp"

namespace vellum::layout::table {

struct RowRef {
    std::vector<std::reference_wrapper<const boxgen::LayoutBox>> cells;
    std::uint32_t id = 0;
    float height = 0;
    std::uint8_t role = 255;
    std::uint8_t heading_level = 0;
    std::uint8_t group = 2;  // 0 header, 1 footer, 2 body
};

struct Placed {
    const boxgen::LayoutBox* cell = nullptr;
    std::size_t row = 0;
    std::size_t col = 0;
    std::size_t colspan = 1;
    std::size_t rowspan = 1;
};

std::vector<RowRef> collect_rows(const std::vector<boxgen::LayoutBox>& children);

// The placements in row order, then cell order, and the column count.
std::pair<std::vector<Placed>, std::size_t> build_grid(const std::vector<RowRef>& rows);

// The table's minimum content width from its cells.
float min_table_width(const std::vector<RowRef>& rows, const std::vector<Placed>& placements,
                      std::size_t columns, const style::cascade::ComputedStyle& table_style,
                      const text::registry::FontRegistry& registry);

// The table procedure: row fragments in the content box at (cx, cy) of
// width cw, and the content height.
block::Laid layout_table(const boxgen::LayoutBox& box, const value::BoxStyle& style,
                         block::BlockCtx& ctx, float cx, float cy, float cw);

}  // namespace vellum::layout::table
