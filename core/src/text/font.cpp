#include "font.hpp"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <functional>
#include <random>
#include <unordered_map>

#include "../error.hpp"
#include "../unicode.hpp"

namespace vellum::text::font {

// ---- shaping cache -----------------------------------------------------

namespace {

// SipHash-1-3 with a per-cache random key, so that texts chosen to collide
// in one process do not collide in the next.
struct SeededHash {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;

    static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

    std::size_t operator()(std::string_view s) const {
        std::uint64_t v0 = 0x736f6d6570736575ull ^ k0, v1 = 0x646f72616e646f6dull ^ k1;
        std::uint64_t v2 = 0x6c7967656e657261ull ^ k0, v3 = 0x7465646279746573ull ^ k1;
        auto round = [&] {
            v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
            v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
            v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
            v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
        };
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        std::size_t n = s.size(), full = n / 8 * 8;
        for (std::size_t i = 0; i < full; i += 8) {
            std::uint64_t m = 0;
            for (int j = 7; j >= 0; --j) m = (m << 8) | p[i + j];
            v3 ^= m;
            round();
            v0 ^= m;
        }
        std::uint64_t last = std::uint64_t(n & 0xFF) << 56;
        for (std::size_t j = 0; j < n - full; ++j) last |= std::uint64_t(p[full + j]) << (8 * j);
        v3 ^= last;
        round();
        v0 ^= last;
        v2 ^= 0xFF;
        round();
        round();
        round();
        return static_cast<std::size_t>(v0 ^ v1 ^ v2 ^ v3);
    }
};

using GlyphList = std::vector<ShapedGlyph>;

// Keys carry their hash, so one text is hashed once per call however many
// tables it is looked up in.
struct HashedText {
    std::string_view text;
    std::size_t hash = 0;
};

struct CacheKey {
    std::string text;
    std::size_t hash = 0;
};

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const CacheKey& k) const { return k.hash; }
    std::size_t operator()(const HashedText& k) const { return k.hash; }
};

struct KeyEqual {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        return a.hash == b.hash && std::string_view(a.text) == std::string_view(b.text);
    }
};

using ShapeMap = std::unordered_map<CacheKey, GlyphList, KeyHash, KeyEqual>;

std::uint64_t split_mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The system's random source is read once per process (opening it costs a
// system call or a processor feature probe, and every face makes a cache);
// each cache's key is that seed mixed with the cache's own number.
SeededHash random_hash() {
    static const std::array<std::uint64_t, 2> seed = [] {
        std::random_device device;
        auto draw = [&] { return (std::uint64_t{device()} << 32) ^ device(); };
        return std::array<std::uint64_t, 2>{draw(), draw()};
    }();
    static std::atomic<std::uint64_t> caches{0};
    const std::uint64_t n = caches.fetch_add(1, std::memory_order_relaxed);
    return SeededHash{split_mix(seed[0] ^ split_mix(n)), split_mix(seed[1] + n)};
}

}  // namespace

// Two generations: new entries go to `current`; when it holds half the
// capacity it becomes `previous` and the older generation is dropped. A hit in
// `previous` is carried into `current`.
struct ShapeCache {
    std::mutex mutex;
    const SeededHash hash;
    ShapeMap current;
    ShapeMap previous;

    explicit ShapeCache(const SeededHash& h) : hash(h) {}

    const GlyphList* find(HashedText key) {
        if (auto it = current.find(key); it != current.end()) return &it->second;
        if (previous.empty()) return nullptr;
        auto it = previous.find(key);
        if (it == previous.end()) return nullptr;
        return &insert(key, it->second);
    }

    // `glyphs` is taken by value: it may be an entry of `previous`, which a
    // new generation drops.
    const GlyphList& insert(HashedText key, GlyphList glyphs) {
        if (current.size() >= SHAPE_CACHE_CAPACITY / 2 && !current.contains(key)) {
            previous = std::move(current);
            current = ShapeMap();
        }
        return current.insert_or_assign(CacheKey{std::string(key.text), key.hash}, std::move(glyphs))
            .first->second;
    }
};

// ---- shaper objects ----------------------------------------------------

namespace {

// The character map's glyph for `c`, remembered per face below 256 (the
// characters nearly every text is made of).
std::optional<std::uint16_t> mapped_glyph(const Parsed& p, char32_t c) {
    if (c >= p.low_glyphs.size()) return cmap::glyph_index(p.char_map, c);
    std::atomic<std::uint16_t>& slot = p.low_glyphs[c];
    std::uint16_t glyph = slot.load(std::memory_order_relaxed);
    if (glyph == 0) {
        glyph = cmap::glyph_index(p.char_map, c).value_or(Parsed::UNMAPPED_GLYPH);
        slot.store(glyph, std::memory_order_relaxed);
    }
    if (glyph == Parsed::UNMAPPED_GLYPH) return std::nullopt;
    return glyph;
}

hb_bool_t nominal_glyph(hb_font_t*, void* font_data, hb_codepoint_t unicode,
                        hb_codepoint_t* glyph, void*) {
    auto found = mapped_glyph(*static_cast<const Parsed*>(font_data), unicode);
    if (!found) return false;
    *glyph = *found;
    return true;
}

// Font funcs that answer character lookups with our own cmap walk; every
// other query goes to the parent font.
hb_font_funcs_t* lookup_funcs() {
    static hb_font_funcs_t* funcs = [] {
        hb_font_funcs_t* f = hb_font_funcs_create();
        hb_font_funcs_set_nominal_glyph_func(f, nominal_glyph, nullptr, nullptr);
        hb_font_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

// One shaper buffer per thread, reused across calls.
struct ThreadBuffer {
    hb_buffer_t* buffer = hb_buffer_create();
    ~ThreadBuffer() { hb_buffer_destroy(buffer); }
};

std::expected<FontFace, std::string> build(std::shared_ptr<OwnedFaces> owned, std::string family,
                              std::uint16_t weight, bool italic, std::uint32_t index) {
    if (owned->bytes.size() > UINT_MAX) return std::unexpected("larger than 4 GB");
    auto parsed_sfnt = sfnt::parse(owned->bytes, index);
    if (!parsed_sfnt) return std::unexpected(std::move(parsed_sfnt.error()));
    Parsed& p = owned->parsed;
    p.sfnt = *parsed_sfnt;
    p.char_map = cmap::build(p.sfnt.cmap, p.sfnt.num_glyphs);

    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(owned->bytes.data()),
                                     static_cast<unsigned>(owned->bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    p.hb_face = hb_face_create(blob, index);
    hb_blob_destroy(blob);
    // The shaper must see the face the parser saw; a face it reads otherwise
    // (it never fails outright) is not accepted.
    if (hb_face_get_glyph_count(p.hb_face) != p.sfnt.num_glyphs ||
        hb_face_get_upem(p.hb_face) != p.sfnt.units_per_em)
        return std::unexpected("the shaper reads its glyph count or em size otherwise");
    hb_face_make_immutable(p.hb_face);
    p.hb_font = hb_font_create(p.hb_face);
    hb_font_make_immutable(p.hb_font);
    p.hb_shaper = hb_font_create_sub_font(p.hb_font);
    hb_font_set_funcs(p.hb_shaper, lookup_funcs(), &p, nullptr);
    hb_font_make_immutable(p.hb_shaper);

    Metrics m = metrics(p.sfnt);
    FontFace face;
    face.faces = std::move(owned);
    face.family = std::move(family);
    face.shape_cache = std::make_shared<ShapeCache>(random_hash());
    face.index = index;
    face.weight = weight;
    face.units_per_em = m.units_per_em;
    face.ascender = m.ascender;
    face.descender = m.descender;
    face.line_gap = m.line_gap;
    face.italic = italic;
    return face;
}

const std::vector<char32_t>& reverse_of(const Parsed& p) {
    std::call_once(p.reverse_once, [&] { p.reverse = cmap::reverse_map(p.char_map); });
    return p.reverse;
}

// Whether the reverse map reads `glyph` as exactly the text `t`.
bool reads_as(const std::vector<char32_t>& reverse, std::uint16_t glyph, std::string_view t) {
    if (t.empty() || glyph >= reverse.size()) return false;
    const unicode::CodePoint cp = unicode::decode_utf8(t, 0);
    return cp.length == t.size() && reverse[glyph] == cp.value;
}

// The part of [start, end) of `text` without default-ignorable characters
// (joiners, variation selectors) at its ends: they draw nothing, and a glyph
// the shaper shows in their place (often the space) stands for no text.
std::pair<std::uint32_t, std::uint32_t> trim_ignorable(std::string_view text, std::uint32_t start,
                                                       std::uint32_t end) {
    // Every default-ignorable character is a multi-byte sequence.
    if (start == end ||
        (static_cast<unsigned char>(text[start]) < 0x80 && static_cast<unsigned char>(text[end - 1]) < 0x80))
        return {start, end};
    while (start < end) {
        const unicode::CodePoint cp = unicode::decode_utf8(text, start);
        if (!unicode::is_default_ignorable(cp.value)) break;
        start += static_cast<std::uint32_t>(cp.length);
    }
    while (end > start) {
        std::uint32_t k = end - 1;
        while (k > start && end - k < 4 && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
        const unicode::CodePoint cp = unicode::decode_utf8(text, k);
        if (k + cp.length != end || !unicode::is_default_ignorable(cp.value)) break;
        end = k;
    }
    return {start, end};
}

// What each glyph of one cluster of several glyphs stands for. A glyph that
// is the character map's glyph of a character of the cluster stands for that
// character (the last one not yet taken: a composed form swallows the first
// characters, as a base and its first marks). The characters left over, in
// runs of consecutive ones, go to the glyphs that are no character's, in
// visual order (reversed for right-to-left text); default-ignorable
// characters at the ends of a run go nowhere, and runs beyond the last such
// glyph are not read at all. So the cluster's text is read once, never twice.
void share_cluster(const Parsed& p, std::string_view text, std::uint32_t start,
                   std::uint32_t end, std::span<ShapedGlyph> glyphs, bool right_to_left) {
    struct Char {
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        std::int32_t nominal = -1;  // the character map's glyph; -1 for none
        bool ignorable = false;
        bool taken = false;
    };
    std::vector<Char> chars;
    for (std::uint32_t at = start; at < end;) {
        const unicode::CodePoint cp = unicode::decode_utf8(text, at);
        const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(cp.length, end - at));
        const std::optional<std::uint16_t> g = mapped_glyph(p, cp.value);
        chars.push_back({at, at + length, g ? std::int32_t{*g} : -1,
                         unicode::is_default_ignorable(cp.value)});
        at += length;
    }
    // Characters by nominal glyph, then position; per group, how many of
    // its last characters are taken.
    std::vector<std::pair<std::int32_t, std::uint32_t>> by_glyph(chars.size());
    for (std::uint32_t i = 0; i < chars.size(); ++i) by_glyph[i] = {chars[i].nominal, i};
    std::sort(by_glyph.begin(), by_glyph.end());
    std::vector<std::uint32_t> taken_in_group(by_glyph.size(), 0);
    const std::vector<char32_t>& reverse = reverse_of(p);
    std::vector<ShapedGlyph*> unclaimed;
    for (ShapedGlyph& g : glyphs) {
        g.text_begin = g.text_end = start;
        const auto [lo, hi] = std::equal_range(
            by_glyph.begin(), by_glyph.end(), std::pair<std::int32_t, std::uint32_t>{g.glyph_id, 0},
            [](const auto& a, const auto& b) { return a.first < b.first; });
        std::uint32_t* taken =
            lo == hi ? nullptr : &taken_in_group[static_cast<std::size_t>(lo - by_glyph.begin())];
        if (taken != nullptr && hi - lo > static_cast<std::ptrdiff_t>(*taken)) {
            Char& c = chars[(hi - 1 - *taken)->second];
            ++*taken;
            c.taken = true;
            g.text_begin = c.begin;
            g.text_end = c.end;
            g.plain = reads_as(reverse, g.glyph_id, text.substr(c.begin, c.end - c.begin));
        } else {
            g.plain = true;  // no text of its own, unless a leftover run follows
            unclaimed.push_back(&g);
        }
    }
    if (right_to_left) std::reverse(unclaimed.begin(), unclaimed.end());
    std::size_t next = 0;
    for (std::size_t i = 0; i < chars.size() && next < unclaimed.size();) {
        if (chars[i].taken) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < chars.size() && !chars[j].taken) ++j;
        std::size_t first = i, last = j;
        while (first < last && chars[first].ignorable) ++first;
        while (last > first && chars[last - 1].ignorable) --last;
        if (first < last) {
            ShapedGlyph& g = *unclaimed[next++];
            g.text_begin = chars[first].begin;
            g.text_end = chars[last - 1].end;
            g.plain = false;
        }
        i = j;
    }
}

// Combining marks (and joiners) in a row that are shaped together. The
// shaper walks back over a run of marks for every mark it positions, so a
// longer run is cut into pieces of this many, each shaped on its own: time
// stays linear however many marks one character carries. Real text stays far
// below (UAX #15's stream-safe format allows 30).
constexpr std::size_t MAX_MARK_RUN = 32;

bool mark_like(char32_t c) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
        default: return unicode::is_default_ignorable(c);
    }
}

// Where the text is cut for shaping: after every MAX_MARK_RUN marks in a row.
// Empty when it is shaped whole.
std::vector<std::uint32_t> mark_run_cuts(std::string_view text) {
    std::vector<std::uint32_t> cuts;
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            run = 0;
            ++i;
            continue;
        }
        const unicode::CodePoint cp = unicode::decode_utf8(text, i);
        if (!mark_like(cp.value)) {
            run = 0;
        } else if (++run > MAX_MARK_RUN) {
            cuts.push_back(static_cast<std::uint32_t>(i));
            run = 1;
        }
        i += cp.length;
    }
    return cuts;
}

// Shapes the bytes [begin, end) of `text` (the rest is context for the
// shaper) with the segment properties `props`, appending the glyphs to
// `glyphs`; text ranges count from the start of `text`. Without `props`
// the buffer already holds the whole text with its properties.
void shape_piece(const Parsed& p, hb_buffer_t* buffer, std::string_view text, std::uint32_t begin,
                 std::uint32_t end, const hb_segment_properties_t* props, GlyphList& glyphs) {
    if (props != nullptr) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), begin,
                           static_cast<int>(end - begin));
        hb_buffer_set_segment_properties(buffer, props);
    }
    hb_shape(p.hb_shaper, buffer, nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);

    // A cluster runs from its start to the next larger cluster start. The
    // shaper keeps clusters ascending for left-to-right text and descending
    // for right-to-left text; there the next larger start is the nearest
    // different cluster after (or before) a glyph. Other orders search a
    // sorted list of the starts.
    bool ascending = true;
    bool descending = true;
    for (unsigned i = 1; i < count; ++i) {
        ascending = ascending && infos[i - 1].cluster <= infos[i].cluster;
        descending = descending && infos[i - 1].cluster >= infos[i].cluster;
    }
    std::vector<std::uint32_t> starts;
    if (!ascending && !descending) {
        starts.resize(count);
        for (unsigned i = 0; i < count; ++i) starts[i] = infos[i].cluster;
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    }

    const std::vector<char32_t>& reverse = reverse_of(p);
    const std::size_t first = glyphs.size();
    glyphs.resize(first + count);
    const std::span<ShapedGlyph> out = std::span(glyphs).subspan(first);
    for (unsigned i = 0; i < count;) {
        const std::uint32_t cluster = infos[i].cluster;
        unsigned run_end = i + 1;  // the glyphs [i, run_end) share one cluster
        while (run_end < count && infos[run_end].cluster == cluster) ++run_end;
        std::uint32_t next = end;
        if (ascending) {
            if (run_end < count) next = infos[run_end].cluster;
        } else if (descending) {
            if (i > 0) next = infos[i - 1].cluster;
        } else {
            auto found = std::upper_bound(starts.begin(), starts.end(), cluster);
            if (found != starts.end()) next = *found;
        }
        const std::uint32_t start = std::clamp(cluster, begin, end);
        const std::uint32_t stop = std::clamp(next, start, end);
        for (unsigned k = i; k < run_end; ++k) {
            ShapedGlyph& g = out[k];
            g.glyph_id = static_cast<std::uint16_t>(infos[k].codepoint);
            g.x_advance = positions[k].x_advance;
            g.x_offset = positions[k].x_offset;
            g.y_offset = positions[k].y_offset;
        }
        if (run_end - i == 1) {
            // A glyph alone in its cluster stands for all of it.
            ShapedGlyph& g = out[i];
            const auto [b, e] = trim_ignorable(text, start, stop);
            g.text_begin = b;
            g.text_end = e;
            g.plain = b == e || reads_as(reverse, g.glyph_id, text.substr(b, e - b));
        } else {
            share_cluster(p, text, start, stop, out.subspan(i, run_end - i),
                          descending && !ascending);
        }
        i = run_end;
    }
}

GlyphList shape_uncached(const Parsed& p, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw error::InternalError("text too long to shape");
    thread_local ThreadBuffer holder;
    hb_buffer_t* buffer = holder.buffer;
    // Direction and script come from the whole text, also when it is shaped
    // in pieces.
    hb_buffer_clear_contents(buffer);
    const int length = static_cast<int>(text.size());
    hb_buffer_add_utf8(buffer, text.data(), length, 0, length);
    hb_buffer_guess_segment_properties(buffer);
    // Default-ignorable characters (a soft hyphen, a zero-width space,
    // joiners) draw nothing: the shaper would otherwise show them as the
    // space glyph at no width, which text extraction reads as a space.
    hb_buffer_set_flags(buffer, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);

    GlyphList glyphs;
    const std::vector<std::uint32_t> cuts = mark_run_cuts(text);
    if (cuts.empty()) {
        shape_piece(p, buffer, text, 0, static_cast<std::uint32_t>(text.size()), nullptr, glyphs);
        return glyphs;
    }
    hb_segment_properties_t props;
    hb_buffer_get_segment_properties(buffer, &props);
    // Pieces in logical order, set in visual order.
    std::vector<GlyphList> pieces(cuts.size() + 1);
    std::uint32_t begin = 0;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        const std::uint32_t end = k < cuts.size() ? cuts[k] : static_cast<std::uint32_t>(text.size());
        shape_piece(p, buffer, text, begin, end, &props, pieces[k]);
        begin = end;
    }
    if (HB_DIRECTION_IS_BACKWARD(props.direction)) std::reverse(pieces.begin(), pieces.end());
    for (GlyphList& piece : pieces) glyphs.insert(glyphs.end(), piece.begin(), piece.end());
    return glyphs;
}

}  // namespace

Parsed::~Parsed() {
    hb_font_destroy(hb_shaper);
    hb_font_destroy(hb_font);
    hb_face_destroy(hb_face);
}

// ---- FontFace ----------------------------------------------------------

std::expected<FontFace, std::string> FontFace::from_bytes(std::span<const std::uint8_t> bytes,
                                             std::string family, std::uint16_t weight,
                                             bool italic, std::uint32_t face_index) {
    auto owned = std::make_shared<OwnedFaces>();
    owned->storage.assign(bytes.begin(), bytes.end());
    owned->bytes = owned->storage;
    return build(std::move(owned), std::move(family), weight, italic, face_index);
}

std::expected<FontFace, std::string> FontFace::from_static(std::span<const std::uint8_t> bytes,
                                              std::string family, std::uint16_t weight,
                                              bool italic) {
    auto owned = std::make_shared<OwnedFaces>();
    owned->bytes = bytes;
    return build(std::move(owned), std::move(family), weight, italic, 0);
}

std::optional<std::uint16_t> FontFace::glyph_index(char32_t c) const {
    return mapped_glyph(faces->parsed, c);
}

std::uint16_t FontFace::glyph_advance(std::uint32_t glyph) const {
    return sfnt::advance(faces->parsed.sfnt, glyph);
}

std::vector<ShapedGlyph> FontFace::shape(std::string_view text) const {
    ShapeCache& cache = *shape_cache;
    const HashedText key{text, cache.hash(text)};
    {
        std::lock_guard lock(cache.mutex);
        if (const GlyphList* hit = cache.find(key)) return *hit;
    }
    // Shaping runs without the lock; a caller shaping the same text meanwhile
    // inserts an equal list.
    GlyphList glyphs = shape_uncached(faces->parsed, text);
    std::lock_guard lock(cache.mutex);
    return cache.insert(key, std::move(glyphs));
}

std::vector<std::pair<std::uint16_t, char32_t>> FontFace::glyph_to_unicode(
    std::span<const std::uint16_t> glyphs) const {
    const std::vector<char32_t>& reverse = reverse_of(faces->parsed);
    std::vector<std::pair<std::uint16_t, char32_t>> pairs;
    pairs.reserve(glyphs.size());
    for (std::uint16_t g : glyphs)
        if (g < reverse.size() && reverse[g] != cmap::NO_CODE_POINT) pairs.emplace_back(g, reverse[g]);
    return pairs;
}

// ---- metrics -----------------------------------------------------------

Metrics metrics(const sfnt::Face& face) {
    Metrics m;
    m.units_per_em = face.units_per_em;
    std::int16_t hhea_ascender = face.hhea.i16(4).value_or(0);
    std::int16_t hhea_descender = face.hhea.i16(6).value_or(0);
    std::int16_t hhea_line_gap = face.hhea.i16(8).value_or(0);
    if (!face.os2) {
        m.ascender = hhea_ascender;
        m.descender = hhea_descender;
        m.line_gap = hhea_line_gap;
        return m;
    }
    const reader::Reader& os2 = *face.os2;
    // Fields a short table cannot hold read as 0.
    std::int16_t typo_ascender = os2.i16(68).value_or(0);
    std::int16_t typo_descender = os2.i16(70).value_or(0);
    std::int16_t typo_line_gap = os2.i16(72).value_or(0);
    std::uint16_t version = os2.u16(0).value_or(0);
    std::uint16_t selection = os2.u16(62).value_or(0);
    constexpr std::uint16_t USE_TYPO_METRICS = 1u << 7;
    if (version >= 4 && os2.size() >= 64 && (selection & USE_TYPO_METRICS)) {
        m.ascender = typo_ascender;
        m.descender = typo_descender;
        m.line_gap = typo_line_gap;
        return m;
    }
    std::uint16_t win_ascent = os2.u16(74).value_or(0);
    std::uint16_t win_descent = os2.u16(76).value_or(0);
    // usWin values are unsigned; saturate into the signed 16-bit fields.
    auto to_i16 = [](std::int32_t v) {
        return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
    };
    m.ascender = hhea_ascender != 0 ? hhea_ascender
                 : typo_ascender != 0 ? typo_ascender
                                      : to_i16(win_ascent);
    m.descender = hhea_descender != 0 ? hhea_descender
                  : typo_descender != 0 ? typo_descender
                                        : to_i16(-std::int32_t{win_descent});
    if (hhea_ascender != 0 && hhea_descender != 0) m.line_gap = hhea_line_gap;
    else if (typo_ascender != 0 || typo_descender != 0) m.line_gap = typo_line_gap;
    else m.line_gap = 0;
    return m;
}

}  // namespace vellum::text::font
