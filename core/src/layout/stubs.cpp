// Layout modules that are not built yet: each fails loudly, naming itself.
#include "../error.hpp"
#include "flex.hpp"
#include "table.hpp"

namespace vellum::layout {

block::Laid flex::layout_flex(const boxgen::LayoutBox&, const value::BoxStyle&, block::BlockCtx&,
                              float, float, float) {
    error::stage_not_built("layout::flex::layout_flex");
}

block::Laid flex::layout_grid(const boxgen::LayoutBox&, const value::BoxStyle&, block::BlockCtx&,
                              float, float, float) {
    error::stage_not_built("layout::flex::layout_grid");
}

std::vector<table::RowRef> table::collect_rows(const std::vector<boxgen::LayoutBox>&) {
    error::stage_not_built("layout::table::collect_rows");
}

std::pair<std::vector<table::Placed>, std::size_t> table::build_grid(
    const std::vector<RowRef>&) {
    error::stage_not_built("layout::table::build_grid");
}

float table::min_table_width(const std::vector<RowRef>&, const std::vector<Placed>&, std::size_t,
                             const style::cascade::ComputedStyle&,
                             const text::registry::FontRegistry&) {
    error::stage_not_built("layout::table::min_table_width");
}

block::Laid table::layout_table(const boxgen::LayoutBox&, const value::BoxStyle&,
                                block::BlockCtx&, float, float, float) {
    error::stage_not_built("layout::table::layout_table");
}

}  // namespace vellum::layout
