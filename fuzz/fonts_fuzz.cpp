// libFuzzer target: font bytes -> FontFace::from_bytes -> glyph_index,
// glyph_advance, shape and glyph_to_unicode. Any crash, sanitizer report,
// leak or hang is a fault; a rejected blob is the normal outcome.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "text/font.hpp"

namespace {

// Code points probed with glyph_index. They run from zero up to 0x10FFFF, the largest Unicode code
// point, and include values in several ranges. Only the ones the face maps give glyph ids.
const char32_t SAMPLE_CHARS[] = {0x0, 0x20, 0x41, 0x61, 0xA0, 0xFF, 0x100, 0x5D0, 0x627, 0x2019,
                                 0xF041, 0xFB01, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};

// Texts handed to shape. Some are written as raw byte escapes, so the shaper gets multibyte input,
// not only ASCII.
const char* SAMPLE_TEXTS[] = {
    "", "A", "Hello, office", "\xEF\xAC\x81nal caf\xC3\xA9",
    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
    "\xF0\x9F\x98\x80 \xEF\x81\x81", "\xFF\xFE broken \xC3",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    // Opens face 0 and face 1 of the same blob. A blob that does not give a face at either index
    // is simply skipped.
    for (std::uint32_t index : {0u, 1u}) {
        auto face = vellum::text::font::FontFace::from_bytes(bytes, "font0", 400, false, index);
        if (!face) continue;
        std::vector<std::uint16_t> glyphs;
        for (char32_t c : SAMPLE_CHARS)
            if (auto g = face->glyph_index(c)) glyphs.push_back(*g);
        // Ids 0 to 63 are added whether or not any character maps to them. Advances are therefore
        // also asked for ids the font may not have.
        for (std::uint32_t g = 0; g < 64; ++g) glyphs.push_back(static_cast<std::uint16_t>(g));
        for (std::uint16_t g : glyphs) (void)face->glyph_advance(g);
        (void)face->glyph_advance(0xFFFF);
        for (const char* text : SAMPLE_TEXTS)
            for (const auto& shaped : face->shape(text)) glyphs.push_back(shaped.glyph_id);
        (void)face->glyph_to_unicode(glyphs);
    }
    return 0;
}
