/*
 * Builds the table of font faces bundled into the binary and hands it out as a read-only span.
 * Each face pairs its file bytes with a family name, a weight (400 or 700) and an italic flag. The
 * bytes come from arrays defined in other translation units, each with a separate size constant.
 * builtin_faces builds one function-local static array on its first call, and every later call
 * returns a span over that same storage. Entries are grouped by family in regular, bold, italic,
 * bold-italic order. Fira Code has only regular and bold, which gives 22 faces.
 */
#include "builtin.hpp"

#include <array>
#include <cstddef>

// Defined in the sources generated from third_party/fonts/ at build time.
namespace vellum::text::builtin::data {
// Each array is declared with no bound, so its byte count cannot be taken from the declaration;
// the matching _SIZE constant supplies it.
extern const char FONT_Inter_Regular[];
extern const std::size_t FONT_Inter_Regular_SIZE;
extern const char FONT_Inter_Bold[];
extern const std::size_t FONT_Inter_Bold_SIZE;
extern const char FONT_Inter_Italic[];
extern const std::size_t FONT_Inter_Italic_SIZE;
extern const char FONT_Inter_BoldItalic[];
extern const std::size_t FONT_Inter_BoldItalic_SIZE;
extern const char FONT_Roboto_Regular[];
extern const std::size_t FONT_Roboto_Regular_SIZE;
extern const char FONT_Roboto_Bold[];
extern const std::size_t FONT_Roboto_Bold_SIZE;
extern const char FONT_Roboto_Italic[];
extern const std::size_t FONT_Roboto_Italic_SIZE;
extern const char FONT_Roboto_BoldItalic[];
extern const std::size_t FONT_Roboto_BoldItalic_SIZE;
extern const char FONT_LiberationSerif_Regular[];
extern const std::size_t FONT_LiberationSerif_Regular_SIZE;
extern const char FONT_LiberationSerif_Bold[];
extern const std::size_t FONT_LiberationSerif_Bold_SIZE;
extern const char FONT_LiberationSerif_Italic[];
extern const std::size_t FONT_LiberationSerif_Italic_SIZE;
extern const char FONT_LiberationSerif_BoldItalic[];
extern const std::size_t FONT_LiberationSerif_BoldItalic_SIZE;
extern const char FONT_PTSerif_Regular[];
extern const std::size_t FONT_PTSerif_Regular_SIZE;
extern const char FONT_PTSerif_Bold[];
extern const std::size_t FONT_PTSerif_Bold_SIZE;
extern const char FONT_PTSerif_Italic[];
extern const std::size_t FONT_PTSerif_Italic_SIZE;
extern const char FONT_PTSerif_BoldItalic[];
extern const std::size_t FONT_PTSerif_BoldItalic_SIZE;
extern const char FONT_FiraCode_Regular[];
extern const std::size_t FONT_FiraCode_Regular_SIZE;
extern const char FONT_FiraCode_Bold[];
extern const std::size_t FONT_FiraCode_Bold_SIZE;
extern const char FONT_IBMPlexMono_Regular[];
extern const std::size_t FONT_IBMPlexMono_Regular_SIZE;
extern const char FONT_IBMPlexMono_Bold[];
extern const std::size_t FONT_IBMPlexMono_Bold_SIZE;
extern const char FONT_IBMPlexMono_Italic[];
extern const std::size_t FONT_IBMPlexMono_Italic_SIZE;
extern const char FONT_IBMPlexMono_BoldItalic[];
extern const std::size_t FONT_IBMPlexMono_BoldItalic_SIZE;
}  // namespace vellum::text::builtin::data

namespace vellum::text::builtin {

namespace {

// Views the char array as unsigned bytes for the font reader without copying. The span points into
// static data, so it stays valid for the whole program.
std::span<const std::uint8_t> bytes(const char* data, std::size_t size) {
    return {reinterpret_cast<const std::uint8_t*>(data), size};
}

}  // namespace

std::span<const BuiltinFace> builtin_faces() {
    using namespace data;
    // The element count must match the initializer list. One entry too many fails to compile. One
    // too few leaves a trailing face with empty data, an empty family, weight 400 and no italic
    // flag. Because the table is function-local, it is built on the first call rather than at load
    // time.
    static const std::array<BuiltinFace, 22> TABLE = {{
        {bytes(FONT_Inter_Regular, FONT_Inter_Regular_SIZE), "Inter", 400, false},
        {bytes(FONT_Inter_Bold, FONT_Inter_Bold_SIZE), "Inter", 700, false},
        {bytes(FONT_Inter_Italic, FONT_Inter_Italic_SIZE), "Inter", 400, true},
        {bytes(FONT_Inter_BoldItalic, FONT_Inter_BoldItalic_SIZE), "Inter", 700, true},
        {bytes(FONT_Roboto_Regular, FONT_Roboto_Regular_SIZE), "Roboto", 400, false},
        {bytes(FONT_Roboto_Bold, FONT_Roboto_Bold_SIZE), "Roboto", 700, false},
        {bytes(FONT_Roboto_Italic, FONT_Roboto_Italic_SIZE), "Roboto", 400, true},
        {bytes(FONT_Roboto_BoldItalic, FONT_Roboto_BoldItalic_SIZE), "Roboto", 700, true},
        {bytes(FONT_LiberationSerif_Regular, FONT_LiberationSerif_Regular_SIZE), "Liberation Serif", 400, false},
        {bytes(FONT_LiberationSerif_Bold, FONT_LiberationSerif_Bold_SIZE), "Liberation Serif", 700, false},
        {bytes(FONT_LiberationSerif_Italic, FONT_LiberationSerif_Italic_SIZE), "Liberation Serif", 400, true},
        {bytes(FONT_LiberationSerif_BoldItalic, FONT_LiberationSerif_BoldItalic_SIZE), "Liberation Serif", 700, true},
        {bytes(FONT_PTSerif_Regular, FONT_PTSerif_Regular_SIZE), "PT Serif", 400, false},
        {bytes(FONT_PTSerif_Bold, FONT_PTSerif_Bold_SIZE), "PT Serif", 700, false},
        {bytes(FONT_PTSerif_Italic, FONT_PTSerif_Italic_SIZE), "PT Serif", 400, true},
        {bytes(FONT_PTSerif_BoldItalic, FONT_PTSerif_BoldItalic_SIZE), "PT Serif", 700, true},
        {bytes(FONT_FiraCode_Regular, FONT_FiraCode_Regular_SIZE), "Fira Code", 400, false},
        {bytes(FONT_FiraCode_Bold, FONT_FiraCode_Bold_SIZE), "Fira Code", 700, false},
        {bytes(FONT_IBMPlexMono_Regular, FONT_IBMPlexMono_Regular_SIZE), "IBM Plex Mono", 400, false},
        {bytes(FONT_IBMPlexMono_Bold, FONT_IBMPlexMono_Bold_SIZE), "IBM Plex Mono", 700, false},
        {bytes(FONT_IBMPlexMono_Italic, FONT_IBMPlexMono_Italic_SIZE), "IBM Plex Mono", 400, true},
        {bytes(FONT_IBMPlexMono_BoldItalic, FONT_IBMPlexMono_BoldItalic_SIZE), "IBM Plex Mono", 700, true},
    }};
    // The std::array converts to a span over static storage, so callers may keep the span
    // indefinitely.
    return TABLE;
}

}  // namespace vellum::text::builtin
