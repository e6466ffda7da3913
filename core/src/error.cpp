/*
 * Maps error and lint codes to their stable names, and cuts long quoted text for messages.
 */
#include "error.hpp"

#include <array>

namespace vellum::error {

std::string_view code_name(ErrorCode code) {
    static constexpr std::array<std::string_view, 6> NAMES{
        "TemplateSyntax", "UnknownFilter", "UndefinedValue", "IncludeDepthExceeded",
        "UnknownElement", "Render"};
    // The table must follow the enum's order. at() throws std::out_of_range for a value past the
    // table.
    return NAMES.at(static_cast<std::size_t>(code));
}

std::string_view lint_name(LintCode code) {
    static constexpr std::array<std::string_view, 7> NAMES{
        "UnsupportedCss", "NonScalarInterpolation", "RawOutput",      "RegionOverflow",
        "NotdefGlyph",    "FootnoteConvergence",    "UnsupportedHtml"};
    return NAMES.at(static_cast<std::size_t>(code));
}

std::string shown(std::string_view text) {
    if (text.size() <= MAX_SHOWN) return std::string(text);
    std::size_t cut = MAX_SHOWN;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "\u2026";
}

}  // namespace vellum::error
