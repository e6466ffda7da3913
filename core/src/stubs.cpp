// Stages of the render whose subsystems are not built yet.
#include "append.hpp"
#include "emit/document.hpp"
#include "paginate/geometry.hpp"
#include "render.hpp"

namespace vellum {

std::vector<std::string> render::page_reset_marks(const std::vector<FootnoteSrc>&,
                                                  const std::vector<paginate::Page>&) {
    error::stage_not_built("render::page_reset_marks");
}

std::vector<paginate::footnotes::Note> render::flow_notes(
    const style::cascade::Cascade&, const std::shared_ptr<text::registry::FontRegistry>&,
    const std::vector<FootnoteSrc>&, const std::vector<std::string>&, const PageGeometry&,
    error::Diagnostics&) {
    error::stage_not_built("render::flow_notes");
}

void render::tag_markers_in(layout::fragment::Fragment&, std::size_t, std::uint32_t&) {
    error::stage_not_built("render::tag_markers_in");
}

std::expected<std::optional<layout::fragment::Fragment>, error::CompileError>
render::render_region(const RegionCtx&, std::string_view, const PageInfo&, error::Diagnostics&) {
    error::stage_not_built("render::render_region");
}

std::expected<void, error::CompileError> render::place_band(const RegionCtx&, paginate::Page&,
                                                            const PageInfo&, std::string_view,
                                                            error::Diagnostics&) {
    error::stage_not_built("render::place_band");
}

std::expected<PageGeometry, error::CompileError> paginate::geometry::resolve_geometry(
    const std::vector<style::parser::AtRule>&, const PageGeometry&) {
    error::stage_not_built("paginate::geometry::resolve_geometry");
}

std::vector<paginate::Page> paginate::paginate_with_footnotes(layout::fragment::Fragment,
                                                              const PageGeometry&,
                                                              const std::vector<footnotes::Note>&,
                                                              error::Diagnostics&) {
    error::stage_not_built("paginate::paginate_with_footnotes");
}

std::vector<std::uint8_t> emit::document::build(const std::vector<paginate::Page>&,
                                                const EmitOptions&, const image::ImageResolver&) {
    error::stage_not_built("emit::document::build");
}

}  // namespace vellum
