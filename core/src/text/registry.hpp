#pragma once
// The faces of one render or one Fonts handle: caller faces, then built-ins.
// Selects the face for a font-family list, weight and style, and the face
// that draws a character the chosen face lacks.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "font.hpp"

namespace vellum::text::registry {

struct FontRegistry {
    std::vector<font::FontFace> user;
    std::vector<font::FontFace> builtin;

    // A registry with no caller faces and the built-in faces. Built-in faces
    // read the module's static font bytes in place.
    static std::shared_ptr<FontRegistry> create();

    // The face for a style: the best-scoring face of the first requested name
    // any face carries; without one, the best-scoring caller face, else the
    // best-scoring face of the first built-in family. Scores: the weight
    // difference, plus 1000 for a style mismatch; ties go to the earlier face.
    // Null only for a registry without faces.
    const font::FontFace* select(std::span<const std::string> families, std::uint16_t weight,
                                 bool italic) const;
    // The first step of `select` alone: the face of the first requested name
    // any face carries (generic names through their families), or null when
    // no name matches a face.
    const font::FontFace* match(std::span<const std::string> families, std::uint16_t weight,
                                bool italic) const;

    // The face to draw `c` with when the run's own face lacks it: as `select`
    // among faces that map `c`, else the best-scoring caller face, then the
    // best-scoring built-in face mapping it. Null when no face maps it.
    const font::FontFace* resolve_glyph(std::span<const std::string> families,
                                        std::uint16_t weight, bool italic, char32_t c) const;
};

// `name` itself, followed by the two built-in families of a generic family
// ("sans-serif", "serif", "monospace").
std::vector<std::string> expand_family(std::string_view name);

// Whether a requested family name matches a face family: white space trimmed,
// ASCII case folded.
bool family_matches(std::string_view requested, std::string_view family);

}  // namespace vellum::text::registry
