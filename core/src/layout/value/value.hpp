#pragma once
// CSS value texts of a computed style read as numbers, colours and keyword
// codes. Every reader is pure and lenient: text it cannot read gives nothing
// (or the stated keyword default), never an error. Non-finite numbers (inf,
// NaN, values beyond the 32-bit float range, sums that overflow) are
// unreadable; lengths saturate at ±MAX_LENGTH pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "../../style/cascade.hpp"

namespace vellum::layout::value {

// ---------------------------------------------------------------------------
// Numeric helpers

// The one float-to-integer conversion: truncates toward zero, NaN gives 0 and
// values outside the target range give its nearest bound.
template <class I>
constexpr I saturating_cast(double v) {
    static_assert(std::is_integral_v<I>);
    if (v != v) return I{0};
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

// Rounds half away from zero, then saturates.
template <class I>
I round_saturating(double v) {
    return saturating_cast<I>(std::round(v));
}

// The value when it is finite.
inline std::optional<float> finite(float v) {
    if (std::isfinite(v)) return v;
    return std::nullopt;
}

// Lengths layout reads saturate at this many pixels either way: far beyond
// any page, and small enough that positions summed from them stay well
// within the numbers PDF readers accept.
inline constexpr float MAX_LENGTH = 1e7f;

// A length in pixels when finite, saturated at ±MAX_LENGTH.
inline std::optional<float> finite_length(float v) {
    if (!std::isfinite(v)) return std::nullopt;
    return std::clamp(v, -MAX_LENGTH, MAX_LENGTH);
}

// ---------------------------------------------------------------------------
// Text helpers

// Leading and trailing Unicode white space (White_Space property) removed.
std::string_view trim(std::string_view text);
// ASCII white space (space, tab, LF, FF, CR) removed from both ends.
std::string_view trim_ascii(std::string_view text);
// Pieces between runs of Unicode white space, never empty.
std::vector<std::string_view> split_ws(std::string_view text);
std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

// A whole text read as a finite 32-bit number: optional sign, digits with an
// optional fraction (one digit group may be empty), optional exponent.
// "inf", "infinity" and "nan" are numbers by syntax but never finite, so they
// give nothing, as does a value beyond the float range.
std::optional<float> parse_number(std::string_view text);

// ---------------------------------------------------------------------------
// Records

inline constexpr float VIEWPORT_WIDTH = 1280.0f;
inline constexpr float VIEWPORT_HEIGHT = 800.0f;
inline constexpr float ROOT_FONT_SIZE = 16.0f;

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    bool operator==(const Rgba&) const = default;
};

struct BorderSide {
    std::uint16_t width = 0;
    std::optional<Rgba> color;

    bool operator==(const BorderSide&) const = default;
};

// A length or percentage as written, resolved later against a basis.
struct LengthPct {
    struct Auto {
        bool operator==(const Auto&) const = default;
    };
    struct Px {
        float v = 0;
        bool operator==(const Px&) const = default;
    };
    struct Percent {
        float v = 0;
        bool operator==(const Percent&) const = default;
    };
    // Both parts non-zero.
    struct Calc {
        float pct = 0;
        float px = 0;
        bool operator==(const Calc&) const = default;
    };
    std::variant<Auto, Px, Percent, Calc> v;

    static LengthPct auto_() { return {Auto{}}; }
    static LengthPct px(float v) { return {Px{v}}; }
    static LengthPct percent(float v) { return {Percent{v}}; }
    static LengthPct calc(float pct, float px) { return {Calc{pct, px}}; }

    bool is_auto() const { return std::holds_alternative<Auto>(v); }
    // Pixels against `basis`; nothing for Auto or a non-finite result.
    std::optional<float> resolve(float basis) const;
    // Pixels against `basis`, with Auto and non-finite results as `fallback`.
    float resolve_or(float basis, float fallback) const;

    bool operator==(const LengthPct&) const = default;
};

struct RawLength {
    enum class Unit : std::uint8_t { Px, Em, Rem, Percent };
    Unit unit = Unit::Px;
    float v = 0;

    bool operator==(const RawLength&) const = default;
};

enum class Display : std::uint8_t {
    Block,
    Inline,
    InlineBlock,
    Flex,
    Grid,
    None,
    Table,
    TableRow,
    TableCell,
    TableHeaderGroup,
    TableFooterGroup,
    ListItem,
    // A table's caption, laid out above its rows; a block anywhere else.
    TableCaption,
    // Columns and column groups: never rows of a table; a block anywhere
    // else.
    TableColumn,
    // A body row group (tbody); a block outside a table.
    TableRowGroup,
};
enum class Position : std::uint8_t { Static, Relative, Absolute, Fixed, Sticky };
enum class FloatSide : std::uint8_t { None, Left, Right };
enum class BreakRule : std::uint8_t { Auto, Avoid, Page };

// ---------------------------------------------------------------------------
// Paint records (read by box style resolution, copied into fragments)

struct Shadow {
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    std::uint32_t blur = 0;
    std::int32_t spread = 0;
    Rgba color;
    bool inset = false;

    bool operator==(const Shadow&) const = default;
};

struct GradientStop {
    Rgba color;
    float offset = 0;

    bool operator==(const GradientStop&) const = default;
};

// A linear gradient: at least two stops; angle in degrees, 0 up, 90 right.
struct Gradient {
    std::vector<GradientStop> stops;
    float angle = 180;

    bool operator==(const Gradient&) const = default;
};

// A transform as written: translation still relative to the box's own size.
// Maps (x, y) to (a·x + c·y + translate_x, b·x + d·y + translate_y).
struct TransformSpec {
    LengthPct translate_x = LengthPct::px(0);
    LengthPct translate_y = LengthPct::px(0);
    float a = 1;
    float b = 0;
    float c = 0;
    float d = 1;

    bool operator==(const TransformSpec&) const = default;
};

// A transform resolved against a border box: matrix(a, b, c, d, e, f) with e
// and f in pixels, and the origin in pixels from the border box's corner.
struct Transform {
    float a = 1;
    float b = 0;
    float c = 0;
    float d = 1;
    float e = 0;
    float f = 0;
    float origin_x = 0;
    float origin_y = 0;

    bool operator==(const Transform&) const = default;
};

// ---------------------------------------------------------------------------
// Readers

std::optional<RawLength> parse_raw(std::string_view text);
std::optional<float> parse_px(std::string_view text, float font_size);
std::optional<LengthPct> parse_length_pct(std::string_view text, float font_size);

std::optional<Rgba> parse_color(std::string_view text);
std::optional<Rgba> parse_hex6(std::string_view six);
std::optional<std::uint8_t> hex_pair(std::string_view text);

std::optional<float> parse_angle(std::optional<std::string_view> text);

// Tokens split at ASCII white space outside parentheses.
std::vector<std::string_view> css_value_tokens(std::string_view text);
// Trimmed pieces between commas outside parentheses; always at least one.
std::vector<std::string_view> top_level_comma_split(std::string_view text);

using style::cascade::ComputedStyle;

// The value of a property, or nothing when the style does not have it.
// Layout reads computed styles only through these two, and only properties
// in the list of what it reads (layout/properties.hpp); builds without NDEBUG
// assert that.
const std::string* prop(const ComputedStyle& style, std::string_view name);
// The value of a property, or `fallback` when the style does not have it.
std::string_view prop_or(const ComputedStyle& style, std::string_view name,
                         std::string_view fallback);

// Keyword readers of trimmed text: nothing for text they do not know, which
// the style readers below take as the property's default.
std::optional<Display> display_keyword(std::string_view trimmed);
std::optional<Position> position_keyword(std::string_view trimmed);
std::optional<FloatSide> float_keyword(std::string_view trimmed);
std::optional<BreakRule> break_keyword(std::string_view trimmed);
// An unsigned decimal up to 255 with an optional "+" (orphans, widows).
std::optional<std::uint8_t> small_count(std::string_view trimmed);

Display display_of(const ComputedStyle& style);
Position position_of(const ComputedStyle& style);
FloatSide float_of(const ComputedStyle& style);
BreakRule break_rule_of(const ComputedStyle& style, std::string_view property);
std::uint8_t int_prop(const ComputedStyle& style, std::string_view property);

std::optional<std::uint16_t> border_width_token(std::string_view token, float font_size);

}  // namespace vellum::layout::value
