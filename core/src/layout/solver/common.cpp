// Sizing helpers shared by the flex and grid algorithms.
#include "common.hpp"

#include <algorithm>
#include <cmath>

namespace vellum::layout::solver::detail {

// Both NaN and the infinities fail std::isfinite, so finite_or(INFINITY, 0) gives 0 and
// finite_or(NAN, 5) gives 5.
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float clamp_size(float v, std::optional<float> min, std::optional<float> max) {
    // The maximum is applied before the minimum, so the minimum wins when they conflict:
    // clamp_size(50, 80, 60) first gives min(50, 60) = 50, then max(50, 80) = 80. A missing bound
    // leaves v as it is.
    if (max) v = std::min(v, *max);
    if (min) v = std::max(v, *min);
    return v;
}

Margins resolve_margins(const Style& item, std::optional<float> container_width) {
    // Every side, top and bottom included, resolves against the container's width. A side that
    // resolves to nothing counts as 0. The braces below follow the field order of Margins: left,
    // right, top, bottom.
    auto m = [&](int side) { return item.margin[side].resolve(container_width).value_or(0.0f); };
    return {m(LEFT), m(RIGHT), m(TOP), m(BOTTOM)};
}

std::optional<float> item_size(const Style& item, const Dimension& d, int axis,
                               std::optional<float> basis) {
    // A dimension that does not resolve against `basis` stays empty, so callers can treat it as
    // unsized.
    const std::optional<float> v = d.resolve(basis);
    if (!v) return v;
    // The insets turn a content-box value into a border-box size. For example, width 100 with
    // insets of 20 gives 120. A sum that overflows to a non-finite value is dropped rather than
    // passed on.
    const float sized = *v + item.content_insets[axis];
    if (!std::isfinite(sized)) return std::nullopt;
    return sized;
}

std::optional<float> definite_container_size(const Style& style, int axis,
                                             AvailableSpace available) {
    // The basis exists only when the available space is definite, so percentages have nothing to
    // resolve against in indefinite space.
    const std::optional<float> basis = available.as_definite();
    const std::optional<float> size = style.size[axis].resolve(basis);
    if (!size) return std::nullopt;
    // The clamped size is also floored at 0. For example, size 300 with max 200 gives 200.
    return std::max(clamp_size(*size, style.min_size[axis].resolve(basis),
                               style.max_size[axis].resolve(basis)),
                    0.0f);
}

std::optional<float> container_inner_width(const Style& style, AvailableSpace available) {
    // A size of the container's own takes precedence over the available width.
    if (const std::optional<float> width = definite_container_size(style, 0, available)) {
        return width;
    }
    // With no own width and indefinite available space, the inner width stays unknown.
    if (!available.is_definite()) return std::nullopt;
    // Otherwise the container fills the available width within its limits. For example, 800
    // available with max-width 600 gives 600.
    return std::max(clamp_size(available.value, style.min_size[0].resolve(available.value),
                               style.max_size[0].resolve(available.value)),
                    0.0f);
}

std::pair<float, float> distribute(AlignContent mode, float free, std::size_t count) {
    // `n` is only used where count is at least 1, or at least 2 for space-between, so the
    // divisions below never divide by zero.
    const float n = static_cast<float>(count);
    switch (mode) {
        case AlignContent::End:
        // End alignment puts all the free space before the first box, and a negative value pushes
        // the boxes past the start edge.
        case AlignContent::FlexEnd: return {free, 0};
        case AlignContent::Center: return {free / 2, 0};
        case AlignContent::SpaceBetween:
            // A single box, or boxes with no room, stay at the start. Otherwise, with free 90 and
            // 4 boxes, each gap gets 90 / 3 = 30.
            if (free <= 0 || count < 2) return {0, 0};
            return {0, free / (n - 1)};
        case AlignContent::SpaceAround:
            // With free 90 and 3 boxes, the result is a lead of 15 and gaps of 30: each box gets
            // half a share on either side. Negative free space is centred instead, so -40 gives a
            // lead of -20.
            if (free <= 0 || count == 0) return {free / 2, 0};
            return {free / n / 2, free / n};
        case AlignContent::SpaceEvenly:
            if (free <= 0 || count == 0) return {free / 2, 0};
            // With free 100 and 3 boxes, the lead and each gap are both 25, giving four equal
            // spaces.
            return {free / (n + 1), free / (n + 1)};
        case AlignContent::Start:
        case AlignContent::FlexStart:
        case AlignContent::Stretch: return {0, 0};
    }
    // This is reached only for a value outside the enumerators handled above.
    return {0, 0};
}

Layout place_absolute(const Style& item, std::size_t index, Size container,
                      const ItemMeasure& measure) {
    const Margins m = resolve_margins(item, container.width);
    const std::optional<float> left = item.inset[LEFT].resolve(container.width);
    const std::optional<float> right = item.inset[RIGHT].resolve(container.width);
    const std::optional<float> top = item.inset[TOP].resolve(container.height);
    const std::optional<float> bottom = item.inset[BOTTOM].resolve(container.height);

    // Specified sizes come first. The insets derive a size only for an axis whose own size does
    // not resolve.
    std::optional<float> width = item_size(item, item.size[0], 0, container.width);
    std::optional<float> height = item_size(item, item.size[1], 1, container.height);
    // When an item has both horizontal insets and no width, it fills the space between them less
    // its margins. For example, 500 - 20 - 30 - 10 = 440. Such a size is already a border-box
    // size, so no insets are added.
    if (!width && left && right) width = container.width - *left - *right - m.horizontal();
    if (!height && top && bottom) height = container.height - *top - *bottom - m.vertical();
    // The min and max bounds are turned into border-box sizes the same way item sizes are, against
    // that axis of the container. The result is floored at 0.
    auto clamp_axis = [&](std::optional<float>& v, int axis, float basis) {
        if (v) {
            v = std::max(clamp_size(*v, item_size(item, item.min_size[axis], axis, basis),
                                    item_size(item, item.max_size[axis], axis, basis)),
                         0.0f);
        }
    };
    clamp_axis(width, 0, container.width);
    clamp_axis(height, 1, container.height);
    // Any axis still unknown is measured, with the known sizes passed in. The available width is
    // the container width less the given insets and margins, floored at 0. The height is measured
    // at max-content.
    if (!width || !height) {
        const float avail_w = std::max(
            container.width - left.value_or(0) - right.value_or(0) - m.horizontal(), 0.0f);
        const Size s = measure(index, width, height, AvailableSpace::definite(avail_w),
                               AvailableSpace::max_content());
        if (!width) width = s.width;
        if (!height) height = s.height;
        // Measured sizes get the same min/max limits. Clamping an axis that was already clamped
        // changes nothing.
        clamp_axis(width, 0, container.width);
        clamp_axis(height, 1, container.height);
    }
    Layout out;
    // Both optionals hold values here, because any missing one was filled from the measure above.
    out.width = *width;
    out.height = *height;
    // The left inset takes precedence over the right. With neither inset, the item sits at its
    // margin from the left edge.
    if (left) {
        out.x = *left + m.left;
    } else if (right) {
        // This is measured from the right edge. For example, 500 - 30 - 10 - 100 = 360.
        out.x = container.width - *right - m.right - out.width;
    } else {
        out.x = m.left;
    }
    if (top) {
        out.y = *top + m.top;
    } else if (bottom) {
        out.y = container.height - *bottom - m.bottom - out.height;
    } else {
        out.y = m.top;
    }
    return out;
}

}  // namespace vellum::layout::solver::detail
