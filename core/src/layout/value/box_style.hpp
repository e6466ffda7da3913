#pragma once
// The resolved style of one box: a computed style's value texts read into
// numbers and codes. Sizes that depend on the box itself or on its
// containing block's height stay LengthPct; margins and paddings are resolved
// against the containing-block width here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "value.hpp"

namespace vellum::layout::value {

enum class TextAlign : std::uint8_t { Left, Right, Center, Justify };
enum class WhiteSpace : std::uint8_t { Normal, Pre, Nowrap };
enum class VerticalAlign : std::uint8_t { Baseline, Sub, Super, Middle, Top, Bottom };

// Edge order of every four-sided field.
inline constexpr int TOP = 0;
inline constexpr int RIGHT = 1;
inline constexpr int BOTTOM = 2;
inline constexpr int LEFT = 3;

using Edges = std::array<float, 4>;  // top, right, bottom, left

struct BoxStyle {
    float font_size = ROOT_FONT_SIZE;
    Display display = Display::Block;
    Position position = Position::Static;
    FloatSide float_side = FloatSide::None;
    LengthPct top = LengthPct::auto_();
    LengthPct right = LengthPct::auto_();
    LengthPct bottom = LengthPct::auto_();
    LengthPct left = LengthPct::auto_();
    std::optional<std::int32_t> z_index;
    Edges margin{};
    Edges padding{};
    std::array<BorderSide, 4> borders{};
    LengthPct width = LengthPct::auto_();
    LengthPct height = LengthPct::auto_();
    LengthPct min_width = LengthPct::px(0);
    LengthPct max_width = LengthPct::auto_();
    LengthPct min_height = LengthPct::px(0);
    LengthPct max_height = LengthPct::auto_();
    std::optional<float> aspect_ratio;  // width ÷ height
    LengthPct border_radius = LengthPct::px(0);
    bool border_box = false;
    std::vector<std::string> font_families;
    std::uint16_t font_weight = 400;
    bool italic = false;
    Rgba color{0, 0, 0, 255};
    std::optional<float> line_height;  // px; absent for "normal"
    TextAlign text_align = TextAlign::Left;
    WhiteSpace white_space = WhiteSpace::Normal;
    float letter_spacing = 0;
    VerticalAlign vertical_align = VerticalAlign::Baseline;
    BreakRule break_before = BreakRule::Auto;
    BreakRule break_after = BreakRule::Auto;
    bool break_inside_avoid = false;
    std::uint8_t orphans = 2;
    std::uint8_t widows = 2;
    std::optional<Rgba> background;
    std::optional<Shadow> shadow;
    std::optional<Gradient> gradient;
    std::optional<TransformSpec> transform;
    LengthPct transform_origin_x = LengthPct::percent(50);
    LengthPct transform_origin_y = LengthPct::percent(50);

    bool operator==(const BoxStyle&) const = default;
};

// Resolves the font size against the parent's, then everything else.
BoxStyle resolve_box_style(const ComputedStyle& style, float parent_font_size,
                           float containing_width);
// Everything but the font size: em units use `font_size`, percentages of
// margins and paddings `containing_width`.
BoxStyle resolve_box_metrics(const ComputedStyle& style, float font_size, float containing_width);

// Margins or paddings ("margin" or "padding"): shorthand, then physical
// longhands, then logical longhands.
Edges resolve_edges(const ComputedStyle& style, std::string_view base, float font_size,
                    float basis);
// Whether a margin or padding shorthand sets any side: one to four values,
// at least one of which reads as a length, a percentage or auto.
bool edges_shorthand_read(std::string_view value);
// Which margins (top, right, bottom, left) are "auto", read with the
// precedence of `resolve_edges`; `resolve_edges` makes them 0.
std::array<bool, 4> auto_margins(const ComputedStyle& style);
// Overwrites `slot` when `<base>-<side>` is present.
void apply_side(const ComputedStyle& style, std::string_view base, std::string_view side,
                float font_size, float basis, float& slot);
// One border side ("top", "right", "bottom" or "left").
BorderSide resolve_border_side(const ComputedStyle& style, std::string_view side,
                               float font_size);
// The names of a "font-family" value, in order.
std::vector<std::string> font_families(std::string_view value);

// ---------------------------------------------------------------------------
// Readers of one property's value text, as resolution above uses them (and
// the list of properties layout reads, to tell which values it can read).
// Keyword readers take trimmed text; nothing means text they do not know,
// which resolution takes as the property's default.

// A whole text as a signed 32-bit decimal integer ("+" or "-", digits).
std::optional<std::int32_t> parse_i32(std::string_view trimmed);
std::optional<TextAlign> text_align_keyword(std::string_view trimmed);
std::optional<VerticalAlign> vertical_align_keyword(std::string_view trimmed);
// "normal", "bold" or a number up to 65535.
std::optional<std::uint16_t> font_weight_value(std::string_view trimmed);
// Whether the style is italic ("italic", "oblique"; "normal" is not).
std::optional<bool> font_style_keyword(std::string_view trimmed);
// Whether sizes include padding and border ("border-box"; "content-box" not).
std::optional<bool> box_sizing_keyword(std::string_view trimmed);

// Width ÷ height; nothing for "auto" alone and for text it cannot read.
std::optional<float> aspect_ratio_of(std::string_view value);
// The first radius of a border-radius value.
std::optional<LengthPct> border_radius_value(std::string_view value, float font_size);
// Pixels; nothing for "normal" and for text it cannot read.
std::optional<float> line_height_of(std::string_view value, float font_size);
// Walks border shorthand tokens into `side`: a width token sets the width,
// else a colour sets the colour; later tokens win, others are skipped.
// Returns whether any token was read.
bool read_border_tokens(std::string_view value, float font_size, BorderSide& side);
// The colour of a `background` shorthand: its first colour token that is no
// image.
std::optional<Rgba> background_shorthand_color(std::string_view value);
// The first layer of a box-shadow; without a colour of its own it takes
// `element_color` read as a colour (black when null or unreadable).
std::optional<Shadow> parse_shadow(std::string_view value, float font_size,
                                   const std::string* element_color);
// The first linear-gradient() of a background or background-image value.
std::optional<Gradient> parse_gradient(std::string_view source);
// A transform list; nothing for "none" or when no function is known.
std::optional<TransformSpec> parse_transform(std::string_view value, float font_size);
// The origin a transform-origin value gives for each axis, if any.
struct TransformOrigin {
    std::optional<LengthPct> x;
    std::optional<LengthPct> y;
};
TransformOrigin transform_origin_value(std::string_view value, float font_size);

// Resolves a transform against a border box of the given size.
Transform resolve_transform(const TransformSpec& spec, const LengthPct& origin_x,
                            const LengthPct& origin_y, float width, float height);

}  // namespace vellum::layout::value
