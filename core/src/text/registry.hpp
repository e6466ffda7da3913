#pragma once
// The faces of one render or one Fonts handle: caller faces, then built-ins.
#include <memory>
#include <vector>

#include "font.hpp"

namespace vellum::text::registry {

struct FontRegistry {
    std::vector<font::FontFace> user;
    std::vector<font::FontFace> builtin;

    // A registry with no caller faces and the built-in faces.
    static std::shared_ptr<FontRegistry> create();
};

}  // namespace vellum::text::registry
