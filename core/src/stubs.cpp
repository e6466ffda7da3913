// Stages of the render whose subsystems are not built yet.
#include "append.hpp"
#include "emit/document.hpp"
#include "render.hpp"

namespace vellum {

std::expected<std::optional<layout::fragment::Fragment>, error::CompileError>
render::render_region(const RegionCtx&, std::string_view, const PageInfo&, error::Diagnostics&) {
    error::stage_not_built("render::render_region");
}

std::expected<void, error::CompileError> render::place_band(const RegionCtx&, paginate::Page&,
                                                            const PageInfo&, std::string_view,
                                                            error::Diagnostics&) {
    error::stage_not_built("render::place_band");
}

std::vector<std::uint8_t> emit::document::build(const std::vector<paginate::Page>&,
                                                const EmitOptions&, const image::ImageResolver&) {
    error::stage_not_built("emit::document::build");
}

}  // namespace vellum
