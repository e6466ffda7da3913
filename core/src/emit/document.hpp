#pragma once
// Writing the PDF file from the pages.
#include <cstdint>
#include <vector>

#include "../image.hpp"
#include "../paginate/paginate.hpp"
#include "options.hpp"

namespace vellum::emit::document {

std::vector<std::uint8_t> build(const std::vector<paginate::Page>& pages,
                                const EmitOptions& options, const image::ImageResolver& images);

}  // namespace vellum::emit::document
