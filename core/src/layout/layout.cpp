/*
 * Turns a styled node list into one root fragment. boxgen builds the layout box tree, reporting to
 * the diagnostics, and block layout lays that tree out at the given width and height. The plain
 * entry point passes an empty image resolver, no height cap and a height of 0.
 */
#include "layout.hpp"

#include "block/block.hpp"
#include "boxgen.hpp"

namespace vellum::layout {

fragment::Fragment layout_with_images(const std::vector<style::cascade::StyledNode>& styled,
                                      const std::shared_ptr<text::registry::FontRegistry>& fonts,
                                      const ImageCtx& images, error::Diagnostics& diagnostics,
                                      float width, float height) {
    const boxgen::LayoutBox root = boxgen::build_tree(styled, &diagnostics);
    return block::layout_tree_with_images(root, fonts, images, diagnostics, width, height);
}

fragment::Fragment layout(const std::vector<style::cascade::StyledNode>& styled,
                          const std::shared_ptr<text::registry::FontRegistry>& fonts,
                          error::Diagnostics& diagnostics, float width) {
    // A function-local static, so the resolver pointer stays valid after each call returns and is
    // shared by all calls.
    static const image::NoImages NO_IMAGES;
    const ImageCtx images{std::nullopt, &NO_IMAGES};
    return layout_with_images(styled, fonts, images, diagnostics, width, 0);
}

}  // namespace vellum::layout
