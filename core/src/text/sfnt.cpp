#include "sfnt.hpp"

#include <algorithm>

namespace vellum::text::sfnt {

namespace {

constexpr std::uint32_t tag(char a, char b, char c, char d) {
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

constexpr std::uint32_t TRUETYPE = 0x00010000;
constexpr std::uint32_t OTTO = tag('O', 'T', 'T', 'O');
constexpr std::uint32_t APPLE_TRUE = tag('t', 'r', 'u', 'e');
constexpr std::uint32_t TTCF = tag('t', 't', 'c', 'f');
constexpr std::uint32_t HEAD_MAGIC = 0x5F0F3CF5;

// The table directory of one face: where its records start and how many.
struct Directory {
    reader::Reader file;
    std::size_t records = 0;
    std::uint16_t count = 0;
};

std::optional<Directory> directory(const reader::Reader& file, std::uint32_t index) {
    auto version = file.u32(0);
    if (!version) return std::nullopt;
    std::size_t start = 0;
    if (*version == TTCF) {
        auto num_fonts = file.u32(8);
        if (!num_fonts || index >= *num_fonts) return std::nullopt;
        auto offset = file.u32(12 + std::size_t{index} * 4);
        if (!offset) return std::nullopt;
        start = *offset;
        version = file.u32(start);
        if (!version) return std::nullopt;
    } else if (index != 0) {
        return std::nullopt;
    }
    if (*version != TRUETYPE && *version != OTTO && *version != APPLE_TRUE) return std::nullopt;
    auto count = file.u16(start + 4);
    if (!count || *count == 0) return std::nullopt;
    if (!file.fits(start + 12, std::size_t{*count} * 16)) return std::nullopt;
    return Directory{file, start + 12, *count};
}

// The bytes of table `wanted`, or nothing when it is absent or lies outside
// the file.
std::optional<reader::Reader> table(const Directory& dir, std::uint32_t wanted) {
    for (std::size_t i = 0; i < dir.count; ++i) {
        std::size_t record = dir.records + i * 16;
        if (dir.file.u32(record) != wanted) continue;
        auto offset = dir.file.u32(record + 8);
        auto length = dir.file.u32(record + 12);
        if (!offset || !length) return std::nullopt;
        return dir.file.sub(*offset, *length);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Face> parse(std::span<const std::uint8_t> bytes, std::uint32_t index) {
    auto dir = directory(reader::Reader(bytes), index);
    if (!dir) return std::nullopt;
    auto head = table(*dir, tag('h', 'e', 'a', 'd'));
    auto hhea = table(*dir, tag('h', 'h', 'e', 'a'));
    auto hmtx = table(*dir, tag('h', 'm', 't', 'x'));
    auto maxp = table(*dir, tag('m', 'a', 'x', 'p'));
    auto cmap = table(*dir, tag('c', 'm', 'a', 'p'));
    if (!head || !hhea || !hmtx || !maxp || !cmap) return std::nullopt;

    Face face;
    face.head = *head;
    face.hhea = *hhea;
    face.hmtx = *hmtx;
    face.maxp = *maxp;
    face.cmap = *cmap;
    face.os2 = table(*dir, tag('O', 'S', '/', '2'));

    // head: major version 1, the magic number, a sane em size.
    if (head->size() < 54 || head->u16(0) != 1 || head->u32(12) != HEAD_MAGIC) return std::nullopt;
    face.units_per_em = *head->u16(18);
    if (face.units_per_em < 16 || face.units_per_em > 16384) return std::nullopt;
    face.bbox = BBox{*head->i16(36), *head->i16(38), *head->i16(40), *head->i16(42)};

    // maxp: version 0.5 (6 bytes) or 1.0 (32 bytes), at least one glyph.
    auto maxp_version = maxp->u32(0);
    if (maxp_version == 0x00005000u) {
        if (maxp->size() < 6) return std::nullopt;
    } else if (maxp_version == 0x00010000u) {
        if (maxp->size() < 32) return std::nullopt;
    } else {
        return std::nullopt;
    }
    face.num_glyphs = *maxp->u16(4);
    if (face.num_glyphs == 0) return std::nullopt;

    // hhea: major version 1; hmtx holds every long metric it announces.
    if (hhea->size() < 36 || hhea->u16(0) != 1) return std::nullopt;
    std::uint16_t long_metrics = *hhea->u16(34);
    if (long_metrics == 0 || hmtx->size() < std::size_t{long_metrics} * 4) return std::nullopt;
    face.num_hmetrics = std::min(long_metrics, face.num_glyphs);

    // cmap: a header and its encoding records. Subtables are checked one by
    // one when the character map is built.
    auto cmap_count = cmap->u16(2);
    if (!cmap_count || !cmap->fits(4, std::size_t{*cmap_count} * 8)) return std::nullopt;

    // Outlines: glyf + loca (with a known loca format), else CFF.
    auto glyf = table(*dir, tag('g', 'l', 'y', 'f'));
    auto loca = table(*dir, tag('l', 'o', 'c', 'a'));
    auto cff = table(*dir, tag('C', 'F', 'F', ' '));
    std::int16_t loca_format = *head->i16(50);
    if (glyf && loca && (loca_format == 0 || loca_format == 1)) {
        face.outline = Outline::TrueType;
    } else if (cff && cff->size() >= 4) {
        face.outline = Outline::Cff;
    } else {
        return std::nullopt;
    }
    return face;
}

std::uint16_t advance(const Face& face, std::uint32_t glyph) {
    if (glyph >= face.num_glyphs) return 0;
    std::uint32_t metric = std::min<std::uint32_t>(glyph, face.num_hmetrics - 1u);
    return face.hmtx.u16(std::size_t{metric} * 4).value_or(0);
}

}  // namespace vellum::text::sfnt
