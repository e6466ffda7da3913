#pragma once
// Replaced-image sizing: the used size of an image box from its specified
// size, its intrinsic size and the room it has.
#include <optional>
#include <string_view>

#include "../image.hpp"
#include "fragment.hpp"
#include "value/box_style.hpp"

namespace vellum::layout::imgsize {

struct Sized {
    fragment::ImageContent content;
    float width = 0;
    float height = 0;
};

// The used size of a replaced image: the specified size, or the intrinsic one
// keeping the aspect ratio, scaled down to fit the containing width and,
// with a cap, 0.6 of the page body height. Never negative.
Sized size_replaced(std::string_view source, const image::ImageInfo& info,
                    std::optional<float> containing_height, std::optional<float> height_cap,
                    const value::BoxStyle& style, float containing_width);

}  // namespace vellum::layout::imgsize
