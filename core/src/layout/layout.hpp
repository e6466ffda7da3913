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

fragment::Fragment layout_with_images(const std::vector<style::cascade::StyledNode>& styled,
                                      const std::shared_ptr<text::registry::FontRegistry>& fonts,
                                      const ImageCtx& images, error::Diagnostics& diagnostics,
                                      float width);

// The same without images: no height cap, no resolver results.
fragment::Fragment layout(const std::vector<style::cascade::StyledNode>& styled,
                          const std::shared_ptr<text::registry::FontRegistry>& fonts,
                          error::Diagnostics& diagnostics, float width);

}  // namespace vellum::layout
