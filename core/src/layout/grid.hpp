#pragma once
// Grid containers: the items placed on the container's tracks by their
// named areas or lines and sized by the layout solver. The track lists,
// lines and gaps are read by the CSS readers flex containers share
// (flex::axis_tracks, flex::grid_line, flex::gap_axis), and the items are
// measured and laid out in place as flex items are (flex::solve_and_place).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "block/state.hpp"
#include "boxgen.hpp"
#include "solver/style.hpp"
#include "solver/tree.hpp"

namespace vellum::layout::grid {

// The container procedure: the items laid out in the content box, and the
// content height. A measuring layout solves the container without laying
// its items out in place.
block::Laid layout_grid(const boxgen::LayoutBox& box, const value::BoxStyle& style,
                        const block::ContentBox& content, block::BlockCtx& ctx);

// The width the container's tracks and gaps take under a min-content or
// max-content constraint (its own padding and borders not included); the
// items answer with their intrinsic widths and are not laid out.
float content_width(const boxgen::LayoutBox& box, float font_size, block::BlockCtx& ctx,
                    solver::AvailableSpace constraint);

// Named areas of `grid-template-areas`: first row, last row, first column,
// last column, zero-based.
using AreaMap = std::map<std::string, std::array<std::int32_t, 4>, std::less<>>;
AreaMap areas(std::string_view text);

// justify-items and justify-self: nothing for text it does not know (a
// stretch by default).
std::optional<solver::AlignItems> grid_alignment_keyword(std::string_view trimmed);

// `justify-items` of the container and `justify-self` of an item (none for
// "auto" or absent: the container's applies).
solver::AlignItems justify_items(const style::cascade::ComputedStyle& style);
std::optional<solver::AlignItems> justify_self(const style::cascade::ComputedStyle& style);

}  // namespace vellum::layout::grid
