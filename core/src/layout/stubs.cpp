// Layout modules that are not built yet: each fails loudly, naming itself.
#include "../error.hpp"
#include "flex.hpp"

namespace vellum::layout {

block::Laid flex::layout_flex(const boxgen::LayoutBox&, const value::BoxStyle&, block::BlockCtx&,
                              float, float, float) {
    error::stage_not_built("layout::flex::layout_flex");
}

block::Laid flex::layout_grid(const boxgen::LayoutBox&, const value::BoxStyle&, block::BlockCtx&,
                              float, float, float) {
    error::stage_not_built("layout::flex::layout_grid");
}

}  // namespace vellum::layout
