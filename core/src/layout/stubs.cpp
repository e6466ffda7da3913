#include "layout.hpp"

namespace vellum::layout {

fragment::Fragment layout_with_images(const std::vector<style::cascade::StyledNode>&,
                                      const std::shared_ptr<text::registry::FontRegistry>&,
                                      const ImageCtx&, error::Diagnostics&, float) {
    error::stage_not_built("layout::layout_with_images");
}

fragment::Fragment layout(const std::vector<style::cascade::StyledNode>&,
                          const std::shared_ptr<text::registry::FontRegistry>&,
                          error::Diagnostics&, float) {
    error::stage_not_built("layout::layout");
}

}  // namespace vellum::layout
