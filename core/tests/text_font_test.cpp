// Font faces: acceptance of font blobs, metrics, cmap lookup and reverse map,
// advances, shaping and its cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "text/builtin.hpp"
#include "text/font.hpp"
#include "text/registry.hpp"

namespace {

using vellum::text::font::FontFace;
using vellum::text::font::ShapedGlyph;
using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes fixture(const std::string& name) {
    Bytes bytes = read_file(std::string(VELLUM_TEST_DATA) + "/fonts/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

FontFace load(const std::string& name) {
    auto face = FontFace::from_bytes(fixture(name), "font0", 400, false);
    if (!face) throw std::runtime_error("fixture not accepted: " + name);
    return *face;
}

// Debian's fonts-inter ships CFF-flavoured OpenType files.
constexpr const char* INTER_OTF = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

// ---- the built-in faces ------------------------------------------------

struct BuiltinRow {
    const char* family;
    std::uint16_t weight;
    bool italic;
    std::uint16_t upem;
    std::int16_t ascender, descender, line_gap;
};

TEST(TextBuiltin, TableOfFacesAndMetrics) {
    const BuiltinRow rows[] = {
        {"Inter", 400, false, 2048, 1984, -494, 0},
        {"Inter", 700, false, 2048, 1984, -494, 0},
        {"Inter", 400, true, 2048, 1984, -494, 0},
        {"Inter", 700, true, 2048, 1984, -494, 0},
        {"Roboto", 400, false, 2048, 1900, -500, 0},
        {"Roboto", 700, false, 2048, 1900, -500, 0},
        {"Roboto", 400, true, 2048, 1900, -500, 0},
        {"Roboto", 700, true, 2048, 1900, -500, 0},
        {"Liberation Serif", 400, false, 2048, 1825, -443, 87},
        {"Liberation Serif", 700, false, 2048, 1825, -443, 87},
        {"Liberation Serif", 400, true, 2048, 1825, -443, 87},
        {"Liberation Serif", 700, true, 2048, 1825, -443, 87},
        {"PT Serif", 400, false, 1000, 1039, -286, 0},
        {"PT Serif", 700, false, 1000, 1039, -286, 0},
        {"PT Serif", 400, true, 1000, 1039, -286, 0},
        {"PT Serif", 700, true, 1000, 1039, -286, 0},
        {"Fira Code", 400, false, 1950, 1800, -600, 0},
        {"Fira Code", 700, false, 1950, 1800, -600, 0},
        {"IBM Plex Mono", 400, false, 1000, 1025, -275, 0},
        {"IBM Plex Mono", 700, false, 1000, 1025, -275, 0},
        {"IBM Plex Mono", 400, true, 1000, 1025, -275, 0},
        {"IBM Plex Mono", 700, true, 1000, 1025, -275, 0},
    };
    auto registry = vellum::text::registry::FontRegistry::create();
    ASSERT_TRUE(registry->user.empty());
    ASSERT_EQ(registry->builtin.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const FontFace& face = registry->builtin[i];
        const BuiltinRow& row = rows[i];
        SCOPED_TRACE(std::to_string(i) + " " + row.family);
        EXPECT_EQ(face.family, row.family);
        EXPECT_EQ(face.weight, row.weight);
        EXPECT_EQ(face.italic, row.italic);
        EXPECT_EQ(face.index, 0u);
        EXPECT_EQ(face.units_per_em, row.upem);
        EXPECT_EQ(face.ascender, row.ascender);
        EXPECT_EQ(face.descender, row.descender);
        EXPECT_EQ(face.line_gap, row.line_gap);
        EXPECT_EQ(face.outline(), vellum::text::sfnt::Outline::TrueType);
        // Built-in faces read the module's bytes in place.
        EXPECT_EQ(face.bytes().data(), vellum::text::builtin::builtin_faces()[i].data.data());
        EXPECT_TRUE(face.glyph_index(U'A').has_value());
    }
}

TEST(TextBuiltin, RegistriesShareBytesButNotFacesOrCaches) {
    auto a = vellum::text::registry::FontRegistry::create();
    auto b = vellum::text::registry::FontRegistry::create();
    EXPECT_EQ(a->builtin[0].bytes().data(), b->builtin[0].bytes().data());
    EXPECT_NE(a->builtin[0].faces, b->builtin[0].faces);
    EXPECT_NE(a->builtin[0].shape_cache, b->builtin[0].shape_cache);
}

// ---- metrics -----------------------------------------------------------

TEST(TextFont, VerticalMetricsRules) {
    struct Case {
        const char* file;
        std::int16_t ascender, descender, line_gap;
    };
    const Case cases[] = {
        {"cmap4_12.ttf", 800, -200, 50},         // no OS/2: hhea
        {"no_os2_zero.ttf", 0, 0, 0},            // no OS/2: hhea even when 0
        {"typo_metrics.ttf", 900, -300, 10},     // USE_TYPO_METRICS
        {"zero_hhea_typo.ttf", 880, -220, 30},   // hhea 0: typo values
        {"zero_hhea_win.ttf", 1100, -400, 0},    // hhea and typo 0: win values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FontFace face = load(c.file);
        EXPECT_EQ(face.units_per_em, 1000);
        EXPECT_EQ(face.ascender, c.ascender);
        EXPECT_EQ(face.descender, c.descender);
        EXPECT_EQ(face.line_gap, c.line_gap);
    }
}

// ---- cmap lookup and reverse map ---------------------------------------

TEST(TextFont, GlyphIndexWalksUnicodeSubtablesInOrder) {
    FontFace face = load("cmap4_12.ttf");
    struct Case {
        char32_t c;
        std::optional<std::uint16_t> glyph;
    };
    const Case cases[] = {
        {U'A', 1},          // format 4 comes before the format 12 entry (glyph 6)
        {U'C', 3},
        {U' ', 4},
        {U'\u00A0', 4},
        {U'\U0001F600', 5},  // only in format 12
        {U'\U0001F603', 8},
        {U'Z', std::nullopt},  // only in the Macintosh subtable
        {U'D', std::nullopt},
        {U'\U0010FFFF', std::nullopt},
    };
    // The second pass reads the answers the face remembers.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases) {
            SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
            EXPECT_EQ(face.glyph_index(c.c), c.glyph);
        }
}

TEST(TextFont, ReverseMapTakesFirstCodePointInCmapOrder) {
    FontFace face = load("cmap4_12.ttf");
    const std::uint16_t glyphs[] = {4, 1, 6, 5, 0, 9, 3};
    using Pair = std::pair<std::uint16_t, char32_t>;
    // 4: U+0020 before U+00A0; 1: 'A' (format 4) before U+1F601 (format 12);
    // 6: 'A' in format 12 only; 0 and 9 (mapped only on platform 1) left out.
    std::vector<Pair> expected = {{4, U' '}, {1, U'A'}, {6, U'A'}, {5, U'\U0001F600'}, {3, U'C'}};
    EXPECT_EQ(face.glyph_to_unicode(glyphs), expected);
}

TEST(TextFont, LessCommonSubtableFormats) {
    FontFace face = load("other_formats.ttf");  // formats 0, 2, 6, 10 and 13
    struct Case {
        char32_t c;
        std::optional<std::uint16_t> glyph;
    };
    const Case cases[] = {
        {U'a', 1},           {U'b', std::nullopt},        // 0
        {U'\u1234', 8},      {U'\u1235', 9},              // 2
        {U'\u1236', std::nullopt},
        {U'\u0100', 2},      {U'\u0101', std::nullopt},   // 6 (glyph 0 is unmapped)
        {U'\u0102', 3},
        {U'\U00020001', 5}, {U'\U00020002', std::nullopt},  // 10
        {U'B', 7},           {U'\U0003ABCD', 6},            // 13
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
        EXPECT_EQ(face.glyph_index(c.c), c.glyph);
    }
    const std::uint16_t glyphs[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<std::pair<std::uint16_t, char32_t>> expected = {
        {1, U'a'}, {2, U'\u0100'}, {3, U'\u0102'}, {4, U'\U00020000'}, {5, U'\U00020001'},
        {6, U'\U00030000'}, {7, U'A'}, {8, U'\u1234'}, {9, U'\u1235'}};
    EXPECT_EQ(face.glyph_to_unicode(glyphs), expected);
}

TEST(TextFont, SymbolSubtableIsNotAUnicodeMap) {
    FontFace face = load("symbol.ttf");
    EXPECT_FALSE(face.glyph_index(U'\uF041').has_value());
    EXPECT_FALSE(face.glyph_index(U'A').has_value());
    const std::uint16_t glyphs[] = {1, 2};
    EXPECT_TRUE(face.glyph_to_unicode(glyphs).empty());
    // Its characters shape to .notdef, like any character the face lacks.
    for (const ShapedGlyph& g : face.shape("\xEF\x81\x81")) EXPECT_EQ(g.glyph_id, 0);
}

TEST(TextFont, ImpossibleCmapSubtablesAreSkipped) {
    FontFace face = load("bad_cmap.ttf");
    EXPECT_EQ(face.glyph_index(U'A'), std::uint16_t{3});  // the sound format 4
    EXPECT_FALSE(face.glyph_index(U'B').has_value());
    EXPECT_FALSE(face.glyph_index(U'F').has_value());
    const std::uint16_t glyphs[] = {1, 2, 3};
    std::vector<std::pair<std::uint16_t, char32_t>> expected = {{3, U'A'}};
    EXPECT_EQ(face.glyph_to_unicode(glyphs), expected);
}

TEST(TextFont, CffFontAsCallerFace) {
    if (!std::filesystem::exists(INTER_OTF)) GTEST_SKIP() << "fonts-inter is not installed";
    Bytes bytes = read_file(INTER_OTF);
    auto face = FontFace::from_bytes(bytes, "font0", 400, false);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->outline(), vellum::text::sfnt::Outline::Cff);
    EXPECT_GT(face->ascender, 0);
    EXPECT_LT(face->descender, 0);
    auto a = face->glyph_index(U'A');
    ASSERT_TRUE(a);
    EXPECT_GT(face->glyph_advance(*a), 0);
    const std::uint16_t glyphs[] = {*a};
    ASSERT_EQ(face->glyph_to_unicode(glyphs).size(), 1u);
    EXPECT_EQ(face->glyph_to_unicode(glyphs)[0].second, U'A');
    auto shaped = face->shape("AV");
    ASSERT_EQ(shaped.size(), 2u);
    EXPECT_EQ(shaped[0].glyph_id, *a);
}

TEST(TextFont, FromBytesKeepsItsOwnCopy) {
    Bytes bytes = fixture("cmap4_12.ttf");
    auto face = FontFace::from_bytes(bytes, "font3", 400, false);
    ASSERT_TRUE(face);
    std::fill(bytes.begin(), bytes.end(), 0);
    EXPECT_EQ(face->glyph_index(U'B'), std::uint16_t{2});
    EXPECT_EQ(face->family, "font3");
    EXPECT_NE(face->bytes().data(), bytes.data());
}

// ---- advances ----------------------------------------------------------

TEST(TextFont, GlyphAdvance) {
    FontFace face = load("cmap4_12.ttf");  // long metrics 500, 600, 700; 10 glyphs
    EXPECT_EQ(face.glyph_advance(0), 500);
    EXPECT_EQ(face.glyph_advance(2), 700);
    EXPECT_EQ(face.glyph_advance(9), 700);  // past the long metrics: the last one
    EXPECT_EQ(face.glyph_advance(10), 0);   // past the glyph count
    EXPECT_EQ(face.glyph_advance(70000), 0);
}

// ---- shaping -----------------------------------------------------------

TEST(TextFont, ShapeUsesOwnCmapLookupAndCaches) {
    FontFace face = load("cmap4_12.ttf");
    // The shaper maps 'A' as glyph_index does (format 4: glyph 1), not through
    // its own choice of subtable (format 12: glyph 6).
    auto first = face.shape("AB\xF0\x9F\x98\x80");
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].glyph_id, 1);
    EXPECT_EQ(first[1].glyph_id, 2);
    EXPECT_EQ(first[2].glyph_id, 5);
    EXPECT_EQ(first[0].x_advance, 600);
    EXPECT_EQ(first[2].text_begin, 2u);
    EXPECT_EQ(first[2].text_end, 6u);
    EXPECT_EQ(face.shape("AB\xF0\x9F\x98\x80"), first);
    EXPECT_TRUE(face.shape("").empty());
    // Copies share the cache.
    FontFace copy = face;
    EXPECT_EQ(copy.shape_cache, face.shape_cache);
    EXPECT_EQ(copy.faces, face.faces);
}

// Each glyph as the text it stands for: plain glyphs (read through the
// reverse map) bare, others in brackets, a glyph standing for nothing as
// "_".
std::string stands_for(const FontFace& face, std::string_view text) {
    std::string out;
    for (const ShapedGlyph& g : face.shape(text)) {
        if (!out.empty()) out += " ";
        const std::string_view t = text.substr(g.text_begin, g.text_end - g.text_begin);
        if (g.plain) out += t.empty() ? std::string("_") : std::string(t);
        else out += "[" + std::string(t) + "]";
    }
    return out;
}

TEST(TextFont, GlyphsStandForTheirText) {
    auto registry = vellum::text::registry::FontRegistry::create();
    struct Case {
        std::size_t face;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // Ligatures stand for their characters, not for a presentation form.
        {4, "office", "o [ffi] c e"},
        {12, "office", "o f [fi] c e"},
        // A contextual form is no character's glyph.
        {16, "fi", "f [i]"},
        // Greek iota shares its glyph with Latin iota, which the reverse map
        // gives: the Greek text is kept.
        {0, "\xCE\xB9\xC9\xA9", "[\xCE\xB9] \xC9\xA9"},
        // A composed form takes the base and the first mark; each further
        // mark glyph stands for one mark.
        {0, "a\xCC\x81", "[a\xCC\x81]"},
        {0, "a\xCC\x81\xCC\x81\xCC\x81", "[a\xCC\x81] \xCC\x81 \xCC\x81"},
        // What no glyph draws is shared out once: two missing marks to the
        // first missing-glyph shape, none to the second.
        {12, "q\xCC\xA3\xCC\x87", "q [\xCC\xA3\xCC\x87] _"},
        // Default-ignorable characters draw nothing: a joiner, a soft hyphen
        // and a zero-width space, alone or in a cluster.
        {4, "x\xE2\x80\x8Dy", "x y"},
        {4, "\xE2\x80\x8D", ""},
        {4, "hy\xC2\xADphen", "h y p h e n"},
        {0, "a\xE2\x80\x8B" "b", "a b"},
        {0, "\xF4\x8F\xBF\xBD", "[\xF4\x8F\xBF\xBD]"},  // missing: the missing-glyph shape
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FontFace& face = registry->builtin[c.face];
        EXPECT_EQ(stands_for(face, c.text), c.expected);
        EXPECT_EQ(stands_for(face, c.text), c.expected);  // from the cache
    }
}

// Each byte of `text` stood for by exactly one glyph.
void expect_read_once(const std::vector<ShapedGlyph>& glyphs, std::size_t size) {
    std::vector<int> cover(size, 0);
    for (const ShapedGlyph& g : glyphs)
        for (std::uint32_t b = g.text_begin; b < g.text_end; ++b) ++cover.at(b);
    EXPECT_EQ(std::count(cover.begin(), cover.end(), 1), static_cast<std::ptrdiff_t>(size));
}

TEST(TextFont, LongMarkRunsAreShapedInPieces) {
    auto registry = vellum::text::registry::FontRegistry::create();
    std::string marks = "a";
    for (int i = 0; i < 1000; ++i) marks += "\xCC\x81";
    const auto glyphs = registry->builtin[0].shape(marks);
    ASSERT_EQ(glyphs.size(), 1000u);  // the composed form, then 999 marks
    expect_read_once(glyphs, marks.size());

    // Right to left: the pieces are set in visual order too.
    std::string hebrew = "\xD7\x90";  // alef, 70 qamats, bet
    for (int i = 0; i < 70; ++i) hebrew += "\xD6\xB8";
    hebrew += "\xD7\x91";
    const auto rtl = registry->builtin[8].shape(hebrew);
    ASSERT_EQ(rtl.size(), 72u);
    EXPECT_EQ(rtl.front().text_begin, hebrew.size() - 2);
    EXPECT_EQ(rtl.back().text_begin, 0u);
    expect_read_once(rtl, hebrew.size());
}

TEST(TextFont, ShapeRightToLeftClusters) {
    auto registry = vellum::text::registry::FontRegistry::create();
    const FontFace& serif = registry->builtin[8];
    std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // four letters
    auto glyphs = serif.shape(hebrew);
    ASSERT_EQ(glyphs.size(), 4u);
    // Segment properties are guessed: the shaper returns visual order.
    EXPECT_EQ(glyphs.front().text_begin, 6u);
    EXPECT_EQ(glyphs.back().text_begin, 0u);
    for (const ShapedGlyph& g : glyphs) {
        EXPECT_EQ(g.text_end - g.text_begin, 2u);
        EXPECT_TRUE(g.plain);
    }
    EXPECT_EQ(serif.shape(hebrew), glyphs);  // from the cache
}

TEST(TextFont, ShapeCacheIsBounded) {
    FontFace face = load("cmap4_12.ttf");
    std::vector<ShapedGlyph> first = face.shape("A");
    // A hit in the older generation is carried into the newer one.
    for (std::size_t i = 0; i < vellum::text::font::SHAPE_CACHE_CAPACITY / 2 + 10; ++i)
        face.shape(std::to_string(i));
    EXPECT_EQ(face.shape("A"), first);
    for (std::size_t i = 0; i < vellum::text::font::SHAPE_CACHE_CAPACITY + 10; ++i)
        face.shape(std::to_string(i));
    EXPECT_EQ(face.shape("A"), first);  // dropped and shaped again, same result
}

TEST(TextFont, ConcurrentShapingAgrees) {
    auto registry = vellum::text::registry::FontRegistry::create();
    const FontFace& face = registry->builtin[0];
    std::vector<std::string> words = {"alpha", "beta", "gamma", "delta", "office", "Wave"};
    std::vector<std::vector<ShapedGlyph>> expected;
    {
        FontFace fresh = *FontFace::from_static(face.bytes(), "Inter", 400, false);
        for (const auto& w : words) expected.push_back(fresh.shape(w));
    }
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round)
                for (std::size_t i = 0; i < words.size(); ++i)
                    if (face.shape(words[i]) != expected[i]) ++mismatches;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// ---- malformed blobs ---------------------------------------------------

TEST(TextFont, RejectsBlobsThatAreNotSfntFonts) {
    Bytes good = fixture("cmap4_12.ttf");
    Bytes junk(4096, 0xAB);
    Bytes woff = good;
    woff[0] = 'w', woff[1] = 'O', woff[2] = 'F', woff[3] = 'F';
    Bytes woff2 = good;
    woff2[0] = 'w', woff2[1] = 'O', woff2[2] = 'F', woff2[3] = '2';
    Bytes bad_magic = good;
    // head lies after the 12-byte header and 7 records; magic at head + 12.
    std::size_t head_offset = 0;
    for (std::size_t r = 12; r + 16 <= 12 + 16 * 7; r += 16)
        if (std::string(good.begin() + r, good.begin() + r + 4) == "head")
            head_offset = (good[r + 8] << 24) | (good[r + 9] << 16) | (good[r + 10] << 8) | good[r + 11];
    ASSERT_NE(head_offset, 0u);
    bad_magic[head_offset + 12] ^= 0xFF;
    Bytes zero_upem = good;
    zero_upem[head_offset + 18] = 0, zero_upem[head_offset + 19] = 0;
    struct Case {
        const char* name;
        Bytes bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"empty", {}, "too short for a font file"},
        {"junk", junk, "not an OpenType or TrueType file"},
        {"woff", woff, "a WOFF file (give the TrueType or OpenType file)"},
        {"woff2", woff2, "a WOFF file (give the TrueType or OpenType file)"},
        {"bad head magic", bad_magic, "bad 'head' table"},
        {"zero units per em", zero_upem, "units per em 0 outside 16 to 16384"},
        {"CFF2 only", fixture("cff2_only.otf"),
         "no glyph outlines it can embed (glyf and loca, or CFF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto face = FontFace::from_bytes(c.bytes, "font0", 400, false);
        ASSERT_FALSE(face);
        EXPECT_EQ(face.error(), c.reason);
    }
}

TEST(TextFont, EveryTruncationIsRejectedWithoutCrashing) {
    for (const char* name : {"cmap4_12.ttf", "typo_metrics.ttf", "bad_cmap.ttf"}) {
        Bytes good = fixture(name);
        for (std::size_t length = 0; length < good.size(); ++length) {
            std::span<const std::uint8_t> cut(good.data(), length);
            auto face = FontFace::from_bytes(cut, "font0", 400, false);
            if (face) {
                // Only the padding after the last table may go.
                EXPECT_GE(length, good.size() - 3) << name << " cut at " << length;
                face->shape("ABC");
            }
        }
    }
}

TEST(TextFont, CollectionFaces) {
    Bytes font = fixture("cmap4_12.ttf");
    // A collection of one face: ttcf header, then the font moved by 16 bytes
    // with its table offsets adjusted.
    Bytes ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
    std::size_t tables = (font[4] << 8) | font[5];
    Bytes moved = font;
    for (std::size_t i = 0; i < tables; ++i) {
        std::size_t at = 12 + 16 * i + 8;
        std::uint32_t offset = (moved[at] << 24) | (moved[at + 1] << 16) | (moved[at + 2] << 8) | moved[at + 3];
        offset += 16;
        moved[at] = offset >> 24, moved[at + 1] = offset >> 16, moved[at + 2] = offset >> 8,
        moved[at + 3] = offset;
    }
    ttc.insert(ttc.end(), moved.begin(), moved.end());
    auto face = FontFace::from_bytes(ttc, "font0", 400, false);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->glyph_index(U'A'), std::uint16_t{1});
    EXPECT_EQ(face->shape("A").at(0).glyph_id, 1);
    EXPECT_FALSE(FontFace::from_bytes(ttc, "font0", 400, false, 1));
    EXPECT_FALSE(FontFace::from_bytes(font, "font0", 400, false, 1));
}

}  // namespace
