#pragma once
// The out-of-flow half of block layout: the placed floats of a block
// formatting context and the questions asked of them (room beside them,
// where the next float goes, how far a box clears), and the placement of
// relatively, sticky, absolutely and fixed positioned boxes.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "../boxgen.hpp"
#include "../fragment.hpp"
#include "../inline.hpp"

namespace vellum::layout::block {

class BlockCtx;
struct Constraints;
struct ContainingBlock;
struct ContentBox;

// The margin box of one placed float, in absolute coordinates.
struct FloatRect {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
    value::FloatSide side = value::FloatSide::Left;
};

// A set of float sides: those a box's "clear" names, or those floats have
// taken.
struct FloatSides {
    bool left = false;
    bool right = false;

    static FloatSides of(value::FloatSide side) {
        return {side == value::FloatSide::Left, side == value::FloatSide::Right};
    }
    bool any() const { return left || right; }
    bool meets(FloatSides other) const { return (left && other.left) || (right && other.right); }
    FloatSides& operator|=(FloatSides other) {
        left = left || other.left;
        right = right || other.right;
        return *this;
    }
};

// The floats of one block formatting context in placement order. Queries
// skip the prefix of floats that end above the asked position, so a long
// document's lines and floats look only at floats that can still reach them.
class FloatList {
public:
    void push(const FloatRect& rect);
    bool empty() const { return rects_.empty(); }
    std::size_t size() const { return rects_.size(); }
    std::span<const FloatRect> all() const { return rects_; }
    // The floats from the first one whose bottom, or that of an earlier one,
    // reaches `y` − 0.5.
    std::span<const FloatRect> live(float y) const;
    // Largest bottom of all floats, or of the floats of some sides; nothing
    // without such floats.
    std::optional<float> max_bottom() const;
    std::optional<float> max_bottom(FloatSides sides) const;

    // The floats that can narrow a band at `y` or below: from the last
    // float's top down only those that end below it, by bottom.
    std::span<const FloatRect> reaching(float y) const;
    // Where the next float's margin box goes: the first y at or below y0,
    // and never above the top of a float placed before it (CSS 2.1 §9.5.1),
    // where the band between l0 and r0 is at least `width` − 0.5 wide; when
    // no float ends below, the y where the search stands.
    float fit_y(float y0, float l0, float r0, float width) const;

    // Every formatting context a box starts swaps lists twice: member by
    // member is cheaper than through a temporary.
    void swap(FloatList& other) noexcept;

private:
    std::vector<FloatRect> rects_;
    std::vector<float> prefix_bottom_;  // running maximum of `bottom`
    std::optional<float> left_bottom_;
    std::optional<float> right_bottom_;
    // The top of the last float placed: no later float goes above it. Every
    // float placed so far starts at or above it, so only floats that end
    // below it can narrow a later float's band: those, by bottom, are all a
    // placement looks at.
    std::optional<float> floor_;
    std::vector<FloatRect> reaching_;  // ordered by bottom
};

// Room beside the floats at y between l0 and r0.
struct Band {
    float left = 0;
    float width = 0;
};
Band band_at(std::span<const FloatRect> floats, float l0, float r0, float y);

// The line-band callback of inline layout for content at (cx, cy) of width
// cw: takes a copy of the floats that can reach the paragraph.
inline_::LineWidthAt layout_lines(const FloatList& floats, float cx, float cw, float cy);

// The containing block of an absolutely or fixed positioned box laid out
// against `within` (CSS 2.1 §10.1).
ContainingBlock containing_block(const value::BoxStyle& style, const Constraints& within);

// The height a positioned box's percentage height refers to, 0 when not
// definite: its containing block's. A relatively or sticky positioned box
// refers to its nearest positioned ancestor's, and has none without one.
float positioned_height_basis(const value::BoxStyle& style, const Constraints& within);

// The border-box origin of an absolutely or fixed positioned box laid out
// against `within`.
std::pair<float, float> out_of_flow_origin(const value::BoxStyle& style, const Constraints& within,
                                           float basis_width, float static_x, float static_y);

// Places a floating child of the content box `parent` whose margin would
// start at y0, records its rectangle and returns its fragment.
fragment::Fragment place_float(const boxgen::LayoutBox& child, const value::BoxStyle& style,
                               const ContentBox& parent, BlockCtx& ctx, float y0);

// The sides of the floats a box's "clear" names.
FloatSides clear_sides(const boxgen::LayoutBox& box);

// The bottom of the floats a child's "clear" names, when it is below `y`.
std::optional<float> clearance(const boxgen::LayoutBox& child, const FloatList& floats, float y);

// (dx, dy) of a relatively or sticky positioned box in a parent of content
// width cw; (0, 0) for other boxes.
std::pair<float, float> relative_offset(const value::BoxStyle& style, float cw);

// Lays out an absolutely or fixed positioned child of the content box
// `parent` from its static position. With `bottom_basis`, a box whose top is
// auto and bottom is set is moved so its bottom margin edge sits `bottom`
// above the basis below the top of its containing block. A box placed by its
// offsets against the first page's body is marked `pinned`.
fragment::Fragment place_out_of_flow(const boxgen::LayoutBox& child, const value::BoxStyle& style,
                                     const ContentBox& parent, BlockCtx& ctx, float static_x,
                                     float static_y, std::optional<float> bottom_basis);

// The same against the containing block as it stands: a `bottom` refers to
// its height when that is definite, and is not applied otherwise.
fragment::Fragment place_out_of_flow(const boxgen::LayoutBox& child, const value::BoxStyle& style,
                                     const ContentBox& parent, BlockCtx& ctx, float static_x,
                                     float static_y);

}  // namespace vellum::layout::block
