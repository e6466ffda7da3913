#pragma once
// Flex containers, and what flex and grid containers share (the CSS of
// items, tracks, lines and gaps read into solver records; items measured for
// the solver and laid out in place).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../../text/registry.hpp"
#include "../block/block.hpp"
#include "../boxgen.hpp"
#include "../solver/style.hpp"
#include "../solver/tree.hpp"

namespace vellum::layout::flex {

// The container procedure: the items laid out in the content box, and the
// content height. A measuring layout solves the container without laying
// its items out in place.
block::Laid layout_flex(const boxgen::LayoutBox& box, const value::BoxStyle& style,
                        const block::ContentBox& content, block::BlockCtx& ctx);

// ---------------------------------------------------------------------------
// CSS read into solver records. Keywords compare exactly after trimming;
// values that do not parse fall back to their defaults.

// A box-style length as a solver dimension (a calc keeps its percentage).
solver::Dimension dimension_of(const value::LengthPct& length);

// Which container an item is in: its CSS width is the main size of a row,
// the cross size of a column and the width of a grid item.
enum class ItemIn : std::uint8_t { Row, Column, Grid };

// The solver record of one item, its style resolved at the container's font
// size and a containing width of 0.
solver::Style item_style(const boxgen::LayoutBox& child, float parent_font_size,
                         boxgen::StyleMemo& memo, ItemIn in = ItemIn::Row);

// A `flex-basis` token: "content" is auto, else a length or a percentage.
std::optional<solver::Dimension> parse_basis(std::string_view text, float font_size);

// Keyword readers of trimmed text: nothing for text they do not know, which
// the style readers take as the default.
std::optional<solver::FlexDirection> flex_direction_keyword(std::string_view trimmed);
std::optional<solver::FlexWrap> flex_wrap_keyword(std::string_view trimmed);
std::optional<solver::AlignContent> justify_content_keyword(std::string_view trimmed);
// align-items and align-self.
std::optional<solver::AlignItems> alignment_keyword(std::string_view trimmed);

solver::FlexDirection flex_direction(const style::cascade::ComputedStyle& style);
solver::FlexWrap flex_wrap(const style::cascade::ComputedStyle& style);
solver::AlignContent justify_content_value(std::string_view text);
solver::AlignItems align_items(const style::cascade::ComputedStyle& style);
std::optional<solver::AlignItems> align_self(const style::cascade::ComputedStyle& style);

// One gap of a grid container: the longhand, else `gap`, else 0.
float gap_axis(const style::cascade::ComputedStyle& style, std::string_view longhand);

// The track list of one axis from its longhand, else from `grid-template`
// or `grid`.
std::vector<solver::Track> axis_tracks(const style::cascade::ComputedStyle& style,
                                       std::string_view longhand, bool column);
// The track list of one axis of a `grid-template` or `grid` value (rows
// before the "/", columns after it; quoted area strings left out).
std::vector<solver::Track> template_tracks(std::string_view shorthand, bool column);
// A track list; repeat(n, ...) expands, at most solver::MAX_TRACKS tracks.
std::vector<solver::Track> grid_tracks(std::optional<std::string_view> text);
solver::Track track_of(std::string_view text);
// The list itself when not empty, else `count` auto tracks.
std::vector<solver::Track> fill_tracks(std::vector<solver::Track> tracks, std::size_t count);

std::optional<solver::GridLine> grid_line(std::optional<std::string_view> text);
solver::GridPlacement grid_placement(std::string_view text);


// ---------------------------------------------------------------------------
// Measuring and placing items

// An item's border-box size for the solver: laid out by a measuring layout
// at the width it gets, on its own, once per exact width in the layout; a
// min-content probe gets its content's min-content width without a layout.
solver::Size measure_item(std::optional<float> known_width, std::optional<float> known_height,
                          solver::AvailableSpace available_width, const boxgen::LayoutBox& child,
                          block::BlockCtx& ctx, float parent_font_size);

// Runs the solver on `root` at `available_width`, measuring leaves through
// `measure_item`.
void solve(solver::Tree& tree, solver::NodeId root, const std::vector<boxgen::LayoutBox>& items,
           block::BlockCtx& ctx, float parent_font_size, float available_width);

// The container's tree solved at the content width, and its items laid out
// in place (not by a measuring layout); the content height is the solver's.
// `positioned`: the container is positioned, so the containing block of its
// absolutely positioned items.
block::Laid solve_and_place(solver::Tree& tree, solver::NodeId root,
                            const std::vector<solver::NodeId>& leaves,
                            const std::vector<boxgen::LayoutBox>& items,
                            const block::ContentBox& content, block::BlockCtx& ctx,
                            bool positioned);

// The solver record of a flex or grid container's size: its content width,
// and its definite content height or else its CSS height.
solver::Style container_record(const value::BoxStyle& style, const block::ContentBox& content);

// Every item laid out at its solved size and position in the container's
// content box; the fragments in item order. A fixed item, and an absolutely
// positioned one of a container that is not `positioned`, is placed as in
// block flow instead, against its own containing block, from the container's
// content corner as its static position.
std::vector<fragment::Fragment> place_items(const solver::Tree& tree,
                                            const std::vector<solver::NodeId>& nodes,
                                            const std::vector<boxgen::LayoutBox>& items,
                                            const block::ContentBox& content,
                                            block::BlockCtx& ctx, bool positioned);

}  // namespace vellum::layout::flex
