#pragma once
// What the flex and grid algorithms share: one container with its items in,
// the container size and the unrounded item layouts out, plus the small
// sizing helpers both use.
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "style.hpp"

namespace vellum::layout::solver::detail {

// Measures item `index` of the container.
using ItemMeasure = std::function<Size(std::size_t index, std::optional<float> known_width,
                                       std::optional<float> known_height,
                                       AvailableSpace available_width,
                                       AvailableSpace available_height)>;

struct ContainerInput {
    const Style* style = nullptr;
    std::vector<const Style*> items;
    ItemMeasure measure;
    AvailableSpace available_width;
    AvailableSpace available_height;
};

struct ContainerOutput {
    Size size;
    std::vector<Layout> items;  // relative to the container's top-left corner
};

// ---------------------------------------------------------------------------
// Helpers

// A finite value, else `fallback`.
float finite_or(float v, float fallback);

// `v` limited by a maximum, then raised to a minimum (the minimum wins).
float clamp_size(float v, std::optional<float> min, std::optional<float> max);

// Resolved margins: left, right, top, bottom; percentages against the
// container's width when definite, else 0.
struct Margins {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
};
Margins resolve_margins(const Style& item, std::optional<float> container_width);

// An item's size, minimum, maximum or flex basis `d` in `axis` as a
// border-box size: against `basis`, its content-box insets added.
std::optional<float> item_size(const Style& item, const Dimension& d, int axis,
                               std::optional<float> basis);

// The container's own width or height: its size in that axis (percentages
// against the available space), else nothing; clamped by its min and max.
std::optional<float> definite_container_size(const Style& style, int axis,
                                             AvailableSpace available);

// The container's inner width: its definite width, or else, for a
// block-level container, the available width within its min and max.
std::optional<float> container_inner_width(const Style& style, AvailableSpace available);

// The leading offset and the extra space between neighbours of `count`
// boxes distributed over `free` space by a content-distribution mode.
// Negative free space falls back as CSS Box Alignment says: space-between
// to start, space-around and space-evenly to center.
std::pair<float, float> distribute(AlignContent mode, float free, std::size_t count);

// The layout of an absolutely positioned item in a container of `size`:
// insets against the container's edges, sizes from the record or the
// insets, the rest measured.
Layout place_absolute(const Style& item, std::size_t index, Size container,
                      const ItemMeasure& measure);

}  // namespace vellum::layout::solver::detail
