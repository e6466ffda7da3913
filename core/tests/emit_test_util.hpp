/*
 * Builds fragments and pages by hand for the PDF output tests: builtin loads a face from the
 * built-in registry, text_run shapes a string with that face into one positioned text fragment,
 * box makes a plain or filled box with an optional role, with_children nests fragments under a
 * parent, and a4_page wraps a list of fragments as the body of an A4 page.
 */
#pragma once
// Hand-built pages of fragments for the PDF output tests.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layout/fragment.hpp"
#include "paginate/paginate.hpp"
#include "text/builtin.hpp"
#include "text/font.hpp"

namespace vellum::test_emit {

using layout::fragment::Fragment;
using layout::fragment::FragmentFields;
using layout::value::Rgba;

// Built-in faces by registry position.
inline constexpr std::size_t INTER = 0;
inline constexpr std::size_t INTER_BOLD = 1;
inline constexpr std::size_t FIRA_CODE = 16;

// Copies the face at registry position index out of the result of from_static, which is
// dereferenced directly.
inline text::font::FontFace builtin(std::size_t index) {
    const auto& b = text::builtin::builtin_faces()[index];
    return *text::font::FontFace::from_static(b.data, std::string(b.family), b.weight, b.italic);
}

// A text run shaped with `face`; glyph positions relative to (x, y) with the
// baseline at `size`.
inline Fragment text_run(const text::font::FontFace& face, std::string_view text, float x,
                         float y, float size, Rgba color = {0, 0, 0, 255}) {
    layout::fragment::GlyphRun glyphs;
    layout::fragment::GlyphTexts texts{std::string(text), {}};
    // Converts font units to pixels: with size 16 and 2048 units per em, scale is 0.0078125, so an
    // advance of 1229 units moves the pen about 9.6.
    const float scale = size / static_cast<float>(face.units_per_em);
    float pen = 0;
    for (const auto& g : face.shape(text)) {
        // Subtracting the y offset moves a glyph with a positive offset above the baseline, which
        // sits at size.
        glyphs.push_back({pen + static_cast<float>(g.x_offset) * scale,
                          size - static_cast<float>(g.y_offset) * scale, g.glyph_id});
        // Glyphs marked plain get an empty range; every other glyph carries the byte span of the
        // text it came from.
        texts.ranges.push_back(g.plain ? layout::fragment::GlyphTexts::Range{}
                                       : layout::fragment::GlyphTexts::Range{g.text_begin, g.text_end});
        pen += static_cast<float>(g.x_advance) * scale;
    }
    FragmentFields f;
    f.content = layout::fragment::TextContent{
        std::make_shared<const layout::fragment::GlyphRun>(std::move(glyphs)), face, size, color,
        std::make_shared<const layout::fragment::GlyphTexts>(std::move(texts))};
    f.x = x;
    f.y = y;
    // Width is the summed advance, so the fragment ends where the pen stopped; height is a fixed
    // 1.25 times size.
    f.width = pen;
    f.height = size * 1.25f;
    return Fragment(std::move(f));
}

inline Fragment box(float x, float y, float w, float h, std::optional<Rgba> background = {},
                    layout::fragment::Role role = layout::fragment::Role::None) {
    FragmentFields f;
    layout::fragment::BoxContent content;
    content.background = background;
    f.content = content;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    f.role = role;
    return Fragment(std::move(f));
}

inline Fragment with_children(Fragment parent, std::vector<Fragment> children) {
    parent.children = std::move(children);
    return parent;
}

// An A4 page (CSS pixels).
inline paginate::Page a4_page(std::vector<Fragment> body = {}) {
    paginate::Page page;
    // This is 210 by 297 millimetres at 96 pixels per inch; the writer tests multiply by 0.75 to
    // get points.
    page.geometry.width = 793.7008f;
    page.geometry.height = 1122.5197f;
    page.body = std::move(body);
    return page;
}

}  // namespace vellum::test_emit
