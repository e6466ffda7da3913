/*
 * Gives FontFace::from_bytes and FontRegistry::create bodies that only call error::stage_not_built
 * with the function's name.
 */
#include "../error.hpp"
#include "registry.hpp"

namespace vellum::text {

std::optional<font::FontFace> font::FontFace::from_bytes(std::span<const std::uint8_t>,
                                                         std::string, std::uint16_t, bool) {
    error::stage_not_built("text::font::FontFace::from_bytes");
}

std::shared_ptr<registry::FontRegistry> registry::FontRegistry::create() {
    error::stage_not_built("text::registry::FontRegistry::new");
}

}  // namespace vellum::text
