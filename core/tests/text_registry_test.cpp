// Font registry: family expansion, selection by family, weight and style, and
// per-character fallback.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "text/registry.hpp"

namespace {

using vellum::text::font::FontFace;
using vellum::text::registry::FontRegistry;

// Reads a fixture font whole into bytes. If the file cannot be opened, the iterator range is empty
// and so is the vector; the callers' checks on from_bytes then catch it.
std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(VELLUM_TEST_DATA) + "/fonts/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "Family weight italic|upright" of a face, or "none".
std::string describe(const FontFace* face) {
    if (!face) return "none";
    return face->family + " " + std::to_string(face->weight) + (face->italic ? " italic" : " upright");
}

// Builds the built-in registry and appends one caller face, font0 at weight 400 upright, to user.
// It uses EXPECT_TRUE because gtest's ASSERT macros only work in functions returning void, so a
// failed load returns the registry without the face.
std::shared_ptr<FontRegistry> with_caller_face() {
    auto registry = FontRegistry::create();
    auto face = FontFace::from_bytes(fixture("cmap4_12.ttf"), "font0", 400, false);
    EXPECT_TRUE(face);
    if (face) registry->user.push_back(*face);
    return registry;
}

// A generic name expands to itself followed by two built-in families. The match ignores case and
// surrounding white space, but the input is kept as given, as the tab-padded Serif case shows. An
// unknown generic or a concrete family expands to itself alone.
TEST(TextRegistry, ExpandFamily) {
    using V = std::vector<std::string>;
    EXPECT_EQ(vellum::text::registry::expand_family("sans-serif"), (V{"sans-serif", "Inter", "Roboto"}));
    EXPECT_EQ(vellum::text::registry::expand_family(" Serif\t"),
              (V{" Serif\t", "Liberation Serif", "PT Serif"}));
    EXPECT_EQ(vellum::text::registry::expand_family("MONOSPACE"),
              (V{"MONOSPACE", "Fira Code", "IBM Plex Mono"}));
    EXPECT_EQ(vellum::text::registry::expand_family("cursive"), (V{"cursive"}));
    EXPECT_EQ(vellum::text::registry::expand_family("Inter"), (V{"Inter"}));
}

// Names match after both ends are trimmed and case is folded. Inner spacing must agree exactly,
// and the whole name must match, so a longer name sharing a prefix fails.
TEST(TextRegistry, FamilyMatching) {
    using vellum::text::registry::family_matches;
    EXPECT_TRUE(family_matches("  Roboto ", "Roboto"));
    EXPECT_TRUE(family_matches("roboto", "Roboto"));
    EXPECT_TRUE(family_matches("\xC2\xA0liberation serif\xE3\x80\x80", "Liberation Serif"));
    EXPECT_FALSE(family_matches("Roboto Mono", "Roboto"));
    EXPECT_FALSE(family_matches("Liberation  Serif", "Liberation Serif"));
    // Only ASCII letters fold: a dotless-i spelling is another name.
    EXPECT_FALSE(family_matches("\xC4\xB0nter", "Inter"));
}

// Requested names are tried in order, with generics expanded, and the first matching family's
// nearest weight wins, with ties going to the earlier face. For example, 600 is 200 from 400 and
// 100 from 700, so 700 wins, while 550 ties at 150 and takes 400. Style is preferred within a
// family but never moves selection on to the next name.
TEST(TextRegistry, SelectTable) {
    struct Case {
        std::vector<std::string> families;
        std::uint16_t weight;
        bool italic;
        const char* expected;
    };
    const Case cases[] = {
        {{"serif"}, 700, true, "Liberation Serif 700 italic"},
        {{"sans-serif"}, 600, false, "Inter 700 upright"},  // 100 beats 200
        {{"sans-serif"}, 550, false, "Inter 400 upright"},  // tie: earlier face
        {{"monospace"}, 400, true, "Fira Code 400 upright"},  // never moves on for style
        {{" Roboto "}, 400, false, "Roboto 400 upright"},
        {{"roboto"}, 700, true, "Roboto 700 italic"},
        {{"PT Serif"}, 900, false, "PT Serif 700 upright"},
        {{"IBM Plex Mono"}, 100, true, "IBM Plex Mono 400 italic"},
        // No name matches: the best of the first built-in family's faces.
        {{"Nope"}, 700, true, "Inter 700 italic"},
        {{"Nope"}, 400, true, "Inter 400 italic"},
        {{"Nope"}, 600, false, "Inter 700 upright"},
        {{"Nope"}, 550, true, "Inter 400 italic"},  // tie: earlier face
        {{"Nope", "serif"}, 400, false, "Liberation Serif 400 upright"},
        {{"Nope", "Fira Code"}, 700, false, "Fira Code 700 upright"},
        {{}, 400, false, "Inter 400 upright"},
        {{}, 700, false, "Inter 700 upright"},
    };
    auto registry = FontRegistry::create();
    for (const Case& c : cases) {
        // Labels each failure with its expected description, since every case shares one
        // assertion.
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(describe(registry->select(c.families, c.weight, c.italic)), c.expected);
    }
}

// A name that no face carries falls back to the caller faces even when weight and style differ.
// Caller names match case-insensitively, and a generic name still reaches its built-in family.
TEST(TextRegistry, CallerFacesComeFirst) {
    auto registry = with_caller_face();
    std::vector<std::string> unknown = {"Nope"};
    EXPECT_EQ(describe(registry->select(unknown, 700, true)), "font0 400 upright");
    std::vector<std::string> named = {"FONT0"};
    EXPECT_EQ(describe(registry->select(named, 700, false)), "font0 400 upright");
    std::vector<std::string> serif = {"serif"};
    EXPECT_EQ(describe(registry->select(serif, 400, false)), "Liberation Serif 400 upright");

    // A caller face named like a built-in family ties with it and wins.
    auto shadow = FontFace::from_bytes(fixture("cmap4_12.ttf"), "Inter", 400, false);
    ASSERT_TRUE(shadow);
    registry->user.push_back(*shadow);
    std::vector<std::string> inter = {"Inter"};
    // The result is compared by address because both candidates describe identically, and the
    // address is taken after push_back, so a reallocation cannot make it stale. At 700 the
    // built-in Inter 700 is nearer and wins.
    EXPECT_EQ(registry->select(inter, 400, false), &registry->user[1]);
    EXPECT_EQ(describe(registry->select(inter, 700, false)), "Inter 700 upright");
}

// With an unknown name or no names, the last resort is scored over the caller faces only, with the
// same nearest-weight and earlier-face tie rules. For example, 550 upright is 150 from both font0
// and font1 and takes font0. In the italic 700 case, font2's weight gap of 300 beats font1's style
// mismatch, which counts as 1000.
TEST(TextRegistry, LastResortScoresCallerFaces) {
    auto registry = FontRegistry::create();
    const struct {
        const char* family;
        std::uint16_t weight;
        bool italic;
    } faces[] = {{"font0", 400, false}, {"font1", 700, false}, {"font2", 400, true},
                 {"font3", 700, false}};
    for (const auto& f : faces) {
        auto face = FontFace::from_bytes(fixture("cmap4_12.ttf"), f.family, f.weight, f.italic);
        ASSERT_TRUE(face);
        registry->user.push_back(*face);
    }
    struct Case {
        std::uint16_t weight;
        bool italic;
        const char* expected;
    };
    const Case cases[] = {
        {400, false, "font0 400 upright"},
        {700, false, "font1 700 upright"},  // font3 ties and comes later
        {400, true, "font2 400 italic"},
        {700, true, "font2 400 italic"},  // 300 beats 1000
        {550, false, "font0 400 upright"},
        {900, false, "font1 700 upright"},
    };
    const std::vector<std::string> unknown = {"Nope"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(describe(registry->select(unknown, c.weight, c.italic)), c.expected);
        // Without a family list too; built-in faces are never the last resort.
        EXPECT_EQ(describe(registry->select({}, c.weight, c.italic)), c.expected);
    }
}

// For each character, faces of the requested names are tried in order, but only those that map it.
// If none does, the best caller face mapping it is used, then the best built-in one. A character
// that no face maps yields null.
TEST(TextRegistry, ResolveGlyphTable) {
    auto registry = with_caller_face();
    struct Case {
        std::vector<std::string> families;
        std::uint16_t weight;
        bool italic;
        char32_t c;
        const char* expected;
    };
    const Case cases[] = {
        {{"serif"}, 700, false, U'a', "Liberation Serif 700 upright"},
        {{"monospace"}, 700, true, U'a', "Fira Code 700 upright"},
        // Only the caller face maps U+1F600, whatever family was asked for.
        {{"Inter"}, 400, false, U'\U0001F600', "font0 400 upright"},
        // No face of the named family maps it: the next name decides.
        {{"font0", "Roboto"}, 700, false, U'\u0416', "Roboto 700 upright"},
        // No requested name maps it: the best caller face mapping it, then the
        // best built-in one.
        {{"font0"}, 700, true, U'\u0416', "Inter 700 italic"},
        {{"Nope"}, 400, true, U'\u05D0', "Liberation Serif 400 italic"},
        {{"Nope"}, 400, false, U'A', "font0 400 upright"},
        {{"Inter"}, 400, false, U'\U0010FFFD', "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(describe(registry->resolve_glyph(c.families, c.weight, c.italic, c.c)),
                  c.expected);
    }
}

// A default-constructed registry holds no faces, so both lookups return null instead of a
// fallback.
TEST(TextRegistry, EmptyRegistrySelectsNothing) {
    FontRegistry empty;
    std::vector<std::string> families = {"serif"};
    EXPECT_EQ(empty.select(families, 400, false), nullptr);
    EXPECT_EQ(empty.resolve_glyph(families, 400, false, U'a'), nullptr);
}

}  // namespace
