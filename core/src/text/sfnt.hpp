#pragma once
// The sfnt container (OpenType / TrueType, and faces of collections): table
// directory, validation of the tables every face needs, and the raw values of
// head, hhea, maxp, hmtx and OS/2 the rest of the font code reads.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "reader.hpp"

namespace vellum::text::sfnt {

enum class Outline : std::uint8_t { TrueType, Cff };

struct BBox {
    std::int16_t x_min = 0;
    std::int16_t y_min = 0;
    std::int16_t x_max = 0;
    std::int16_t y_max = 0;

    bool operator==(const BBox&) const = default;
};

// A validated view of one face. Every table view lies inside the font bytes;
// the readers borrow from them.
struct Face {
    reader::Reader head;
    reader::Reader hhea;
    reader::Reader hmtx;
    reader::Reader maxp;
    reader::Reader cmap;
    std::optional<reader::Reader> os2;
    std::optional<reader::Reader> name;
    std::optional<reader::Reader> post;
    Outline outline = Outline::TrueType;
    std::uint16_t units_per_em = 0;
    std::uint16_t num_glyphs = 0;
    std::uint16_t num_hmetrics = 0;  // at least 1, at most num_glyphs
    BBox bbox;
};

// Face `index` of an sfnt file or collection, or why not: the bytes must hold
// a well-formed table directory with readable head, hhea, hmtx, maxp and cmap
// and either glyf + loca or CFF outlines. WOFF, WOFF2 and CFF2-only fonts are
// not accepted. The reason is a short phrase for a user ("bad 'head' table").
std::expected<Face, std::string> parse(std::span<const std::uint8_t> bytes, std::uint32_t index);

// What a face says of itself that a PDF font descriptor repeats (ISO
// 32000-1 §9.8), from its name, post, OS/2 and head tables; a table too
// short for a value leaves it at its default.
struct Description {
    // Name ID 6, reduced to what a PostScript name may hold (printable ASCII
    // but for [ ] ( ) { } < > / %, at most 63 characters); empty when the
    // face has none.
    std::string postscript_name;
    float italic_angle = 0;  // post: degrees counter-clockwise from the vertical
    bool italic = false;     // OS/2 or head says italic, or post gives a slant
    bool fixed_pitch = false;  // post, or PANOSE proportion "monospaced"
    bool serif = false;        // OS/2 family class, or else PANOSE serif style
    std::optional<std::int16_t> cap_height;  // OS/2 version 2 or later, when positive
};
Description describe(const Face& face);

// The hmtx advance of a glyph: glyphs past the long metrics take the last
// long advance; glyphs past the glyph count get 0.
std::uint16_t advance(const Face& face, std::uint32_t glyph);

}  // namespace vellum::text::sfnt
