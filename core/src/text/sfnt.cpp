/*
 * Parses one face of an sfnt file or collection into a Face of bounds-checked table views, then
 * derives the values a PDF font descriptor repeats and per-glyph advances. parse first locates the
 * face's table directory (following the collection header when present), fetches each table by its
 * four-byte tag, then validates head, maxp, hhea, hmtx and cmap and picks the outline kind.
 * describe and advance read only the views parse stored and rely on its checks; advance, for
 * instance, needs num_hmetrics to be at least 1. Every rejection in parse is a short phrase built
 * through fail.
 */
#include "sfnt.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace vellum::text::sfnt {

namespace {

// Packs the characters in the same big-endian order Reader::u32 uses, so tag('h','e','a','d')
// equals the u32 stored in a directory record for that table.
constexpr std::uint32_t tag(char a, char b, char c, char d) {
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

// TRUETYPE, OTTO and APPLE_TRUE are the directory versions accepted for a face; TTCF marks a
// collection header instead.
constexpr std::uint32_t TRUETYPE = 0x00010000;
constexpr std::uint32_t OTTO = tag('O', 'T', 'T', 'O');
constexpr std::uint32_t APPLE_TRUE = tag('t', 'r', 'u', 'e');
constexpr std::uint32_t TTCF = tag('t', 't', 'c', 'f');
// The value head must hold at byte 12.
constexpr std::uint32_t HEAD_MAGIC = 0x5F0F3CF5;

// Recognised only so that a compressed web font gets its own rejection message.
constexpr std::uint32_t WOFF = tag('w', 'O', 'F', 'F');
constexpr std::uint32_t WOFF2 = tag('w', 'O', 'F', '2');

// The table directory of one face: where its records start and how many.
struct Directory {
    // Kept whole because table offsets in the records are read against the start of the file, also
    // for a face inside a collection.
    reader::Reader file;
    // Byte offset of the first 16-byte table record (tag, checksum, offset, length).
    std::size_t records = 0;
    // Never 0 once directory has succeeded.
    std::uint16_t count = 0;
};

std::unexpected<std::string> fail(std::string reason) { return std::unexpected(std::move(reason)); }

// A plain file has only face 0. In a collection, face i's directory offset is the u32 at 12 + 4i,
// e.g. face 2 at byte 20.
std::expected<Directory, std::string> directory(const reader::Reader& file, std::uint32_t index) {
    auto version = file.u32(0);
    if (!version) return fail("too short for a font file");
    std::size_t start = 0;
    if (*version == TTCF) {
        auto num_fonts = file.u32(8);
        if (!num_fonts) return fail("bad collection header");
        if (index >= *num_fonts) return fail("the collection has no face " + std::to_string(index));
        auto offset = file.u32(12 + std::size_t{index} * 4);
        if (!offset) return fail("bad collection header");
        start = *offset;
        version = file.u32(start);
        if (!version) return fail("bad table directory");
    } else if (*version == WOFF || *version == WOFF2) {
        return fail("a WOFF file (give the TrueType or OpenType file)");
    } else if (index != 0) {
        return fail("not a font collection");
    }
    if (*version != TRUETYPE && *version != OTTO && *version != APPLE_TRUE) {
        return fail("not an OpenType or TrueType file");
    }
    auto count = file.u16(start + 4);
    if (!count || *count == 0) return fail("bad table directory");
    // The whole record array must lie inside the file, e.g. 10 tables need 160 bytes from start +
    // 12.
    if (!file.fits(start + 12, std::size_t{*count} * 16)) return fail("bad table directory");
    return Directory{file, start + 12, *count};
}

// The bytes of table `wanted`, or nothing when it is absent or lies outside
// the file.
std::optional<reader::Reader> table(const Directory& dir, std::uint32_t wanted) {
    // Linear scan: the first record with the tag decides, so a later duplicate is ignored, and an
    // unreadable offset or length ends the search with nothing.
    for (std::size_t i = 0; i < dir.count; ++i) {
        std::size_t record = dir.records + i * 16;
        if (dir.file.u32(record) != wanted) continue;
        auto offset = dir.file.u32(record + 8);
        auto length = dir.file.u32(record + 12);
        if (!offset || !length) return std::nullopt;
        // sub rejects a table whose offset plus length runs past the file.
        return dir.file.sub(*offset, *length);
    }
    return std::nullopt;
}

}  // namespace

std::expected<Face, std::string> parse(std::span<const std::uint8_t> bytes, std::uint32_t index) {
    auto dir = directory(reader::Reader(bytes), index);
    if (!dir) return std::unexpected(std::move(dir.error()));
    Face face;
    // Pointers into face let one loop fill all five required views and name the first one missing.
    const std::pair<const char*, reader::Reader*> required[] = {
        {"head", &face.head}, {"hhea", &face.hhea}, {"hmtx", &face.hmtx},
        {"maxp", &face.maxp}, {"cmap", &face.cmap},
    };
    for (const auto& [name, view] : required) {
        auto found = table(*dir, tag(name[0], name[1], name[2], name[3]));
        if (!found) return fail(std::string("no readable '") + name + "' table");
        *view = *found;
    }
    // Absent or out-of-range optional tables stay empty; describe then keeps its defaults.
    face.os2 = table(*dir, tag('O', 'S', '/', '2'));
    face.name = table(*dir, tag('n', 'a', 'm', 'e'));
    face.post = table(*dir, tag('p', 'o', 's', 't'));
    const reader::Reader& head = face.head;
    const reader::Reader& hhea = face.hhea;
    const reader::Reader& maxp = face.maxp;

    // head: major version 1, the magic number, a sane em size.
    if (head.size() < 54 || head.u16(0) != 1 || head.u32(12) != HEAD_MAGIC) {
        return fail("bad 'head' table");
    }
    face.units_per_em = *head.u16(18);
    // An em size of 0 is rejected here too.
    if (face.units_per_em < 16 || face.units_per_em > 16384) {
        return fail("units per em " + std::to_string(face.units_per_em) +
                    " outside 16 to 16384");
    }
    face.bbox = BBox{*head.i16(36), *head.i16(38), *head.i16(40), *head.i16(42)};

    // maxp: version 0.5 (6 bytes) or 1.0 (32 bytes), at least one glyph.
    auto maxp_version = maxp.u32(0);
    // maxp_version is an optional; comparing an empty one with a value is false, so a maxp shorter
    // than 4 bytes lands in the error branch.
    if (maxp_version == 0x00005000u) {
        if (maxp.size() < 6) return fail("bad 'maxp' table");
    } else if (maxp_version == 0x00010000u) {
        if (maxp.size() < 32) return fail("bad 'maxp' table");
    } else {
        return fail("bad 'maxp' table");
    }
    // Offset 4 lies inside the minimum size of both versions.
    face.num_glyphs = *maxp.u16(4);
    if (face.num_glyphs == 0) return fail("no glyphs");

    // hhea: major version 1; hmtx holds every long metric it announces.
    if (hhea.size() < 36 || hhea.u16(0) != 1) return fail("bad 'hhea' table");
    // Each long metric is 4 bytes (advance and left side bearing), e.g. 300 metrics need 1200
    // bytes of hmtx.
    std::uint16_t long_metrics = *hhea.u16(34);
    if (long_metrics == 0 || face.hmtx.size() < std::size_t{long_metrics} * 4) {
        return fail("bad 'hmtx' table");
    }
    // Clamped so advance never indexes a metric beyond the glyph count; since both values are at
    // least 1, the result is too.
    face.num_hmetrics = std::min(long_metrics, face.num_glyphs);

    // cmap: a header and its encoding records. Subtables are checked one by
    // one when the character map is built.
    auto cmap_count = face.cmap.u16(2);
    // Each encoding record is 8 bytes, starting after the 4-byte header.
    if (!cmap_count || !face.cmap.fits(4, std::size_t{*cmap_count} * 8)) {
        return fail("bad 'cmap' table");
    }

    // Outlines: glyf + loca (with a known loca format), else CFF.
    auto glyf = table(*dir, tag('g', 'l', 'y', 'f'));
    auto loca = table(*dir, tag('l', 'o', 'c', 'a'));
    auto cff = table(*dir, tag('C', 'F', 'F', ' '));
    std::int16_t loca_format = *head.i16(50);
    // TrueType outlines win when both kinds are present; a CFF table under 4 bytes is not
    // accepted.
    if (glyf && loca && (loca_format == 0 || loca_format == 1)) {
        face.outline = Outline::TrueType;
    } else if (cff && cff->size() >= 4) {
        face.outline = Outline::Cff;
    } else {
        return fail("no glyph outlines it can embed (glyf and loca, or CFF)");
    }
    return face;
}

namespace {

// The PostScript name (name ID 6) of a name table: the Windows Unicode
// record first, then the Macintosh Roman one, then any Unicode platform
// record; only its ASCII characters count.
std::string postscript_name(const reader::Reader& name) {
    const auto count = name.u16(2);
    const auto strings = name.u16(4);
    if (!count || !strings) return {};
    std::optional<std::string> best;
    // Lower rank is better; a record must beat best_rank, so records of unlisted platforms (rank
    // 4) are never taken and an equal-rank record keeps the first one found.
    int best_rank = 4;
    for (std::size_t i = 0; i < *count; ++i) {
        // Name records are 12 bytes each after a 6-byte header.
        const std::size_t record = 6 + i * 12;
        const auto platform = name.u16(record);
        const auto encoding = name.u16(record + 2);
        const auto id = name.u16(record + 6);
        const auto length = name.u16(record + 8);
        const auto offset = name.u16(record + 10);
        if (!platform || !encoding || !id || !length || !offset || *id != 6) continue;
        int rank = 4;
        bool wide = true;
        if (*platform == 3 && (*encoding == 0 || *encoding == 1 || *encoding == 10)) {
            rank = 0;
        } else if (*platform == 1 && *encoding == 0) {
            rank = 1;
            wide = false;
        } else if (*platform == 0) {
            rank = 2;
        }
        if (rank >= best_rank) continue;
        // The record's offset counts from the string storage area, not from the table start.
        const auto bytes = name.sub(std::size_t{*strings} + *offset, *length);
        if (!bytes) continue;
        std::string text;
        const std::size_t step = wide ? 2 : 1;
        // Wide records are read as UTF-16BE; a trailing odd byte is dropped, and non-ASCII units,
        // surrogate halves included, are skipped.
        for (std::size_t at = 0; at + step <= bytes->size(); at += step) {
            const std::uint16_t unit = wide ? *bytes->u16(at) : *bytes->u8(at);
            if (unit < 0x80) text.push_back(static_cast<char>(unit));
        }
        best = std::move(text);
        best_rank = rank;
    }
    std::string out;
    for (const char c : best.value_or("")) {
        // E.g. "My Font/Bold" becomes "MyFontBold"; the result is cut at 63 characters.
        if (c < 33 || c > 126 || std::string_view("[](){}<>/%").find(c) != std::string_view::npos)
            continue;
        if (out.size() == 63) break;
        out.push_back(c);
    }
    return out;
}

}  // namespace

Description describe(const Face& face) {
    Description d;
    if (face.name) d.postscript_name = postscript_name(*face.name);
    if (face.post) {
        // italicAngle is 16.16 fixed point: 0xFFF40000 reads as -12.0 degrees.
        if (const auto angle = face.post->u32(4)) {
            const double degrees = static_cast<std::int32_t>(*angle) / 65536.0;
            // A value outside -90 to 90 leaves italic_angle at 0.
            if (degrees > -90 && degrees < 90) d.italic_angle = static_cast<float>(degrees);
        }
        d.fixed_pitch = face.post->u32(12).value_or(0) != 0;
    }
    // head macStyle bit 1; OS/2 fsSelection bit 0 is added below.
    d.italic = d.italic_angle != 0 || (face.head.u16(44).value_or(0) & 0x2) != 0;
    if (face.os2) {
        const reader::Reader& os2 = *face.os2;
        d.italic = d.italic || (os2.u16(62).value_or(0) & 0x1) != 0;
        // PANOSE for Latin text (family kind 2): serif styles 2 to 10 (cove
        // to triangle; 11 onwards are sans serif), proportion 9 monospaced.
        const bool latin_text = os2.u8(32) == std::uint8_t{2};
        d.fixed_pitch = d.fixed_pitch || (latin_text && os2.u8(35) == std::uint8_t{9});
        // IBM family classes 1 to 5 and 7 are serif faces, 8 sans serif;
        // class 0 (none given) leaves it to PANOSE.
        const int family_class = static_cast<std::uint16_t>(os2.i16(30).value_or(0)) >> 8;
        if (family_class != 0) {
            d.serif = (family_class >= 1 && family_class <= 5) || family_class == 7;
        } else if (latin_text) {
            const std::uint8_t serif_style = os2.u8(33).value_or(0);
            d.serif = serif_style >= 2 && serif_style <= 10;
        }
        // A table too short for offset 88 gives no value, leaving cap_height empty.
        if (os2.u16(0).value_or(0) >= 2) {
            if (const auto cap = os2.i16(88); cap && *cap > 0) d.cap_height = *cap;
        }
    }
    return d;
}

std::uint16_t advance(const Face& face, std::uint32_t glyph) {
    if (glyph >= face.num_glyphs) return 0;
    // With num_hmetrics 3, glyph 10 reads metric 2 at byte 8; a failed read gives 0.
    std::uint32_t metric = std::min<std::uint32_t>(glyph, face.num_hmetrics - 1u);
    return face.hmtx.u16(std::size_t{metric} * 4).value_or(0);
}

}  // namespace vellum::text::sfnt
