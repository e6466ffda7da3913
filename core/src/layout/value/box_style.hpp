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

// Resolves a transform against a border box of the given size.
Transform resolve_transform(const TransformSpec& spec, const LengthPct& origin_x,
                            const LengthPct& origin_y, float width, float height);

}  // namespace vellum::layout::value
