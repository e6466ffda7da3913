/*
 * Classifies CSS declarations by how layout treats them: read and understood, read with a value no
 * layout parser accepts, left aside (read but not applied) at some place, or not read at all. READ
 * holds every read property, sorted so that find can binary-search it. Each entry carries a test
 * built from the parser that reads the property. LEFT_ASIDE holds values without effect, either
 * anywhere (judge reports these) or at one Place (report_left_aside reports these where layout
 * meets the declaration). Compile-time checks keep READ sorted and keep every left-aside property
 * inside READ. Messages are built by not_applied and declaration_text.
 */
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
using value::trim;

// Values are tested at the root font size: the font size never decides
// whether a value reads.
constexpr float FONT_SIZE = value::ROOT_FONT_SIZE;

// Exact, case-sensitive match; callers pass values that are already trimmed.
bool one_of(std::string_view v, std::initializer_list<std::string_view> keywords) {
    return std::find(keywords.begin(), keywords.end(), v) != keywords.end();
}

// These tests only ask whether a parser accepts the value; the parsed result is discarded.
bool length_pct(std::string_view v) { return value::parse_length_pct(v, FONT_SIZE).has_value(); }
bool color(std::string_view v) { return value::parse_color(v).has_value(); }
bool border_width(std::string_view v) {
    return value::border_width_token(v, FONT_SIZE).has_value();
}
bool border_tokens(std::string_view v) {
    value::BorderSide side;
    return value::read_border_tokens(v, FONT_SIZE, side);
}
// Accepts normal or any length that parse_px takes, parsed at the root font size.
bool gap(std::string_view v) { return v == "normal" || value::parse_px(v, FONT_SIZE).has_value(); }
bool mask(std::string_view v) { return v == "none" || boxgen::mask_url(v).has_value(); }
bool overflow(std::string_view v) {
    return one_of(v, {"visible", "hidden", "clip", "scroll", "auto"});
}
bool max_size(std::string_view v) { return v == "none" || length_pct(v); }
// An empty track list counts as unread, so a value none of whose tracks parse is not understood.
bool tracks(std::string_view v) { return v == "none" || !flex::grid_tracks(v).empty(); }
bool template_tracks(std::string_view v) {
    // The value is read if template_tracks yields tracks under either of its two flag values.
    return !flex::template_tracks(v, false).empty() || !flex::template_tracks(v, true).empty();
}
bool grid_line(std::string_view v) { return v == "auto" || flex::grid_line(v).has_value(); }
bool background_image(std::string_view v) {
    return v == "none" || boxgen::url_token(v).has_value() || value::parse_gradient(v).has_value();
}
bool flex_shorthand(std::string_view v) {
    // Each keyword is read on its own. Otherwise one readable token (auto, a number or a basis) is
    // enough, so a value read only in part still counts as read.
    if (one_of(v, {"none", "auto", "initial"})) return true;
    const std::vector<std::string_view> tokens = value::split_ws(v);
    return std::any_of(tokens.begin(), tokens.end(), [](std::string_view t) {
        return t == "auto" || value::parse_number(t) || flex::parse_basis(t, FONT_SIZE);
    });
}
// A name to look up among the container's named areas (no line numbers).
bool grid_area(std::string_view v) {
    // One token, with no slash and not a number, counts as an area name, such as header. Values
    // like 1 / 3 or 2 are rejected, and the READ row adds auto.
    return value::split_ws(v).size() == 1 && v.find('/') == std::string_view::npos &&
           !value::parse_number(v);
}
bool number(std::string_view v) { return value::parse_number(v).has_value(); }

// A row of READ: a property name and a test of whether layout reads a value of it.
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
         // The shorthand is read when it yields a colour, a url or a gradient. A value with none
         // of these is not understood.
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
         // Read when at least one axis parses. An origin with neither axis is not understood.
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
// Checked at compile time because find binary-searches READ; an entry out of byte order would make
// lookups miss it.
static_assert(std::ranges::is_sorted(READ, by_name), "keep READ in byte order");

// ---------------------------------------------------------------------------
// What layout and the painter leave aside of what they read

// Tests of trimmed values.

// A length or percentage that is not zero among the value's tokens (auto
// and zero lengths change nothing).
bool nonzero_length(std::string_view v) {
    // Works token by token: 0 0 0 0 gives false and 0 0 4px 0 gives true. Unparsed and auto tokens
    // are skipped, and a length that is neither px nor percent counts as nonzero.
    for (std::string_view token : value::css_value_tokens(v)) {
        const std::optional<value::LengthPct> l = value::parse_length_pct(token, FONT_SIZE);
        if (!l || l->is_auto()) continue;
        if (const auto* px = std::get_if<value::LengthPct::Px>(&l->v)) {
            if (px->v != 0) return true;
        } else if (const auto* pct = std::get_if<value::LengthPct::Percent>(&l->v)) {
            if (pct->v != 0) return true;
        } else {
            return true;
        }
    }
    return false;
}
// Calc values are reported alongside percentages.
bool percentage(std::string_view v) {
    const std::optional<value::LengthPct> l = value::parse_length_pct(v, FONT_SIZE);
    return l && (std::holds_alternative<value::LengthPct::Percent>(l->v) ||
                 std::holds_alternative<value::LengthPct::Calc>(l->v));
}
bool length_not_auto(std::string_view v) {
    const std::optional<value::LengthPct> l = value::parse_length_pct(v, FONT_SIZE);
    return l && !l->is_auto();
}
// True if any token is auto, case-insensitively, so margin: 0 auto is true.
bool auto_margin(std::string_view v) {
    const std::vector<std::string_view> tokens = value::split_ws(v);
    return std::any_of(tokens.begin(), tokens.end(),
                       [](std::string_view t) { return iequals_ascii(t, "auto"); });
}
// A border shorthand that draws a side: a width above zero, in a colour that
// shows.
bool border_drawn(std::string_view v) {
    value::BorderSide side;
    // A border with no colour counts as drawn; one whose colour has alpha 0 does not. So 1px solid
    // gives true, while 0 solid red gives false.
    return value::read_border_tokens(v, FONT_SIZE, side) && side.width > 0 &&
           (!side.color || side.color->a > 0);
}
bool border_width_set(std::string_view v) {
    for (std::string_view token : value::split_ws(v)) {
        // Any token that parses to a width above zero is enough: border-width: 0 0 1px gives true.
        // Tokens that fail to parse count as 0.
        if (value::border_width_token(token, FONT_SIZE).value_or(0) > 0) return true;
    }
    return false;
}
// A drawn border side in a style other than solid, none and hidden: the
// painter draws every side solid (CSS Backgrounds 3 §4.2).
bool border_not_solid(std::string_view v) {
    const std::vector<std::string_view> tokens = value::split_ws(v);
    const bool styled = std::any_of(tokens.begin(), tokens.end(), [](std::string_view t) {
        for (std::string_view style :
             {"dashed", "dotted", "double", "groove", "ridge", "inset", "outset"}) {
            if (iequals_ascii(t, style)) return true;
        }
        return false;
    });
    // Both tests are needed, since border: 0 dashed red draws nothing and so leaves nothing aside.
    return styled && border_drawn(v);
}
bool background_shows(std::string_view v) {
    // Any shorthand colour that is not fully transparent shows.
    const std::optional<value::Rgba> c = value::background_shorthand_color(v);
    return c && c->a > 0;
}
// The page is white: a white background of html or body shows as asked.
bool root_background_shows(std::string_view v) {
    const std::optional<value::Rgba> c = value::background_shorthand_color(v);
    // Only opaque pure white is exempt. A half-transparent white or a near-white colour is still
    // reported.
    return c && c->a > 0 && !(c->r == 255 && c->g == 255 && c->b == 255 && c->a == 255);
}
// An image or gradient among a background's layers: nothing resolves images
// from Python, and the painter draws no gradient.
bool holds_image(std::string_view v) {
    for (std::string_view token : value::css_value_tokens(v)) {
        // Tokens are trimmed and lower-cased, so URL( matches. Any token that contains gradient(
        // anywhere also counts, such as repeating-radial-gradient(.
        const std::string t = value::ascii_lower(trim(token));
        for (std::string_view image : {"url(", "image(", "image-set(", "-webkit-image-set(",
                                       "cross-fade(", "element("}) {
            if (t.starts_with(image)) return true;
        }
        if (t.find("gradient(") != std::string::npos) return true;
    }
    return false;
}
// Any value other than none, compared case-insensitively, is reported.
bool not_none(std::string_view v) { return !iequals_ascii(v, "none"); }
bool rounded(std::string_view v) {
    // Slashes between horizontal and vertical radii become spaces, so 4px/2px is tested as 4px
    // 2px.
    std::string spaced(v);
    std::replace(spaced.begin(), spaced.end(), '/', ' ');
    return nonzero_length(spaced);
}
bool translucent(std::string_view v) {
    // Strictly between 0 and 1: opacity 0 and 1 are not reported, while 0.5 is.
    const std::optional<float> n = value::parse_number(v);
    return n && *n > 0 && *n < 1;
}
// Any integer z-index is reported. auto fails parse_i32 and is not.
bool stacked(std::string_view v) { return value::parse_i32(v).has_value(); }
// visible is the only read overflow value not reported.
bool clipped(std::string_view v) { return one_of(v, {"hidden", "clip", "scroll", "auto"}); }
bool justified(std::string_view v) { return v == "justify"; }
// Only the avoid keywords are reported; other break values are not.
bool avoids(std::string_view v) { return one_of(v, {"avoid", "avoid-page", "avoid-column"}); }
bool floated(std::string_view v) {
    const std::optional<value::FloatSide> f = value::float_keyword(v);
    return f && *f != value::FloatSide::None;
}
bool positioned(std::string_view v) {
    const std::optional<value::Position> p = value::position_keyword(v);
    return p && *p != value::Position::Static;
}
// A gap that fails to parse counts as 0 and is not reported.
bool gap_set(std::string_view v) { return value::parse_px(v, FONT_SIZE).value_or(0) != 0; }

// One bit per Place in a 16-bit mask. Bit 15 is taken by ANYWHERE, so Place must stay below 15
// values.
constexpr std::uint16_t bit(Place p) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(p));
}
// Whatever the place: values the painter never draws as asked.
constexpr std::uint16_t ANYWHERE = 1u << 15;
constexpr std::uint16_t INLINE = bit(Place::InlineElement);
constexpr std::uint16_t ROOT = bit(Place::Root);

// Why a declaration has no effect at a place.
constexpr std::string_view PLACE_REASONS[] = {
    "on an inline element",                                        // InlineElement
    "a block keeps its content height",                            // FlowBlock
    "a table keeps its rows at their content height",              // Table
    "table cells take no percentage width",                        // TableCell
    "column widths are not read",                                  // TableColumn
    "flex containers read gap only",                               // FlexContainer
    "grid items take auto margins as 0",                           // GridItem
    "on the html or body element",                                 // Root
    "a line is never shorter than its font's ascent plus descent",  // Line
};
// The array's length must equal Line's value plus one, so a Place added after Line fails the build
// until its reason is added.
static_assert(std::size(PLACE_REASONS) == static_cast<std::size_t>(Place::Line) + 1);

// A row of LEFT_ASIDE: a property, the places it is left aside at, an optional value test and a
// reason.
struct LeftAside {
    std::string_view property;
    // Either ANYWHERE or an OR of bit(Place) values.
    std::uint16_t places;
    // Whether the trimmed value is one left aside there; null where layout
    // decides when it meets the declaration (report_left_aside by property).
    bool (*applies)(std::string_view value);
    std::string_view reason;  // ANYWHERE; elsewhere the place's
};

// What layout and the painter leave aside of what they read. Keep beside
// READ (every property here is read: checked below) and the painter: a
// value the painter learns to draw, or a place layout learns to honour,
// leaves this table.
constexpr std::array LEFT_ASIDE = std::to_array<LeftAside>({
    // The painter draws boxes square and flat, opaque, unclipped, in
    // document order, with solid borders and no images.
    {"border-radius", ANYWHERE, rounded, "corners are drawn square"},
    {"box-shadow", ANYWHERE, not_none, "not drawn"},
    {"transform", ANYWHERE, not_none, "not drawn"},
    {"opacity", ANYWHERE, translucent, "drawn opaque"},
    {"background", ANYWHERE, holds_image, "images and gradients are not drawn"},
    {"background-image", ANYWHERE, holds_image, "images and gradients are not drawn"},
    {"mask", ANYWHERE, not_none, "not drawn"},
    {"mask-image", ANYWHERE, not_none, "not drawn"},
    {"-webkit-mask", ANYWHERE, not_none, "not drawn"},
    {"-webkit-mask-image", ANYWHERE, not_none, "not drawn"},
    {"z-index", ANYWHERE, stacked, "painted in document order"},
    {"overflow", ANYWHERE, clipped, "nothing is clipped"},
    {"overflow-x", ANYWHERE, clipped, "nothing is clipped"},
    {"overflow-y", ANYWHERE, clipped, "nothing is clipped"},
    {"border", ANYWHERE, border_not_solid, "drawn solid"},
    {"border-top", ANYWHERE, border_not_solid, "drawn solid"},
    {"border-right", ANYWHERE, border_not_solid, "drawn solid"},
    {"border-bottom", ANYWHERE, border_not_solid, "drawn solid"},
    {"border-left", ANYWHERE, border_not_solid, "drawn solid"},
    // Lines are set flush left; the page walker reads no "avoid".
    {"text-align", ANYWHERE, justified, "set flush left"},
    {"break-before", ANYWHERE, avoids, "no effect"},
    {"break-after", ANYWHERE, avoids, "no effect"},

    // An inline element's content joins its block's lines: the element
    // draws no box and is not floated or positioned. The html and body
    // elements make no box either.
    {"margin", INLINE | ROOT, nonzero_length, {}},
    {"margin-top", INLINE | ROOT, nonzero_length, {}},
    {"margin-right", INLINE | ROOT, nonzero_length, {}},
    {"margin-bottom", INLINE | ROOT, nonzero_length, {}},
    {"margin-left", INLINE | ROOT, nonzero_length, {}},
    {"margin-block-start", INLINE | ROOT, nonzero_length, {}},
    {"margin-block-end", INLINE | ROOT, nonzero_length, {}},
    {"margin-inline-start", INLINE | ROOT, nonzero_length, {}},
    {"margin-inline-end", INLINE | ROOT, nonzero_length, {}},
    {"padding", INLINE | ROOT, nonzero_length, {}},
    {"padding-top", INLINE | ROOT, nonzero_length, {}},
    {"padding-right", INLINE | ROOT, nonzero_length, {}},
    {"padding-bottom", INLINE | ROOT, nonzero_length, {}},
    {"padding-left", INLINE | ROOT, nonzero_length, {}},
    {"padding-block-start", INLINE | ROOT, nonzero_length, {}},
    {"padding-block-end", INLINE | ROOT, nonzero_length, {}},
    {"padding-inline-start", INLINE | ROOT, nonzero_length, {}},
    {"padding-inline-end", INLINE | ROOT, nonzero_length, {}},
    {"border", INLINE | ROOT, border_drawn, {}},
    {"border-top", INLINE | ROOT, border_drawn, {}},
    {"border-right", INLINE | ROOT, border_drawn, {}},
    {"border-bottom", INLINE | ROOT, border_drawn, {}},
    {"border-left", INLINE | ROOT, border_drawn, {}},
    {"border-width", INLINE | ROOT, border_width_set, {}},
    {"border-top-width", INLINE | ROOT, border_width_set, {}},
    {"border-right-width", INLINE | ROOT, border_width_set, {}},
    {"border-bottom-width", INLINE | ROOT, border_width_set, {}},
    {"border-left-width", INLINE | ROOT, border_width_set, {}},
    {"background", INLINE, background_shows, {}},
    {"background-color", INLINE, background_shows, {}},
    {"background", ROOT, root_background_shows, {}},
    {"background-color", ROOT, root_background_shows, {}},
    {"float", INLINE, floated, {}},
    {"position", INLINE, positioned, {}},

    // Block layout gives a block in flow its content height; a table's rows
    // keep theirs whatever height the table is given, by its own height or
    // by a flex line that stretches it.
    {"height", bit(Place::FlowBlock), percentage, {}},
    {"height", bit(Place::Table), length_not_auto, {}},
    {"align-items", bit(Place::Table), nullptr, {}},
    {"align-self", bit(Place::Table), nullptr, {}},
    // Column widths come from cells, and only from their px widths.
    {"width", bit(Place::TableCell), percentage, {}},
    {"width", bit(Place::TableColumn), length_not_auto, {}},
    {"row-gap", bit(Place::FlexContainer), gap_set, {}},
    {"column-gap", bit(Place::FlexContainer), gap_set, {}},
    {"margin", bit(Place::GridItem), auto_margin, {}},
    {"margin-top", bit(Place::GridItem), auto_margin, {}},
    {"margin-right", bit(Place::GridItem), auto_margin, {}},
    {"margin-bottom", bit(Place::GridItem), auto_margin, {}},
    {"margin-left", bit(Place::GridItem), auto_margin, {}},
    {"margin-block-start", bit(Place::GridItem), auto_margin, {}},
    {"margin-block-end", bit(Place::GridItem), auto_margin, {}},
    {"margin-inline-start", bit(Place::GridItem), auto_margin, {}},
    {"margin-inline-end", bit(Place::GridItem), auto_margin, {}},
    // A line is at least as tall as its font's ascent plus descent.
    {"line-height", bit(Place::Line), nullptr, {}},
});

// Everything left aside is something layout reads: the two lists cannot
// drift apart.
constexpr bool every_left_aside_property_is_read() {
    // Runs only at compile time: a row naming a property absent from READ fails the build.
    for (const LeftAside& row : LEFT_ASIDE) {
        if (std::none_of(READ.begin(), READ.end(),
                         [&](const ReadProperty& p) { return p.name == row.property; })) {
            return false;
        }
    }
    return true;
}
static_assert(every_left_aside_property_is_read(), "LEFT_ASIDE names a property READ lacks");

std::string_view reason_of(const LeftAside& row, Place place) {
    // An ANYWHERE row carries its own reason. A place row has an empty reason and takes the entry
    // of PLACE_REASONS for the place asked about; for example, margin at Place::Root gives on the
    // html or body element.
    return (row.places & ANYWHERE) != 0 ? row.reason
                                        : PLACE_REASONS[static_cast<std::size_t>(place)];
}

// Declarations of properties layout does not read that ask for what is drawn
// anyway (no text decoration, no list marker, solid borders): they are
// applied in effect.
struct DrawnAnyway {
    std::string_view name;
    std::string_view value;
};
// Names match exactly and values case-insensitively: list-style: NONE is accepted, while
// list-style: disc is reported as not read.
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
    // Binary search over the sorted READ. The name must match exactly, so a name in another case
    // is not found.
    const auto it = std::lower_bound(
        READ.begin(), READ.end(), property,
        [](const ReadProperty& p, std::string_view name) { return p.name < name; });
    return it != READ.end() && it->name == property ? &*it : nullptr;
}

}  // namespace

// CSS Cascade 5 §7.3: keywords every property takes.
bool css_wide(std::string_view value) {
    // Trims its argument itself and compares without regard to case, so callers may pass raw
    // values.
    const std::string_view v = value::trim(value);
    for (std::string_view k : {"inherit", "initial", "unset", "revert", "revert-layer"}) {
        if (iequals_ascii(v, k)) return true;
    }
    return false;
}

Judgement judge(std::string_view property, std::string_view value) {
    // Custom properties such as --x are never judged.
    if (property.starts_with("--")) return {};
    const std::string_view v = value::trim(value);
    // A CSS-wide keyword passes for any property, read or not.
    if (css_wide(v)) return {};
    // Only ANYWHERE rows are tested here, since place rows need a Place that judge is not given;
    // each ANYWHERE row has a non-null test. Left-aside rows are checked before READ, so opacity:
    // 0.5 reports drawn opaque rather than passing as read.
    for (const LeftAside& row : LEFT_ASIDE) {
        if ((row.places & ANYWHERE) != 0 && row.property == property && row.applies(v)) {
            return {Verdict::LeftAside, row.reason};
        }
    }
    // A read property whose value its parser rejects, such as width: wide, is not understood.
    if (const ReadProperty* p = find(property)) {
        if (p->reads(v)) return {};
        return {Verdict::NotUnderstood, "value not understood"};
    }
    // An unread property with the value that is drawn anyway passes silently.
    for (const DrawnAnyway& d : DRAWN_ANYWAY) {
        if (d.name == property && iequals_ascii(v, d.value)) return {};
    }
    return {Verdict::NotRead, "property not supported"};
}

void report_left_aside(const style::cascade::ComputedStyle& style, Place place,
                       error::Diagnostics& out) {
    // Percentages of a positioned box's height do resolve.
    if (place == Place::FlowBlock && value::position_of(style) != value::Position::Static) return;
    // Rows for other places and rows with a null test are skipped; the property-and-value overload
    // reports the latter where layout meets them.
    for (const LeftAside& row : LEFT_ASIDE) {
        if ((row.places & bit(place)) == 0 || row.applies == nullptr) continue;
        const std::string* v = style.find(row.property);
        // A property the style does not declare is skipped.
        if (v == nullptr) continue;
        const std::string_view t = value::trim(*v);
        // CSS-wide values and values the row's test rejects are not reported; for example, margin:
        // 0 on an inline element fails nonzero_length.
        if (css_wide(t) || !row.applies(t)) continue;
        out.push_once(error::LintCode::UnsupportedCss,
                      not_applied(declaration_text(row.property, t), reason_of(row, place)));
    }
}

void report_left_aside(std::string_view property, std::string_view value, Place place,
                       error::Diagnostics& out) {
    // Takes the first row that matches both property and place and does not run its test: the
    // caller has already decided the value is left aside.
    const auto row = std::find_if(LEFT_ASIDE.begin(), LEFT_ASIDE.end(), [&](const LeftAside& r) {
        return r.property == property && (r.places & bit(place)) != 0;
    });
    // A property and place pair absent from LEFT_ASIDE is treated as an internal error and thrown,
    // not reported as a lint.
    if (row == LEFT_ASIDE.end()) throw error::InternalError("left aside: not in the table");
    out.push_once(error::LintCode::UnsupportedCss,
                  not_applied(declaration_text(property, value::trim(value)), reason_of(*row, place)));
}

std::string not_applied(std::string_view what, std::string_view why) {
    // Builds a message of the form CSS not applied: what (why).
    std::string message = "CSS not applied: ";
    message += what;
    message += " (";
    message += why;
    message += ')';
    return message;
}

std::string declaration_text(std::string_view property, std::string_view value) {
    std::string out(property);
    out += ": ";
    // The value goes through error::shown before it enters the message.
    out += error::shown(value);
    return out;
}

// True only for an exact name match in READ.
bool is_read(std::string_view property) { return find(property) != nullptr; }

std::span<const std::string_view> read_properties() {
    // Built once, on first call, from READ's names in the same byte order. The static array keeps
    // the returned span valid after the call.
    static const std::array<std::string_view, READ.size()> names = [] {
        std::array<std::string_view, READ.size()> out;
        for (std::size_t i = 0; i < READ.size(); ++i) out[i] = READ[i].name;
        return out;
    }();
    return names;
}

}  // namespace vellum::layout::properties
