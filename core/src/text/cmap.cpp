/*
 * Maps characters to glyph ids through a font's cmap table. build scans the encoding records and
 * keeps only Unicode subtables, each kept once per offset. It cuts each subtable to its declared
 * length and keeps it only if its per-format checks pass, in record order. glyph_index asks the
 * kept subtables in that order and returns the first usable glyph. reverse_map walks the same
 * subtables to give each glyph the first code point that reaches it. All walking draws on one step
 * budget. Reads go through reader::Reader, whose accessors return optionals, so a read past the
 * end becomes "no glyph" rather than a crash.
 */
#include "cmap.hpp"

#include <algorithm>
#include <unordered_set>

namespace vellum::text::cmap {

namespace {

constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

// Upper bound on the code points visited while building a reverse map: a
// crafted font can list many subtables that each cover all of Unicode.
constexpr std::uint64_t ENUMERATION_BUDGET = 8ull * (MAX_CODE_POINT + 1);

// Glyph 0 and ids at or past the font's glyph count mean "unmapped". With num_glyphs 100, only ids
// 1..99 pass; with num_glyphs 0, nothing does.
std::optional<std::uint16_t> usable(std::uint32_t glyph, std::uint16_t num_glyphs) {
    if (glyph == 0 || glyph >= num_glyphs) return std::nullopt;
    return static_cast<std::uint16_t>(glyph);
}

// ---- format 4 ----------------------------------------------------------

struct Format4 {
    // These are byte offsets inside a format 4 subtable. End codes follow the 14-byte header, and
    // a 2-byte pad follows the end codes. With seg_count 3, the arrays start at 14, 22, 28 and 34.
    std::size_t seg_count = 0;
    std::size_t end_codes = 14;
    std::size_t start_codes = 0;
    std::size_t deltas = 0;
    std::size_t range_offsets = 0;
};

Format4 format4_layout(const reader::Reader& r) {
    Format4 f;
    // The header stores twice the segment count at offset 6. An unreadable header yields 0
    // segments, so every lookup misses.
    f.seg_count = r.u16(6).value_or(0) / 2;
    f.start_codes = 16 + 2 * f.seg_count;
    f.deltas = 16 + 4 * f.seg_count;
    f.range_offsets = 16 + 6 * f.seg_count;
    return f;
}

// The glyph of `c` inside segment `i`, given that start <= c <= end.
std::optional<std::uint16_t> format4_glyph(const reader::Reader& r, const Format4& f,
                                           std::size_t i, std::uint32_t c,
                                           std::uint16_t num_glyphs) {
    auto start = r.u16(f.start_codes + 2 * i);
    auto delta = r.u16(f.deltas + 2 * i);
    std::size_t range_at = f.range_offsets + 2 * i;
    auto range = r.u16(range_at);
    if (!start || !delta || !range) return std::nullopt;
    std::uint32_t glyph = 0;
    // With a zero range offset, the delta is added modulo 65536. For example, c 0x41 with delta
    // 0xFFE0 gives 0x10021 & 0xFFFF = 0x21.
    if (*range == 0) {
        glyph = (c + *delta) & 0xFFFFu;
    } else {
        // A nonzero range offset is measured in bytes from its own slot, so the glyph array entry
        // sits at that slot plus the offset plus two bytes per code past start. A stored 0 means
        // the code is missing, and the delta is not applied to it.
        auto raw = r.u16(range_at + *range + 2 * std::size_t(c - *start));
        if (!raw || *raw == 0) return std::nullopt;
        glyph = (*raw + *delta) & 0xFFFFu;
    }
    return usable(glyph, num_glyphs);
}

std::optional<std::uint16_t> lookup4(const reader::Reader& r, char32_t c,
                                     std::uint16_t num_glyphs) {
    // Format 4 covers only the Basic Multilingual Plane.
    if (c > 0xFFFF) return std::nullopt;
    Format4 f = format4_layout(r);
    // First segment whose end code is >= c (end codes ascend; checked in build).
    std::size_t lo = 0, hi = f.seg_count;
    // This is a lower-bound search. With end codes [0x7A, 0xFFFF] and c 0x41, it stops at segment
    // 0. An unreadable end code counts as 0 and sends the search right.
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (r.u16(f.end_codes + 2 * mid).value_or(0) < c) lo = mid + 1;
        else hi = mid;
    }
    if (lo == f.seg_count) return std::nullopt;
    auto start = r.u16(f.start_codes + 2 * lo);
    // c lies in the gap before the segment found.
    if (!start || c < *start) return std::nullopt;
    return format4_glyph(r, f, lo, c, num_glyphs);
}

// ---- formats 8, 12 and 13 (sequential groups) ------------------------------

struct Groups {
    std::size_t first = 0;  // offset of the first group
    std::uint32_t count = 0;
};

Groups groups_of(const reader::Reader& r, std::uint16_t format) {
    // Format 8 puts an 8192-byte bitmap after its 12-byte header, so its group count sits at 8204
    // and its groups at 8208. Formats 12 and 13 keep the count at 12 and the groups at 16. Each
    // group is 12 bytes: start code, end code, glyph.
    if (format == 8) return Groups{8208, r.u32(8204).value_or(0)};
    return Groups{16, r.u32(12).value_or(0)};
}

std::optional<std::uint16_t> lookup_groups(const reader::Reader& r, std::uint16_t format,
                                           char32_t c, std::uint16_t num_glyphs) {
    Groups g = groups_of(r, format);
    std::size_t lo = 0, hi = g.count;
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        // The search keys on each group's end code, at +4 in the group; valid_groups guarantees
        // these ascend.
        if (r.u32(g.first + 12 * mid + 4).value_or(0) < c) lo = mid + 1;
        else hi = mid;
    }
    if (lo == g.count) return std::nullopt;
    std::size_t at = g.first + 12 * lo;
    auto start = r.u32(at);
    auto glyph = r.u32(at + 8);
    if (!start || !glyph || c < *start) return std::nullopt;
    // In format 13, every code of the group maps to the same glyph.
    if (format == 13) return usable(*glyph, num_glyphs);
    // In the other formats, the glyph advances with the code. A group starting at 0x1F600 with
    // glyph 500 maps 0x1F603 to 503. The sum is taken in 64 bits, and ids above 0xFFFF are
    // dropped.
    std::uint64_t id = std::uint64_t{*glyph} + (c - *start);
    if (id > 0xFFFF) return std::nullopt;
    return usable(static_cast<std::uint32_t>(id), num_glyphs);
}

// ---- format 2 (high-byte mapping) ------------------------------------------

std::optional<std::uint16_t> format2_glyph(const reader::Reader& r, std::size_t sub_header,
                                           std::uint32_t low, std::uint16_t num_glyphs) {
    // Sub-headers follow the 6-byte header and the 256 two-byte keys (6 + 512 = 518). Each
    // sub-header holds first code, count, delta and range offset, 8 bytes in all.
    std::size_t at = 518 + 8 * sub_header;
    auto first = r.u16(at);
    auto count = r.u16(at + 2);
    auto delta = r.u16(at + 4);
    auto range = r.u16(at + 6);
    if (!first || !count || !delta || !range) return std::nullopt;
    if (low < *first || low >= std::uint32_t{*first} + *count) return std::nullopt;
    // The range offset is relative to its own field at at + 6, the same self-relative rule as in
    // format 4.
    auto raw = r.u16(at + 6 + *range + 2 * std::size_t(low - *first));
    if (!raw || *raw == 0) return std::nullopt;
    return usable((*raw + *delta) & 0xFFFFu, num_glyphs);
}

std::optional<std::uint16_t> lookup2(const reader::Reader& r, char32_t c,
                                     std::uint16_t num_glyphs) {
    if (c > 0xFFFF) return std::nullopt;
    // The code is split into bytes: 0x8140 gives high 0x81 and low 0x40.
    std::uint32_t high = c >> 8, low = c & 0xFF;
    // Keys store the sub-header index times 8.
    std::size_t key = r.u16(6 + 2 * high).value_or(0) / 8;
    if (key == 0) {
        // Sub-header 0 serves single-byte codes only.
        if (high != 0) return std::nullopt;
        // For a single-byte code, the whole code (below 256 here) is the low byte looked up in
        // sub-header 0.
        return format2_glyph(r, 0, c, num_glyphs);
    }
    return format2_glyph(r, key, low, num_glyphs);
}

// ---- validation --------------------------------------------------------

// The bytes of one subtable with a plausible declared length, or nothing.
std::optional<reader::Reader> subtable_bytes(const reader::Reader& cmap, std::size_t offset) {
    // The length field is 16 bits at +2 for formats 0, 2, 4 and 6. It is 32 bits at +4 for formats
    // 8, 10, 12 and 13, which keep a reserved 16-bit field at +2.
    auto format = cmap.u16(offset);
    if (!format) return std::nullopt;
    std::size_t length = 0;
    switch (*format) {
        case 0: case 2: case 6:
            length = cmap.u16(offset + 2).value_or(0);
            break;
        case 4: {
            // For example, in a 1,000-byte cmap, a subtable at 200 declaring 0xFFF0 bytes is cut
            // to 800.
            length = cmap.u16(offset + 2).value_or(0);
            // A format 4 length running past the table is cut at its end, as
            // many fonts built with a wrapped 16-bit length need.
            if (!cmap.fits(offset, length) && offset <= cmap.size())
                length = std::min<std::size_t>(0xFFFF, cmap.size() - offset);
            break;
        }
        case 8: case 10: case 12: case 13:
            length = cmap.u32(offset + 4).value_or(0);
            break;
        default:
            return std::nullopt;  // 14 maps variation sequences, not characters
    }
    return cmap.sub(offset, length);
}

bool valid_format4(const reader::Reader& r) {
    // The 16-byte minimum makes the unchecked read at offset 6 safe.
    if (r.size() < 16) return false;
    std::uint16_t seg_x2 = *r.u16(6);
    if (seg_x2 == 0 || seg_x2 % 2 != 0) return false;
    Format4 f = format4_layout(r);
    // The four arrays plus the pad take 16 + 8 × seg_count bytes, so the unchecked reads below
    // stay in range.
    if (r.size() < 16 + 8 * f.seg_count) return false;
    std::uint16_t previous = 0;
    for (std::size_t i = 0; i < f.seg_count; ++i) {
        std::uint16_t end = *r.u16(f.end_codes + 2 * i);
        // End codes must not descend, because lookup4's binary search depends on their order.
        // Equal neighbours are allowed.
        if (i > 0 && end < previous) return false;
        previous = end;
    }
    return true;
}

bool valid_groups(const reader::Reader& r, std::uint16_t format) {
    std::size_t header = format == 8 ? 8208 : 16;
    if (r.size() < header) return false;
    Groups g = groups_of(r, format);
    // The product is taken in 64 bits so a huge count cannot wrap past the check.
    if (std::uint64_t{g.count} * 12 > r.size() - header) return false;
    std::uint64_t next_free = 0;  // groups ascend and never overlap
    for (std::uint32_t i = 0; i < g.count; ++i) {
        std::uint32_t start = *r.u32(g.first + 12 * std::size_t{i});
        std::uint32_t end = *r.u32(g.first + 12 * std::size_t{i} + 4);
        // Groups must ascend strictly and stay within Unicode, which lookup_groups' binary search
        // and the walk rely on.
        if (start > end || end > MAX_CODE_POINT || start < next_free) return false;
        next_free = std::uint64_t{end} + 1;
    }
    return true;
}

// Checks only the fixed parts each lookup reads without checking. The variable glyph arrays are
// still read through optionals at lookup time.
bool valid(const Subtable& s) {
    const reader::Reader& r = s.data;
    switch (s.format) {
        case 0:
            // Format 0 needs a 6-byte header plus one glyph byte for each of 256 codes.
            return r.size() >= 6 + 256;
        case 2: {
            if (r.size() < 518) return false;
            std::size_t headers = 0;
            for (std::size_t i = 0; i < 256; ++i)
                headers = std::max<std::size_t>(headers, *r.u16(6 + 2 * i) / 8 + 1);
            return r.fits(518, headers * 8);
        }
        case 4:
            return valid_format4(r);
        case 6: {
            if (r.size() < 10) return false;
            return r.fits(10, std::size_t{*r.u16(8)} * 2);
        }
        case 10: {
            if (r.size() < 20) return false;
            std::uint64_t start = *r.u32(12), count = *r.u32(16);
            // The range must end at or below 0x110000, and the 2-byte glyph array must fit after
            // the 20-byte header.
            return start + count <= MAX_CODE_POINT + 1ull && count * 2 <= r.size() - 20;
        }
        case 8: case 12: case 13:
            return valid_groups(r, s.format);
        default:
            return false;
    }
}

// Platform 0 is accepted with any encoding. Platform 3 is accepted for encoding 1 with any format,
// or encoding 10 only with formats 12 and 13. Every other platform is rejected.
bool unicode_encoding(std::uint16_t platform, std::uint16_t encoding, std::uint16_t format) {
    if (platform == 0) return true;
    if (platform != 3) return false;
    return encoding == 1 || (encoding == 10 && (format == 12 || format == 13));
}

}  // namespace

CharMap build(const reader::Reader& cmap, std::uint16_t num_glyphs) {
    CharMap map;
    map.num_glyphs = num_glyphs;
    std::uint16_t count = cmap.u16(2).value_or(0);
    std::unordered_set<std::uint32_t> seen;  // a subtable listed twice adds nothing
    for (std::size_t i = 0; i < count; ++i) {
        // Records are 8 bytes from offset 4: platform, encoding and a subtable offset from the
        // start of the cmap.
        std::size_t record = 4 + 8 * i;
        auto platform = cmap.u16(record);
        auto encoding = cmap.u16(record + 2);
        auto offset = cmap.u32(record + 4);
        // A truncated record list ends the scan, while an unusable record is only skipped.
        if (!platform || !encoding || !offset) break;
        auto format = cmap.u16(*offset);
        if (!format || !unicode_encoding(*platform, *encoding, *format)) continue;
        // The duplicate check comes after the encoding test. A non-Unicode record therefore cannot
        // claim an offset that a later Unicode record also points to.
        if (!seen.insert(*offset).second) continue;
        auto bytes = subtable_bytes(cmap, *offset);
        if (!bytes) continue;
        Subtable sub{*format, *bytes};
        // Record order becomes lookup priority in glyph_index and walk order in reverse_map.
        if (valid(sub)) map.subtables.push_back(sub);
    }
    return map;
}

std::optional<std::uint16_t> lookup(const Subtable& sub, char32_t c, std::uint16_t num_glyphs) {
    const reader::Reader& r = sub.data;
    switch (sub.format) {
        case 0:
            if (c > 0xFF) return std::nullopt;
            // Format 0 is a byte array of 256 glyph ids starting at offset 6.
            return usable(r.u8(6 + c).value_or(0), num_glyphs);
        case 2:
            return lookup2(r, c, num_glyphs);
        case 4:
            return lookup4(r, c, num_glyphs);
        case 6: {
            std::uint32_t first = r.u16(6).value_or(0), n = r.u16(8).value_or(0);
            // c is compared with first before subtracting, so the unsigned difference cannot wrap.
            if (c < first || c - first >= n) return std::nullopt;
            return usable(r.u16(10 + 2 * std::size_t(c - first)).value_or(0), num_glyphs);
        }
        case 10: {
            std::uint32_t first = r.u32(12).value_or(0), n = r.u32(16).value_or(0);
            if (c < first || c - first >= n) return std::nullopt;
            return usable(r.u16(20 + 2 * std::size_t(c - first)).value_or(0), num_glyphs);
        }
        case 8: case 12: case 13:
            return lookup_groups(r, sub.format, c, num_glyphs);
        default:
            return std::nullopt;
    }
}

std::optional<std::uint16_t> glyph_index(const CharMap& map, char32_t c) {
    for (const Subtable& sub : map.subtables)
        if (auto glyph = lookup(sub, c, map.num_glyphs)) return glyph;
    return std::nullopt;
}

namespace {

// Enumeration with a shared step budget; returns false once it is spent.
class Walker {
public:
    // Only references to budget and visit are kept, so the Walker must not outlive them.
    // reverse_map reuses one Walker so the budget spans every subtable.
    Walker(std::uint16_t num_glyphs, std::uint64_t& budget,
           const std::function<void(char32_t, std::uint16_t)>& visit)
        : num_glyphs_(num_glyphs), budget_(budget), visit_(visit) {}

    bool walk(const Subtable& sub) {
        const reader::Reader& r = sub.data;
        switch (sub.format) {
            case 0:
                return range(sub, 0, 0xFF);
            case 2:
                return walk2(sub);
            case 4: {
                Format4 f = format4_layout(r);
                std::uint32_t next = 0;  // segments may overlap; each code once
                for (std::size_t i = 0; i < f.seg_count; ++i) {
                    // An unreadable start defaults to 0xFFFF and an unreadable end to 0, so the
                    // segment is empty. Raising start to next skips codes an earlier segment
                    // already covered.
                    std::uint32_t start = r.u16(f.start_codes + 2 * i).value_or(0xFFFF);
                    std::uint32_t end = r.u16(f.end_codes + 2 * i).value_or(0);
                    start = std::max(start, next);
                    for (std::uint32_t c = start; c <= end; ++c) {
                        if (!step()) return false;
                        if (auto g = format4_glyph(r, f, i, c, num_glyphs_)) visit_(c, *g);
                    }
                    next = std::max(next, end + 1);
                }
                return true;
            }
            case 6: {
                std::uint32_t first = r.u16(6).value_or(0), n = r.u16(8).value_or(0);
                // A zero count returns early; otherwise first + n - 1 would wrap to 0xFFFFFFFF.
                if (n == 0) return true;
                return range(sub, first, first + n - 1);
            }
            case 10: {
                std::uint32_t first = r.u32(12).value_or(0), n = r.u32(16).value_or(0);
                if (n == 0) return true;
                // For a validated subtable, first + n stays within 0x110000, so last cannot wrap.
                return range(sub, first, first + n - 1);
            }
            case 12: case 13:
                return walk_groups(sub);
            default:
                return true;  // format 8 enumerates nothing
        }
    }

private:
    bool step() {
        // Once the shared budget hits zero, every later walk stops at its first step.
        if (budget_ == 0) return false;
        --budget_;
        return true;
    }

    bool range(const Subtable& sub, std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t c = first; c <= last; ++c) {
            if (!step()) return false;
            if (auto g = lookup(sub, c, num_glyphs_)) visit_(c, *g);
        }
        return true;
    }

    bool walk2(const Subtable& sub) {
        const reader::Reader& r = sub.data;
        for (std::uint32_t high = 0; high < 256; ++high) {
            std::size_t key = r.u16(6 + 2 * high).value_or(0) / 8;
            // Key 0 under a nonzero high byte marks that byte as a single-byte code, so it has no
            // two-byte range to walk.
            if (key == 0 && high != 0) continue;
            std::uint32_t first = r.u16(518 + 8 * key).value_or(0);
            std::uint32_t count = r.u16(518 + 8 * key + 2).value_or(0);
            // Low bytes are capped at 255 whatever the sub-header's count claims.
            for (std::uint32_t low = first; low < first + count && low < 256; ++low) {
                if (!step()) return false;
                char32_t c = (high << 8) | low;
                if (auto g = format2_glyph(r, key, low, num_glyphs_)) visit_(c, *g);
            }
        }
        return true;
    }

    bool walk_groups(const Subtable& sub) {
        const reader::Reader& r = sub.data;
        Groups g = groups_of(r, sub.format);
        for (std::uint32_t i = 0; i < g.count; ++i) {
            std::size_t at = g.first + 12 * std::size_t{i};
            // Defaults of start 1 and end 0 make an unreadable group empty, so it is skipped.
            std::uint32_t start = r.u32(at).value_or(1), end = r.u32(at + 4).value_or(0);
            std::uint32_t glyph = r.u32(at + 8).value_or(0);
            if (start > end) continue;
            if (sub.format == 13) {
                // Every code of the group maps to one glyph; the first wins.
                if (!step()) return false;
                if (auto id = usable(glyph, num_glyphs_)) visit_(start, *id);
                continue;
            }
            // Only codes whose glyph lies in 1 .. num_glyphs - 1 can map.
            std::uint64_t lo = start, hi = end;
            if (glyph == 0) lo += 1;
            // This skip must come before the line below. There, num_glyphs_ - 1 - glyph would
            // underflow, including when num_glyphs_ is 0.
            if (glyph >= num_glyphs_) continue;
            // For example, start 100, end 200, glyph 0 and num_glyphs 50 give lo 101 and hi
            // min(200, 149) = 149. The walk then visits codes 101..149 with glyphs 1..49.
            hi = std::min<std::uint64_t>(hi, std::uint64_t{start} + (num_glyphs_ - 1u - glyph));
            for (std::uint64_t c = lo; c <= hi; ++c) {
                if (!step()) return false;
                visit_(static_cast<char32_t>(c),
                       static_cast<std::uint16_t>(glyph + (c - start)));
            }
        }
        return true;
    }

    std::uint16_t num_glyphs_;
    std::uint64_t& budget_;
    const std::function<void(char32_t, std::uint16_t)>& visit_;
};

}  // namespace

void enumerate(const Subtable& sub, std::uint16_t num_glyphs,
               const std::function<void(char32_t, std::uint16_t)>& visit) {
    std::uint64_t budget = ENUMERATION_BUDGET;
    // Each call gets a fresh budget. Whether the walk finished or ran out is not reported.
    Walker(num_glyphs, budget, visit).walk(sub);
}

std::vector<char32_t> reverse_map(const CharMap& map) {
    // The vector is indexed by glyph id. Every reported glyph is below num_glyphs, because usable
    // or the group clamp ensures it.
    std::vector<char32_t> codes(map.num_glyphs, NO_CODE_POINT);
    std::uint64_t budget = ENUMERATION_BUDGET;
    std::function<void(char32_t, std::uint16_t)> record = [&](char32_t c, std::uint16_t g) {
        // The first code visited for a glyph is kept, in subtable order and then in each walk's
        // order.
        if (codes[g] == NO_CODE_POINT) codes[g] = c;
    };
    Walker walker(map.num_glyphs, budget, record);
    for (const Subtable& sub : map.subtables)
        if (!walker.walk(sub)) break;
    return codes;
}

}  // namespace vellum::text::cmap
