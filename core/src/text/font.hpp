#pragma once
// One parsed font face: family, weight and style, vertical metrics,
// character-to-glyph lookup, advances, shaping through a per-face cache and the
// reverse glyph-to-character map. Copies are cheap: every copy shares the font
// bytes, the parsed views and the shaping cache.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmap.hpp"
#include "sfnt.hpp"

struct hb_face_t;
struct hb_font_t;

namespace vellum::text::font {

// One output glyph of the shaper, in font units, with what it stands for in
// the shaped text (text extraction).
struct ShapedGlyph {
    std::uint16_t glyph_id = 0;
    // Extraction reads the glyph through the face's reverse character map:
    // it stands for exactly the one character that map gives it, or for no
    // text of its own.
    bool plain = false;
    std::int32_t x_advance = 0;
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;  // positive upwards
    // The bytes [text_begin, text_end) of the shaped text the glyph stands
    // for, within its cluster: the character it is the character map's
    // glyph for, or, for a glyph that is no character's (a ligature, a
    // composed form), the characters of the cluster no other glyph stands
    // for. Empty when it stands for none.
    std::uint32_t text_begin = 0;
    std::uint32_t text_end = 0;

    bool operator==(const ShapedGlyph&) const = default;
};

struct Metrics {
    std::uint16_t units_per_em = 0;
    std::int16_t ascender = 0;
    std::int16_t descender = 0;
    std::int16_t line_gap = 0;

    bool operator==(const Metrics&) const = default;
};

// The parser's view of the face and the shaper's objects built over the same
// bytes. Not copyable; shared through OwnedFaces.
struct Parsed {
    sfnt::Face sfnt;
    cmap::CharMap char_map;
    hb_face_t* hb_face = nullptr;
    hb_font_t* hb_font = nullptr;     // the face's own fonts funcs (advances, layout)
    hb_font_t* hb_shaper = nullptr;   // sub-font whose character lookup is `char_map`

    // Glyph -> first code point, built on first use.
    mutable std::once_flag reverse_once;
    mutable std::vector<char32_t> reverse;

    // The character map's answers for code points below 256, filled on
    // first use: 0 while unknown, UNMAPPED_GLYPH when unmapped, else the
    // glyph (never 0, and below the glyph count, so never UNMAPPED_GLYPH).
    // Every writer stores the same value, so relaxed access is enough.
    static constexpr std::uint16_t UNMAPPED_GLYPH = 0xFFFF;
    mutable std::array<std::atomic<std::uint16_t>, 256> low_glyphs{};

    Parsed() = default;
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    ~Parsed();
};

// The font bytes (owned, or static for the built-in faces) and the parsed
// views borrowing from them. Two faces are the same font exactly when they
// share one OwnedFaces.
struct OwnedFaces {
    std::vector<std::uint8_t> storage;    // empty for static bytes
    std::span<const std::uint8_t> bytes;  // storage, or the static data
    Parsed parsed;
};

struct ShapeCache;  // defined in font.cpp

struct FontFace {
    std::shared_ptr<const OwnedFaces> faces;
    std::string family;
    std::shared_ptr<ShapeCache> shape_cache;
    std::uint32_t index = 0;
    std::uint16_t weight = 400;
    std::uint16_t units_per_em = 0;
    std::int16_t ascender = 0;
    std::int16_t descender = 0;
    std::int16_t line_gap = 0;
    bool italic = false;

    // A face built from face `face_index` of `bytes` (copied), or why not when
    // the bytes are not an sfnt font with the tables every face needs.
    static std::expected<FontFace, std::string> from_bytes(std::span<const std::uint8_t> bytes,
                                              std::string family, std::uint16_t weight,
                                              bool italic, std::uint32_t face_index = 0);
    // The same over bytes that outlive every face (the built-in fonts): the
    // bytes are read in place, never copied.
    static std::expected<FontFace, std::string> from_static(std::span<const std::uint8_t> bytes,
                                               std::string family, std::uint16_t weight,
                                               bool italic);

    std::optional<std::uint16_t> glyph_index(char32_t c) const;
    std::uint16_t glyph_advance(std::uint32_t glyph) const;
    std::vector<ShapedGlyph> shape(std::string_view text) const;
    std::vector<std::pair<std::uint16_t, char32_t>> glyph_to_unicode(
        std::span<const std::uint16_t> glyphs) const;

    std::span<const std::uint8_t> bytes() const { return faces->bytes; }
    sfnt::Outline outline() const { return faces->parsed.sfnt.outline; }
    sfnt::BBox bbox() const { return faces->parsed.sfnt.bbox; }
    std::uint16_t glyph_count() const { return faces->parsed.sfnt.num_glyphs; }
    // The shaper's face, for subsetting; immutable and safe to share.
    hb_face_t* hb_face() const { return faces->parsed.hb_face; }
};

// units per em, ascender, descender and line gap under the OpenType rule on
// USE_TYPO_METRICS, with fallbacks for zero values.
Metrics metrics(const sfnt::Face& face);

// Entries one shaping cache keeps at most; past that, the oldest half goes.
inline constexpr std::size_t SHAPE_CACHE_CAPACITY = 65536;

}  // namespace vellum::text::font
