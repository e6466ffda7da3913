// Stages of the render whose subsystems are not built yet.
#include "append.hpp"
#include "emit/document.hpp"
#include "render.hpp"

namespace vellum {

std::vector<std::uint8_t> emit::document::build(const std::vector<paginate::Page>&,
                                                const EmitOptions&, const image::ImageResolver&) {
    error::stage_not_built("emit::document::build");
}

}  // namespace vellum
