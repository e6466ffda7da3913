#include "properties.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "../style/computed.hpp"
#include "block/block.hpp"
#include "boxgen.hpp"
#include "flex/flex.hpp"
#include "grid.hpp"
#include "table.hpp"
#include "value/box_style.hpp"
#include "value/value.hpp"

namespace vellum::layout::properties {

namespace {

using value::iequals_ascii;

// Values are tested at the root font size: the font size never decides
// whether a value reads.
constexpr float FONT_SIZE = value::ROOT_FONT_SIZE;

bool one_of(std::string_view v, std::initializer_list<std::string_view> keywords) {
    return std::find(keywords.begin(), keywords.end(), v) != keywords.end();
}

bool length_pct(std::string_view v) { return value::parse_length_pct(v, FONT_SIZE).has_value(); }
bool color(std::string_view v) { return value::parse_color(v).has_value(); }
bool border_width(std::string_view v) {
    return value::border_width_token(v, FONT_SIZE).has_value();
}
bool border_tokens(std::string_view v) {
    value::BorderSide side;
    return value::read_border_tokens(v, FONT_SIZE, side);
}
bool gap(std::string_view v) { return v == "normal" || value::parse_px(v, FONT_SIZE).has_value(); }
bool mask(std::string_view v) { return v == "none" || boxgen::mask_url(v).has_value(); }
bool overflow(std::string_view v) {
    return one_of(v, {"visible", "hidden", "clip", "scroll", "auto"});
}
bool max_size(std::string_view v) { return v == "none" || length_pct(v); }
bool tracks(std::string_view v) { return v == "none" || !flex::grid_tracks(v).empty(); }
bool template_tracks(std::string_view v) {
    return !flex::template_tracks(v, false).empty() || !flex::template_tracks(v, true).empty();
}
bool grid_line(std::string_view v) { return v == "auto" || flex::grid_line(v).has_value(); }
bool background_image(std::string_view v) {
    return v == "none" || boxgen::url_token(v).has_value() || value::parse_gradient(v).has_value();
}
bool flex_shorthand(std::string_view v) {
    if (one_of(v, {"none", "auto", "initial"})) return true;
    const std::vector<std::string_view> tokens = value::split_ws(v);
    return std::any_of(tokens.begin(), tokens.end(), [](std::string_view t) {
        return t == "auto" || value::parse_number(t) || flex::parse_basis(t, FONT_SIZE);
    });
}
// A name to look up among the container's named areas (no line numbers).
bool grid_area(std::string_view v) {
    return value::split_ws(v).size() == 1 && v.find('/') == std::string_view::npos &&
           !value::parse_number(v);
}
bool number(std::string_view v) { return value::parse_number(v).has_value(); }

struct ReadProperty {
    std::string_view name;
    // Whether layout reads this trimmed value (at least in part).
    bool (*reads)(std::string_view value);
};

// Every property layout reads (a property read for some values only
// included), in byte order. Keep beside the readers: a new reader adds its
// property here, with a test built from the reader's own parser.
constexpr std::array READ = std::to_array<ReadProperty>({
    {"-webkit-mask", mask},
    {"-webkit-mask-image", mask},
    {"align-items", [](std::string_view v) { return flex::alignment_keyword(v).has_value(); }},
    {"align-self",
     [](std::string_view v) { return v == "auto" || flex::alignment_keyword(v).has_value(); }},
    {"aspect-ratio",
     [](std::string_view v) { return iequals_ascii(v, "auto") || value::aspect_ratio_of(v); }},
    {"background",
     [](std::string_view v) {
         return v == "none" || value::background_shorthand_color(v) ||
                boxgen::shorthand_url(v) || value::parse_gradient(v);
     }},
    {"background-color", color},
    {"background-image", background_image},
    {"border", border_tokens},
    {"border-bottom", border_tokens},
    {"border-bottom-color", color},
    {"border-bottom-width", border_width},
    {"border-collapse", [](std::string_view v) { return one_of(v, {"collapse", "separate"}); }},
    {"border-color", color},
    {"border-left", border_tokens},
    {"border-left-color", color},
    {"border-left-width", border_width},
    {"border-radius",
     [](std::string_view v) { return value::border_radius_value(v, FONT_SIZE).has_value(); }},
    {"border-right", border_tokens},
    {"border-right-color", color},
    {"border-right-width", border_width},
    {"border-spacing",
     [](std::string_view v) { return table::border_spacing_value(v).has_value(); }},
    {"border-top", border_tokens},
    {"border-top-color", color},
    {"border-top-width", border_width},
    {"border-width", border_width},
    {"bottom", length_pct},
    {"box-shadow",
     [](std::string_view v) {
         return iequals_ascii(v, "none") || value::parse_shadow(v, FONT_SIZE, nullptr);
     }},
    {"box-sizing", [](std::string_view v) { return value::box_sizing_keyword(v).has_value(); }},
    {"break-after", [](std::string_view v) { return value::break_keyword(v).has_value(); }},
    {"break-before", [](std::string_view v) { return value::break_keyword(v).has_value(); }},
    {"break-inside", [](std::string_view v) { return one_of(v, {"auto", "avoid"}); }},
    {"clear", [](std::string_view v) { return one_of(v, {"none", "left", "right", "both"}); }},
    {"clip", [](std::string_view v) { return v == "auto" || v.starts_with("rect("); }},
    {"clip-path", [](std::string_view v) { return v == "none" || boxgen::clip_path_hides(v); }},
    {"color", color},
    {"column-gap", gap},
    {"display", [](std::string_view v) { return value::display_keyword(v).has_value(); }},
    {"flex", flex_shorthand},
    {"flex-basis",
     [](std::string_view v) { return v == "auto" || flex::parse_basis(v, FONT_SIZE).has_value(); }},
    {"flex-direction",
     [](std::string_view v) { return flex::flex_direction_keyword(v).has_value(); }},
    {"flex-grow", number},
    {"flex-shrink", number},
    {"flex-wrap", [](std::string_view v) { return flex::flex_wrap_keyword(v).has_value(); }},
    {"float", [](std::string_view v) { return value::float_keyword(v).has_value(); }},
    {"font-family", [](std::string_view v) { return !value::font_families(v).empty(); }},
    {"font-size",
     [](std::string_view v) {
         return style::cascade::font_size_value(v, value::ROOT_FONT_SIZE).has_value();
     }},
    {"font-style", [](std::string_view v) { return value::font_style_keyword(v).has_value(); }},
    {"font-weight", [](std::string_view v) { return value::font_weight_value(v).has_value(); }},
    {"gap", gap},
    {"grid", template_tracks},
    {"grid-area", [](std::string_view v) { return v == "auto" || grid_area(v); }},
    {"grid-column", grid_line},
    {"grid-row", grid_line},
    {"grid-template", template_tracks},
    {"grid-template-areas",
     [](std::string_view v) { return v == "none" || !grid::areas(v).empty(); }},
    {"grid-template-columns", tracks},
    {"grid-template-rows", tracks},
    {"height", length_pct},
    {"justify-content",
     [](std::string_view v) { return flex::justify_content_keyword(v).has_value(); }},
    {"justify-items",
     [](std::string_view v) { return grid::grid_alignment_keyword(v).has_value(); }},
    {"justify-self",
     [](std::string_view v) { return v == "auto" || grid::grid_alignment_keyword(v).has_value(); }},
    {"left", length_pct},
    {"letter-spacing",
     [](std::string_view v) { return v == "normal" || value::parse_px(v, FONT_SIZE).has_value(); }},
    {"line-height",
     [](std::string_view v) {
         return iequals_ascii(v, "normal") || value::line_height_of(v, FONT_SIZE).has_value();
     }},
    {"margin", value::edges_shorthand_read},
    {"margin-block-end", length_pct},
    {"margin-block-start", length_pct},
    {"margin-bottom", length_pct},
    {"margin-inline-end", length_pct},
    {"margin-inline-start", length_pct},
    {"margin-left", length_pct},
    {"margin-right", length_pct},
    {"margin-top", length_pct},
    {"mask", mask},
    {"mask-image", mask},
    {"max-height", max_size},
    {"max-width", max_size},
    {"min-height", length_pct},
    {"min-width", length_pct},
    {"opacity", number},
    {"orphans", [](std::string_view v) { return value::small_count(v).has_value(); }},
    {"overflow", overflow},
    {"overflow-x", overflow},
    {"overflow-y", overflow},
    {"padding", value::edges_shorthand_read},
    {"padding-block-end", length_pct},
    {"padding-block-start", length_pct},
    {"padding-bottom", length_pct},
    {"padding-inline-end", length_pct},
    {"padding-inline-start", length_pct},
    {"padding-left", length_pct},
    {"padding-right", length_pct},
    {"padding-top", length_pct},
    {"position", [](std::string_view v) { return value::position_keyword(v).has_value(); }},
    {"right", length_pct},
    {"row-gap", gap},
    {"table-layout", [](std::string_view v) { return one_of(v, {"auto", "fixed"}); }},
    {"text-align", [](std::string_view v) { return value::text_align_keyword(v).has_value(); }},
    {"top", length_pct},
    {"transform",
     [](std::string_view v) {
         return iequals_ascii(v, "none") || value::parse_transform(v, FONT_SIZE).has_value();
     }},
    {"transform-origin",
     [](std::string_view v) {
         const value::TransformOrigin o = value::transform_origin_value(v, FONT_SIZE);
         return o.x.has_value() || o.y.has_value();
     }},
    {"vertical-align",
     [](std::string_view v) { return value::vertical_align_keyword(v).has_value(); }},
    {"visibility", [](std::string_view v) { return one_of(v, {"visible", "hidden", "collapse"}); }},
    {"white-space", [](std::string_view v) { return block::space_keyword(v).has_value(); }},
    {"widows", [](std::string_view v) { return value::small_count(v).has_value(); }},
    {"width", length_pct},
    {"z-index", [](std::string_view v) { return v == "auto" || value::parse_i32(v).has_value(); }},
});

constexpr bool by_name(const ReadProperty& a, const ReadProperty& b) { return a.name < b.name; }
static_assert(std::ranges::is_sorted(READ, by_name), "keep READ in byte order");

// Declarations of properties layout does not read that ask for what is drawn
// anyway (no text decoration, no list marker, solid borders): they are
// applied in effect.
struct DrawnAnyway {
    std::string_view name;
    std::string_view value;
};
constexpr DrawnAnyway DRAWN_ANYWAY[] = {
    {"border-bottom-style", "solid"}, {"border-left-style", "solid"},
    {"border-right-style", "solid"},  {"border-style", "solid"},
    {"border-top-style", "solid"},    {"font-variant", "normal"},
    {"list-style", "none"},           {"list-style-type", "none"},
    {"outline", "none"},              {"text-decoration", "none"},
    {"text-decoration-line", "none"}, {"text-indent", "0"},
    {"text-transform", "none"},       {"word-spacing", "normal"},
};

const ReadProperty* find(std::string_view property) {
    const auto it = std::lower_bound(
        READ.begin(), READ.end(), property,
        [](const ReadProperty& p, std::string_view name) { return p.name < name; });
    return it != READ.end() && it->name == property ? &*it : nullptr;
}

}  // namespace

// CSS Cascade 5 §7.3: keywords every property takes.
bool css_wide(std::string_view value) {
    const std::string_view v = value::trim(value);
    for (std::string_view k : {"inherit", "initial", "unset", "revert", "revert-layer"}) {
        if (iequals_ascii(v, k)) return true;
    }
    return false;
}

Verdict judge(std::string_view property, std::string_view value) {
    if (property.starts_with("--")) return Verdict::Applied;
    const std::string_view v = value::trim(value);
    if (css_wide(v)) return Verdict::Applied;
    if (const ReadProperty* p = find(property)) {
        return p->reads(v) ? Verdict::Applied : Verdict::NotUnderstood;
    }
    for (const DrawnAnyway& d : DRAWN_ANYWAY) {
        if (d.name == property && iequals_ascii(v, d.value)) return Verdict::Applied;
    }
    return Verdict::NotRead;
}

bool is_read(std::string_view property) { return find(property) != nullptr; }

std::span<const std::string_view> read_properties() {
    static const std::array<std::string_view, READ.size()> names = [] {
        std::array<std::string_view, READ.size()> out;
        for (std::size_t i = 0; i < READ.size(); ++i) out[i] = READ[i].name;
        return out;
    }();
    return names;
}

}  // namespace vellum::layout::properties
