/*
 * Computes the used width and height of a replaced image box and bundles them with the image's
 * source and intrinsic data. A side not given is derived from the other through the intrinsic
 * aspect ratio. With neither given, the intrinsic size is used. One shared factor then shrinks
 * both sides to fit the containing width and 0.6 of any height cap.
 */
#include "imgsize.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace vellum::layout::imgsize {

namespace {

// Maps NaN, infinities, zero and negatives to zero.
float non_negative(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }

}  // namespace

Sized size_replaced(std::string_view source, const image::ImageInfo& info,
                    std::optional<float> containing_height, std::optional<float> height_cap,
                    const value::BoxStyle& style, float containing_width) {
    const float cw = non_negative(containing_width);
    const auto iw = static_cast<float>(info.width);
    const auto ih = static_cast<float>(info.height);

    std::optional<float> w = style.width.resolve(cw);
    std::optional<float> h;
    // Pixel heights need no containing height; other non-auto heights resolve only against a
    // positive one, otherwise the height stays unset.
    if (std::holds_alternative<value::LengthPct::Px>(style.height.v)) {
        h = style.height.resolve(0);
    } else if (!style.height.is_auto() && containing_height && *containing_height > 0) {
        h = style.height.resolve(*containing_height);
    }
    if (w) w = non_negative(*w);
    if (h) h = non_negative(*h);

    float width = iw;
    float height = ih;
    if (w && h) {
        width = *w;
        height = *h;
    } else if (w) {
        width = *w;
        // A zero intrinsic width gives a square instead of dividing by zero; e.g. w=200 on a
        // 400x300 image gives height 150.
        height = info.width == 0 ? *w : *w * ih / iw;
    } else if (h) {
        height = *h;
        width = info.height == 0 ? *h : *h * iw / ih;
    }

    float factor = 1;
    // One factor for both sides keeps the aspect ratio: width 800 in cw 400 gives factor 0.5.
    if (width > cw && cw > 0) factor = std::min(factor, cw / width);
    if (height_cap) {
        const float r = 0.6f * *height_cap;
        if (height > r && r > 0) factor = std::min(factor, r / height);
    }
    Sized out;
    out.content.src = std::string(source);
    out.content.intrinsic_width = info.width;
    out.content.intrinsic_height = info.height;
    out.content.has_alpha = info.has_alpha;
    out.width = non_negative(width * factor);
    out.height = non_negative(height * factor);
    return out;
}

}  // namespace vellum::layout::imgsize
