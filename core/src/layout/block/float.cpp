#include "float.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../intrinsic.hpp"
#include "block.hpp"

namespace vellum::layout::block {

namespace {

using value::BoxStyle;

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

// ---------------------------------------------------------------------------
// The float list

void FloatList::push(const FloatRect& rect) {
    rects_.push_back(rect);
    const float prev = prefix_bottom_.empty() ? -std::numeric_limits<float>::infinity()
                                              : prefix_bottom_.back();
    prefix_bottom_.push_back(std::max(prev, rect.bottom));
    std::optional<float>& side = rect.side == value::FloatSide::Right ? right_bottom_ : left_bottom_;
    side = side ? std::max(*side, rect.bottom) : rect.bottom;

    floor_ = floor_ ? std::max(*floor_, rect.top) : rect.top;
    // Floats that end above the new floor are out of every later search.
    const auto ended = std::find_if(reaching_.begin(), reaching_.end(), [&](const FloatRect& f) {
        return f.bottom >= *floor_ + 0.5f;
    });
    reaching_.erase(reaching_.begin(), ended);
    const auto at = std::upper_bound(
        reaching_.begin(), reaching_.end(), rect.bottom,
        [](float bottom, const FloatRect& f) { return bottom < f.bottom; });
    if (rect.bottom >= *floor_ + 0.5f) reaching_.insert(at, rect);
}

void FloatList::swap(FloatList& other) noexcept {
    rects_.swap(other.rects_);
    prefix_bottom_.swap(other.prefix_bottom_);
    std::swap(left_bottom_, other.left_bottom_);
    std::swap(right_bottom_, other.right_bottom_);
    std::swap(floor_, other.floor_);
    reaching_.swap(other.reaching_);
}

float FloatList::fit_y(float y0, float l0, float r0, float width) const {
    float y = floor_ ? std::max(y0, *floor_) : y0;
    // The floats that reach y are those from index i on (by bottom). The
    // band each such suffix leaves is built once, from the lowest float up.
    const std::size_t n = reaching_.size();
    std::size_t i = 0;
    while (i < n && reaching_[i].bottom < y + 0.5f) ++i;
    if (i == n) return y;
    struct Edges {
        float left;
        float right;
    };
    std::vector<Edges> room(n + 1, Edges{l0, r0});
    for (std::size_t k = n; k-- > i;) {
        room[k] = room[k + 1];
        const FloatRect& f = reaching_[k];
        if (f.side == value::FloatSide::Left) room[k].left = std::max(room[k].left, f.right);
        if (f.side == value::FloatSide::Right) room[k].right = std::min(room[k].right, f.left);
    }
    while (std::max(room[i].right - room[i].left, 1.0f) < width - 0.5f) {
        // Down to the next bottom below y + 0.5, where the floats ending
        // there no longer narrow the band.
        std::size_t j = i;
        while (j < n && !(reaching_[j].bottom > y + 0.5f)) ++j;
        if (j == n) break;
        y = reaching_[j].bottom;
        while (i < n && reaching_[i].bottom < y + 0.5f) ++i;
    }
    return y;
}

std::span<const FloatRect> FloatList::live(float y) const {
    // Floats before the first index whose running bottom reaches y − 0.5 end
    // above y and every later y asked about.
    const auto it = std::lower_bound(prefix_bottom_.begin(), prefix_bottom_.end(), y - 0.5f);
    const auto first = static_cast<std::size_t>(it - prefix_bottom_.begin());
    return std::span<const FloatRect>(rects_).subspan(first);
}

std::optional<float> FloatList::max_bottom() const { return max_bottom({true, true}); }

std::optional<float> FloatList::max_bottom(FloatSides sides) const {
    const std::optional<float> left = sides.left ? left_bottom_ : std::nullopt;
    const std::optional<float> right = sides.right ? right_bottom_ : std::nullopt;
    if (left && right) return std::max(*left, *right);
    return left ? left : right;
}

std::span<const FloatRect> FloatList::reaching(float y) const {
    if (!floor_ || y < *floor_) return live(y);
    const auto first = std::lower_bound(
        reaching_.begin(), reaching_.end(), y,
        [](const FloatRect& f, float at) { return f.bottom < at + 0.5f; });
    return std::span<const FloatRect>(first, reaching_.end());
}

Band band_at(std::span<const FloatRect> floats, float l0, float r0, float y) {
    float left = l0;
    float right = r0;
    for (const FloatRect& f : floats) {
        if (!(f.top <= y + 0.5f && y <= f.bottom - 0.5f)) continue;
        if (f.side == value::FloatSide::Left) left = std::max(left, f.right);
        if (f.side == value::FloatSide::Right) right = std::min(right, f.left);
    }
    return Band{left, std::max(right - left, 1.0f)};
}

inline_::LineWidthAt layout_lines(const FloatList& floats, float cx, float cw, float cy) {
    const std::span<const FloatRect> live = floats.reaching(cy);
    if (live.empty()) {
        const float width = std::max(cw, 1.0f);
        return [width](float) { return std::pair<float, float>{0.0f, width}; };
    }
    std::vector<FloatRect> copy(live.begin(), live.end());
    return [copy = std::move(copy), cx, cw, cy](float y) {
        const float at = cy + y;
        const Band band = band_at(copy, cx, cx + cw, at);
        // The band can widen first where a float beside the line ends.
        std::optional<float> ends;
        for (const FloatRect& f : copy) {
            if (f.top <= at + 0.5f && at <= f.bottom - 0.5f && (!ends || f.bottom < *ends)) {
                ends = f.bottom;
            }
        }
        return inline_::LineBand{band.left - cx, band.width,
                                 ends ? std::optional<float>(*ends - cy) : std::nullopt};
    };
}

// ---------------------------------------------------------------------------
// Floats and clearance

fragment::Fragment place_float(const boxgen::LayoutBox& child, const BoxStyle& style,
                               const ContentBox& parent, BlockCtx& ctx, float y0) {
    const float cx = parent.x;
    const float cw = parent.width;
    const float right0 = cx + cw;
    const float ml = style.margin[value::LEFT];
    const float mr = style.margin[value::RIGHT];
    const float mt = style.margin[value::TOP];
    const float mb = style.margin[value::BOTTOM];

    // 1. Width.
    const bool explicit_width =
        (child.image_src && child.src_is_replaced) || !style.width.is_auto();
    const float w = explicit_width
                        ? border_box_width(style, cw)
                        : std::min(flex::natural_width(child, ctx), cw);

    // 2. The first y at or below y0 where the band is wide enough.
    const float y = ctx.floats.fit_y(y0, cx, right0, w);

    // 3.–4. Position in the band at the border-box top.
    const float t = y + mt;
    const Band band = band_at(ctx.floats.reaching(t), cx, right0, t);
    const float x = style.float_side == value::FloatSide::Right
                        ? band.left + band.width - w - mr
                        : band.left + ml;

    // 5. Layout.
    fragment::Fragment frag =
        explicit_width ? layout_box(child, parent.inner, ctx, x, t, cw, parent.font_size)
                       : layout_box_sized_impl(child, style, parent.inner, ctx, false, x, t, w);

    // 6. A right float that came out at another width keeps its right edge.
    if (style.float_side == value::FloatSide::Right && std::abs(frag.width - w) > 0.5f) {
        frag.translate(band.left + band.width - frag.width - mr - frag.x, 0);
    }

    // 7. Record it.
    ctx.floats.push(FloatRect{frag.x - ml, frag.x + frag.width + mr, t - mt, t + frag.height + mb,
                              style.float_side});
    return frag;
}

FloatSides clear_sides(const boxgen::LayoutBox& box) {
    const std::string* clear = value::prop(*box.style, "clear");
    if (clear == nullptr) return {};
    const std::string_view v = value::trim(*clear);
    return {v == "left" || v == "both", v == "right" || v == "both"};
}

std::optional<float> clearance(const boxgen::LayoutBox& child, const FloatList& floats, float y) {
    const FloatSides sides = clear_sides(child);
    if (!sides.any()) return std::nullopt;
    const std::optional<float> bottom = floats.max_bottom(sides);
    if (bottom && *bottom > y) return bottom;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Positioned boxes

std::pair<float, float> relative_offset(const BoxStyle& style, float cw) {
    if (style.position != value::Position::Relative && style.position != value::Position::Sticky) {
        return {0, 0};
    }
    float dx = 0;
    float dy = 0;
    if (!style.left.is_auto()) {
        dx = style.left.resolve_or(cw, 0);
    } else if (!style.right.is_auto()) {
        dx = -style.right.resolve_or(cw, 0);
    }
    // Vertical percentages refer to the content width as well.
    if (!style.top.is_auto()) {
        dy = style.top.resolve_or(cw, 0);
    } else if (!style.bottom.is_auto()) {
        dy = -style.bottom.resolve_or(cw, 0);
    }
    return {finite_or(dx, 0), finite_or(dy, 0)};
}

ContainingBlock containing_block(const BoxStyle& style, const Constraints& within) {
    if (style.position == value::Position::Fixed) return within.initial;
    return within.positioned.value_or(within.initial);
}

float positioned_height_basis(const BoxStyle& style, const Constraints& within) {
    if (style.position == value::Position::Absolute || style.position == value::Position::Fixed) {
        return containing_block(style, within).height;
    }
    return within.positioned ? within.positioned->height : 0.0f;
}

std::pair<float, float> out_of_flow_origin(const BoxStyle& style, const Constraints& within,
                                           float basis_width, float static_x, float static_y) {
    const ContainingBlock cb = containing_block(style, within);
    const float w = border_box_width(style, std::max(cb.width, basis_width));
    float x = static_x;
    if (!style.left.is_auto()) {
        x = cb.x + style.left.resolve_or(cb.width, 0) + style.margin[value::LEFT];
    } else if (!style.right.is_auto()) {
        x = cb.x + cb.width - w - style.right.resolve_or(cb.width, 0) + style.margin[value::LEFT];
    }
    float y = static_y;
    if (!style.top.is_auto()) {
        y = cb.y + style.top.resolve_or(cb.height, 0) + style.margin[value::TOP];
    }
    return {finite_or(x, static_x), finite_or(y, static_y)};
}

namespace {

// The auto width of an absolutely or fixed positioned box at `x` (CSS 2.1
// §10.3.7): between a left and a right offset it fills the room; otherwise
// it shrinks to fit the room from its left edge (offset or static position)
// to the containing block's right edge, or from the left edge to its right
// offset. Percentages of its min-width and max-width refer to `basis`.
float out_of_flow_auto_width(const boxgen::LayoutBox& child, const BoxStyle& style,
                             const Constraints& within, BlockCtx& ctx, float basis, float x) {
    const ContainingBlock cb = containing_block(style, within);
    const float ox = cb.x;
    const float W = cb.width;
    const float ml = style.margin[value::LEFT];
    const float mr = style.margin[value::RIGHT];
    float available = 0;
    if (!style.left.is_auto() && !style.right.is_auto()) {
        return border_box_width(style, W - style.left.resolve_or(W, 0) - style.right.resolve_or(W, 0));
    }
    if (!style.right.is_auto()) {
        available = W - style.right.resolve_or(W, 0) - ml - mr;
    } else {
        available = ox + W - x - mr;
    }
    return shrink_to_fit_width(child, style, ctx, finite_or(available, 0), basis);
}

// Whether a box is placed by its offsets against the first page's body
// (a fixed box, or an absolutely positioned one with no positioned
// ancestor, on pages): it belongs on that page whatever the flow around it
// does. One at its static position follows the flow.
bool pinned_to_first_page(const BoxStyle& style, const Constraints& within) {
    const bool initial = style.position == value::Position::Fixed || !within.positioned;
    return initial && within.initial.height > 0 &&
           (!style.top.is_auto() || !style.bottom.is_auto());
}

}  // namespace

fragment::Fragment place_out_of_flow(const boxgen::LayoutBox& child, const BoxStyle& style,
                                     const ContentBox& parent, BlockCtx& ctx, float static_x,
                                     float static_y, std::optional<float> bottom_basis) {
    const Constraints& within = parent.inner;
    const float parent_cw = parent.width;
    const auto [x, y] = out_of_flow_origin(style, within, parent_cw, static_x, static_y);
    fragment::Fragment frag =
        style.width.is_auto() && !(child.image_src && child.src_is_replaced)
            ? layout_box_sized_impl(child, style, within, ctx, false, x, y,
                                    out_of_flow_auto_width(child, style, within, ctx, parent_cw, x))
            : layout_box(child, within, ctx, x, y, parent_cw, parent.font_size);
    const ContainingBlock cb = containing_block(style, within);
    // A box anchored on the right is placed from its laid-out width: its right
    // margin edge sits `right` inside the containing block's right edge.
    if (style.left.is_auto() && !style.right.is_auto()) {
        const float target =
            cb.x + cb.width - style.right.resolve_or(cb.width, 0) - style.margin[value::RIGHT];
        const float dx = finite_or(target - frag.width - frag.x, 0);
        if (dx != 0) frag.translate(dx, 0);
    }
    if (bottom_basis && style.top.is_auto() && !style.bottom.is_auto()) {
        const float bottom = style.bottom.resolve_or(*bottom_basis, 0);
        const float dy = finite_or(
            cb.y + *bottom_basis - bottom - frag.height - style.margin[value::BOTTOM] - frag.y, 0);
        if (dy != 0) frag.translate(0, dy);
    }
    frag.pinned = pinned_to_first_page(style, within);
    if (frag.pinned && within.mode == Mode::Normal) ++ctx.pinned;
    return frag;
}

fragment::Fragment place_out_of_flow(const boxgen::LayoutBox& child, const BoxStyle& style,
                                     const ContentBox& parent, BlockCtx& ctx, float static_x,
                                     float static_y) {
    const float cb_height = containing_block(style, parent.inner).height;
    return place_out_of_flow(child, style, parent, ctx, static_x, static_y,
                             cb_height > 0 ? std::optional<float>(cb_height) : std::nullopt);
}

}  // namespace vellum::layout::block
