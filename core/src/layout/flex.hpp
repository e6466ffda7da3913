#pragma once
// Flex and grid containers, and the two intrinsic widths of any box (natural
// or max-content, and min-content) that flex rows, shrink-to-fit boxes and
// table columns use. The container procedures hand the items to the layout
// solver.
#include <vector>

#include "../text/registry.hpp"
#include "block.hpp"
#include "boxgen.hpp"

namespace vellum::layout::flex {

// The box's natural (max-content) border-box width, cached in the box.
float natural_width(const boxgen::LayoutBox& box, const text::registry::FontRegistry& registry,
                    block::LayoutMemo& memo);

// The box's min-content border-box width, cached in the box.
float min_content_width(const boxgen::LayoutBox& box, const text::registry::FontRegistry& registry,
                        block::LayoutMemo& memo);

// The largest natural width among `children` (0 for none).
float kids_natural(const std::vector<boxgen::LayoutBox>& children,
                   const text::registry::FontRegistry& registry, block::LayoutMemo& memo);

// The container procedures: the items laid out in the content box at
// (cx, cy) of width cw, and the content height.
block::Laid layout_flex(const boxgen::LayoutBox& box, const value::BoxStyle& style,
                        block::BlockCtx& ctx, float cx, float cy, float cw);
block::Laid layout_grid(const boxgen::LayoutBox& box, const value::BoxStyle& style,
                        block::BlockCtx& ctx, float cx, float cy, float cw);

}  // namespace vellum::layout::flex
