#pragma once
// Character-to-glyph lookup over the Unicode subtables of a `cmap` table.
// Subtables are taken in the order the table lists them: platform 0 (any
// encoding), platform 3 encoding 1, and platform 3 encoding 10 with format 12
// or 13. A subtable whose lengths, segment count or groups are impossible is
// left out when the map is built, so lookups and enumeration never walk it.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "reader.hpp"

namespace vellum::text::cmap {

struct Subtable {
    std::uint16_t format = 0;
    reader::Reader data;  // the whole subtable, header included
};

struct CharMap {
    std::vector<Subtable> subtables;  // the usable Unicode subtables, in table order
    std::uint16_t num_glyphs = 0;
};

// The usable Unicode subtables of a `cmap` table. Glyph ids at or past
// `num_glyphs` are treated as unmapped.
CharMap build(const reader::Reader& cmap, std::uint16_t num_glyphs);

// The glyph one subtable maps `c` to; glyph 0 and glyphs outside the face
// count as unmapped.
std::optional<std::uint16_t> lookup(const Subtable& sub, char32_t c, std::uint16_t num_glyphs);

// The first subtable that maps `c` decides.
std::optional<std::uint16_t> glyph_index(const CharMap& map, char32_t c);

// Every (code point, glyph) pair a subtable maps, in the subtable's ascending
// order. Formats 8 and 14 enumerate nothing.
void enumerate(const Subtable& sub, std::uint16_t num_glyphs,
               const std::function<void(char32_t, std::uint16_t)>& visit);

// Glyph id -> the first code point met for it over all subtables in order;
// NO_CODE_POINT where none maps to the glyph.
inline constexpr char32_t NO_CODE_POINT = 0xFFFFFFFF;
std::vector<char32_t> reverse_map(const CharMap& map);

}  // namespace vellum::text::cmap
