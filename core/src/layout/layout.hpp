#pragma once
// Entry point of layout: one styled tree into one root fragment.
#include <memory>
#include <optional>
#include <vector>

#include "../error.hpp"
#include "../image.hpp"
#include "../style/cascade.hpp"
#include "../text/registry.hpp"
#include "fragment.hpp"

namespace vellum::layout {

// The page body height cap and image resolver of one layout.
struct ImageCtx {
    std::optional<float> max_height;
    const image::ImageResolver* resolver = nullptr;
};

// A styled tree laid out for pages: at the page body's width, against the
// first page's body (`height` high) as the initial containing block.
fragment::Fragment layout_with_images(const std::vector<style::cascade::StyledNode>& styled,
                                      const std::shared_ptr<text::registry::FontRegistry>& fonts,
                                      const ImageCtx& images, error::Diagnostics& diagnostics,
                                      float width, float height);

// The same without images and off pages (running regions, footnote bodies):
// no height cap, no resolver results, an initial containing block with no
// definite height.
fragment::Fragment layout(const std::vector<style::cascade::StyledNode>& styled,
                          const std::shared_ptr<text::registry::FontRegistry>& fonts,
                          error::Diagnostics& diagnostics, float width);

}  // namespace vellum::layout
