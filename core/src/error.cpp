#include "error.hpp"

#include <array>

namespace vellum::error {

std::string_view code_name(ErrorCode code) {
    static constexpr std::array<std::string_view, 6> NAMES{
        "TemplateSyntax", "UnknownFilter", "UndefinedValue", "IncludeDepthExceeded",
        "UnknownElement", "Render"};
    return NAMES.at(static_cast<std::size_t>(code));
}

std::string_view lint_name(LintCode code) {
    static constexpr std::array<std::string_view, 6> NAMES{
        "UnsupportedCss", "NonScalarInterpolation", "RawOutput",
        "RegionOverflow", "NotdefGlyph",            "FootnoteConvergence"};
    return NAMES.at(static_cast<std::size_t>(code));
}

}  // namespace vellum::error
