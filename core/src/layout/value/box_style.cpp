/*
 * Turns a computed style's property strings into a resolved BoxStyle of pixel and keyword values
 * for layout and painting. resolve_box_style settles the font size first, against the parent's,
 * and hands it to resolve_box_metrics. That function reads every other property through small
 * value readers, most of which take one property's text and return an optional result that the
 * caller replaces with a default when it is empty. Lengths resolve against that font size, and
 * margin and padding percentages against the containing width. Transforms keep their translation
 * as a LengthPct until resolve_transform is given the box's own width and height. Shorthands are
 * read before longhands, so a longhand overrides the side its shorthand set.
 */
#include "box_style.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>

namespace vellum::layout::value {

namespace {

// Degrees to radians (π/180), applied to the angle arguments of rotate and skew transforms.
constexpr float DEG_TO_RAD = 0.017453292f;

// The sides (top, right, bottom, left) a box shorthand of `count` values
// sets, from its first four values in order; any other count sets none.
template <class T>
std::array<T, 4> box_sides(const T (&v)[4], std::size_t count) {
    // The usual CSS expansion: "10px 20px" gives top 10, right 20, bottom 10, left 20, and three
    // values reuse the second for the left. The default branch returns value-initialized sides,
    // zeros for floats and false for bools, so a count of 0 or of 5 and more sets nothing.
    switch (count) {
        case 1: return {v[0], v[0], v[0], v[0]};
        case 2: return {v[0], v[1], v[0], v[1]};
        case 3: return {v[0], v[1], v[2], v[1]};
        case 4: return {v[0], v[1], v[2], v[3]};
        default: return {};
    }
}

// A LengthPct of a margin or padding in pixels: Auto and unreadable give 0.
float edge_px(std::string_view text, float font_size, float basis) {
    // Percentages are taken of basis: 10% with a basis of 300 gives 30.
    const std::optional<LengthPct> v = parse_length_pct(text, font_size);
    if (!v) return 0;
    return v->resolve_or(basis, 0);
}

// Gives the fallback both when the property is absent and when its text does not parse, so at the
// call sites an unreadable width reads as auto and an unreadable min-width as 0.
LengthPct length_or(const ComputedStyle& style, std::string_view name, float font_size,
                    LengthPct fallback) {
    const std::string* v = prop(style, name);
    if (!v) return fallback;
    return parse_length_pct(*v, font_size).value_or(fallback);
}

// Reads an unsigned decimal of at most 65535 with an optional leading plus; any other character (a
// minus included) or an empty text gives nothing. The value is checked after each digit, so a long
// run of digits stops before the 32-bit accumulator can overflow: "700" gives 700, "70000" gives
// nothing.
std::optional<std::uint16_t> parse_u16(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
        if (n > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(n);
}

}  // namespace

// Reads a signed decimal that fits in 32 bits. The loop allows magnitudes up to 2147483648 so that
// "-2147483648" passes, and once the sign is applied the positive check rejects "2147483648"
// itself. Whitespace is not skipped, so callers trim first, as the z-index reader does.
std::optional<std::int32_t> parse_i32(std::string_view t) {
    bool neg = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        neg = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    std::int64_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
        if (n > 2'147'483'648LL) return std::nullopt;
    }
    if (neg) n = -n;
    if (n > 2'147'483'647LL) return std::nullopt;
    return static_cast<std::int32_t>(n);
}

// A token that is a width sets the width and a token that is a color sets the color; a token that
// is neither leaves side as it was. A later token overrides an earlier one of the same kind. The
// return value tells an unreadable value apart from a readable one.
bool read_border_tokens(std::string_view value, float font_size, BorderSide& side) {
    bool read = false;
    for (std::string_view token : css_value_tokens(value)) {
        if (const auto w = border_width_token(token, font_size)) {
            side.width = *w;
            read = true;
        } else if (const auto c = parse_color(token)) {
            side.color = *c;
            read = true;
        }
    }
    return read;
}

// Accepts a number or a ratio "n / d", optionally after the auto keyword, case-insensitively:
// "16/9" gives about 1.778, and "2" gives 2 because the denominator defaults to 1. Zero, negative
// and NaN terms fail the > 0 tests.
std::optional<float> aspect_ratio_of(std::string_view value) {
    const std::string lowered = ascii_lower(trim(value));
    std::string_view t = lowered;
    if (t.starts_with("auto")) t.remove_prefix(4);
    t = trim(t);
    std::optional<float> n;
    std::optional<float> d = 1.0f;
    if (const std::size_t slash = t.find('/'); slash != std::string_view::npos) {
        n = parse_number(trim(t.substr(0, slash)));
        d = parse_number(trim(t.substr(slash + 1)));
    } else {
        n = parse_number(t);
    }
    if (!n || !d || !(*n > 0) || !(*d > 0)) return std::nullopt;
    const float ratio = *n / *d;
    // A ratio that overflows or underflows is no usable ratio.
    if (!std::isfinite(ratio) || !(ratio > 0)) return std::nullopt;
    return ratio;
}

// Splits on spaces and slashes and reads only the first non-empty piece, so "10px 20px / 5px"
// gives 10px. A first piece that does not parse gives nothing; the next piece is not tried.
std::optional<LengthPct> border_radius_value(std::string_view value, float font_size) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == ' ' || value[i] == '/') {
            const std::string_view piece = trim(value.substr(start, i - start));
            if (!piece.empty()) return parse_length_pct(piece, font_size);
            start = i + 1;
        }
    }
    return std::nullopt;
}

// "normal" gives nothing, leaving the default to the consumer. A unitless number multiplies the
// font size, so 1.5 at 16px gives 24, and finite_length rejects an overflowing product. Any other
// value is read as a length.
std::optional<float> line_height_of(std::string_view value, float font_size) {
    const std::string_view t = trim(value);
    if (iequals_ascii(t, "normal")) return std::nullopt;
    if (const std::optional<float> n = parse_number(t)) return finite_length(*n * font_size);
    return parse_px(t, font_size);
}

std::optional<TextAlign> text_align_keyword(std::string_view t) {
    if (t == "right") return TextAlign::Right;
    if (t == "center") return TextAlign::Center;
    if (t == "justify") return TextAlign::Justify;
    // Without right-to-left text a line starts at its left. Any other text
    // ("end" among them) aligns left too, by default.
    if (t == "left" || t == "start") return TextAlign::Left;
    return std::nullopt;
}

// Only keywords are read here; a length or percentage gives nothing, and resolve_box_metrics then
// falls back to baseline.
std::optional<VerticalAlign> vertical_align_keyword(std::string_view t) {
    if (t == "sub") return VerticalAlign::Sub;
    if (t == "super") return VerticalAlign::Super;
    if (t == "middle") return VerticalAlign::Middle;
    if (t == "top") return VerticalAlign::Top;
    if (t == "bottom") return VerticalAlign::Bottom;
    if (t == "baseline") return VerticalAlign::Baseline;
    return std::nullopt;
}

// "normal" and "bold" map to 400 and 700, and any number that parse_u16 accepts is taken as it is.
// Relative keywords give nothing, which resolve_box_metrics turns into 400.
std::optional<std::uint16_t> font_weight_value(std::string_view t) {
    if (t == "normal") return 400;
    if (t == "bold") return 700;
    return parse_u16(t);
}

// Oblique counts as italic, so the flag records only slanted versus upright.
std::optional<bool> font_style_keyword(std::string_view t) {
    if (t == "italic" || t == "oblique") return true;
    if (t == "normal") return false;
    return std::nullopt;
}

std::optional<bool> box_sizing_keyword(std::string_view t) {
    if (t == "border-box") return true;
    if (t == "content-box") return false;
    return std::nullopt;
}

// Returns the first token of the shorthand that parses as a color, passing over url( and gradient
// tokens so that colors inside an image are not picked up.
std::optional<Rgba> background_shorthand_color(std::string_view value) {
    for (std::string_view token : css_value_tokens(value)) {
        if (token.starts_with("url(") || token.find("gradient(") != std::string_view::npos) {
            continue;
        }
        if (const auto c = parse_color(token)) return c;
    }
    return std::nullopt;
}

// Only the first non-empty comma-separated layer is read. Within it, "inset" may appear anywhere,
// lengths are taken in order as x offset, y offset, blur and spread, and the last color token
// wins. A layer with fewer than two lengths gives no shadow.
std::optional<Shadow> parse_shadow(std::string_view value, float font_size,
                                   const std::string* element_color) {
    const std::string_view t = trim(value);
    if (t.empty() || iequals_ascii(t, "none")) return std::nullopt;
    std::string_view layer;
    bool found = false;
    for (std::string_view piece : top_level_comma_split(t)) {
        if (!piece.empty()) {
            layer = piece;
            found = true;
            break;
        }
    }
    if (!found) return std::nullopt;
    Shadow shadow;
    std::vector<float> lengths;
    std::optional<Rgba> color;
    for (std::string_view token : css_value_tokens(layer)) {
        if (iequals_ascii(token, "inset")) {
            shadow.inset = true;
        } else if (const auto px = parse_px(token, font_size)) {
            lengths.push_back(*px);
        } else if (const auto c = parse_color(token)) {
            color = *c;
        }
    }
    if (lengths.size() < 2) return std::nullopt;
    shadow.offset_x = round_saturating<std::int32_t>(lengths[0]);
    shadow.offset_y = round_saturating<std::int32_t>(lengths[1]);
    if (lengths.size() > 2) {
        // A negative blur counts as 0 before it is rounded into the unsigned field. Every length
        // is rounded to a whole pixel with saturation, so an enormous offset clamps to the integer
        // range.
        shadow.blur = round_saturating<std::uint32_t>(std::max(lengths[2], 0.0f));
    }
    if (lengths.size() > 3) shadow.spread = round_saturating<std::int32_t>(lengths[3]);
    if (color) {
        shadow.color = *color;
    } else {
        shadow.color =
            (element_color ? parse_color(*element_color) : std::nullopt).value_or(Rgba{0, 0, 0, 255});
    }
    return shadow;
}

namespace {

// Reads a gradient's first argument as an angle in degrees, clockwise from up: "45deg" gives 45,
// "to right" 90, and "to top left" 315 in either word order. Anything else gives nothing, and
// parse_gradient then reads that argument as the first color stop. The lambda indexes two words,
// but it is only called once the word count is 2.
std::optional<float> gradient_direction(std::string_view first) {
    if (first.size() > 2 && first.ends_with("deg")) {
        return parse_number(trim(first.substr(0, first.size() - 3)));
    }
    if (!first.starts_with("to ")) return std::nullopt;
    const std::vector<std::string_view> words = split_ws(first.substr(3));
    auto is = [&](std::string_view a, std::string_view b) {
        return (words[0] == a && words[1] == b) || (words[0] == b && words[1] == a);
    };
    if (words.size() == 1) {
        if (words[0] == "top") return 0.0f;
        if (words[0] == "right") return 90.0f;
        if (words[0] == "bottom") return 180.0f;
        if (words[0] == "left") return 270.0f;
    } else if (words.size() == 2) {
        if (is("top", "left")) return 315.0f;
        if (is("top", "right")) return 45.0f;
        if (is("bottom", "left")) return 225.0f;
        if (is("bottom", "right")) return 135.0f;
    }
    return std::nullopt;
}

}  // namespace

// Reads the first "linear-gradient(" in the text, whose arguments run to the matching parenthesis;
// counting depth keeps nested functions such as rgb(...) inside. The whole gradient is unreadable
// when there is no closing parenthesis, when a stop does not start with a color, or when there are
// fewer than two stops.
std::optional<Gradient> parse_gradient(std::string_view source) {
    const std::string_view t = trim(source);
    constexpr std::string_view FUNCTION = "linear-gradient(";
    const std::size_t at = t.find(FUNCTION);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t args_start = at + FUNCTION.size();
    int depth = 1;
    std::size_t close = std::string_view::npos;
    for (std::size_t i = args_start; i < t.size(); ++i) {
        if (t[i] == '(') ++depth;
        if (t[i] == ')' && --depth == 0) {
            close = i;
            break;
        }
    }
    if (close == std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> pieces;
    for (std::string_view piece : top_level_comma_split(t.substr(args_start, close - args_start))) {
        if (!piece.empty()) pieces.push_back(piece);
    }
    if (pieces.empty()) return std::nullopt;

    Gradient gradient;
    std::size_t first_stop = 0;
    // The direction is optional. Without it, the stops start at piece 0 and the angle keeps its
    // default.
    if (const std::optional<float> angle = gradient_direction(pieces[0])) {
        gradient.angle = *angle;
        first_stop = 1;
    }
    std::vector<std::optional<float>> positions;
    for (std::size_t i = first_stop; i < pieces.size(); ++i) {
        const std::vector<std::string_view> tokens = css_value_tokens(pieces[i]);
        const std::optional<Rgba> color = tokens.empty() ? std::nullopt : parse_color(tokens[0]);
        if (!color) return std::nullopt;
        std::optional<float> position;
        // Only percentage positions are read, clamped so that 150% becomes 1. A stop with any
        // other position is spread like an unpositioned one.
        if (tokens.size() > 1 && tokens[1].ends_with('%')) {
            if (const auto n = parse_number(trim(tokens[1].substr(0, tokens[1].size() - 1)))) {
                position = std::clamp(*n / 100.0f, 0.0f, 1.0f);
            }
        }
        gradient.stops.push_back(GradientStop{*color, 0});
        positions.push_back(position);
    }
    if (gradient.stops.size() < 2) return std::nullopt;
    // Unpositioned ends take 0 and 1. This also guarantees that the inner search below always
    // reaches a positioned stop.
    if (!positions.front()) positions.front() = 0.0f;
    if (!positions.back()) positions.back() = 1.0f;
    // Spread each run of unpositioned stops between its positioned neighbours.
    std::size_t i = 0;
    // Example: positions 0, none, none, 0.9 give j = 3, so the middle stops get 0 + 1/3 × 0.9 =
    // 0.3 and 0.6. Positions given out of order are kept as they are.
    while (i + 1 < positions.size()) {
        std::size_t j = i + 1;
        while (!positions[j]) ++j;
        const float p = *positions[i];
        const float q = *positions[j];
        for (std::size_t k = i + 1; k < j; ++k) {
            positions[k] = p + static_cast<float>(k - i) / static_cast<float>(j - i) * (q - p);
        }
        i = j;
    }
    for (std::size_t k = 0; k < positions.size(); ++k) gradient.stops[k].offset = *positions[k];
    return gradient;
}

namespace {

// A translation argument: missing, empty or "0" is 0; unreadable is 0.
LengthPct translation_arg(const std::vector<std::string_view>& args, std::size_t index,
                          float font_size) {
    // An index past the end gives 0, so translate(10px) moves only horizontally.
    if (index >= args.size() || args[index] == "0") return LengthPct::px(0);
    const std::optional<LengthPct> v = parse_length_pct(args[index], font_size);
    if (!v || v->is_auto()) return LengthPct::px(0);
    return *v;
}

// A missing or non-numeric argument gives the fallback. scale passes 1 for x and repeats x for a
// missing y.
float number_arg(const std::vector<std::string_view>& args, std::size_t index, float fallback) {
    if (index >= args.size()) return fallback;
    return parse_number(args[index]).value_or(fallback);
}

// The result of parse_angle is taken as degrees and converted to radians. No argument, or an
// unreadable one, gives 0, which is no rotation or skew.
float angle_arg_rad(const std::vector<std::string_view>& args) {
    if (args.empty()) return 0;
    return parse_angle(args[0]).value_or(0.0f) * DEG_TO_RAD;
}

}  // namespace

// Reads a list of transform functions into one 2D linear part and a translation. Each function
// post-multiplies the running matrix, so the rightmost function acts on a point first. Functions
// with other names are skipped without marking the value as read, and when no function is read the
// result is nothing.
std::optional<TransformSpec> parse_transform(std::string_view value, float font_size) {
    const std::string_view t = trim(value);
    if (t.empty() || iequals_ascii(t, "none")) return std::nullopt;

    TransformSpec spec;
    bool met = false;
    // M ← M × N for a linear part N = (na, nb, nc, nd).
    auto multiply = [&](float na, float nb, float nc, float nd) {
        const float a = spec.a * na + spec.c * nb;
        const float b = spec.b * na + spec.d * nb;
        const float c = spec.a * nc + spec.c * nd;
        const float d = spec.b * nc + spec.d * nd;
        spec.a = a;
        spec.b = b;
        spec.c = c;
        spec.d = d;
    };
    std::size_t i = 0;
    while (i < t.size()) {
        // Whitespace and commas separate functions.
        if (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\f' || t[i] == '\r' ||
            t[i] == ',') {
            ++i;
            continue;
        }
        // The name runs to the next '(' and the arguments to the next ')', so parentheses are not
        // nested. A missing ')' takes the rest of the text.
        const std::size_t open = t.find('(', i);
        if (open == std::string_view::npos) break;
        const std::string name = ascii_lower(trim(t.substr(i, open - i)));
        std::size_t close = t.find(')', open + 1);
        if (close == std::string_view::npos) close = t.size();
        std::vector<std::string_view> args;
        const std::string_view arg_text = t.substr(open + 1, close - open - 1);
        std::size_t start = 0;
        for (std::size_t k = 0; k <= arg_text.size(); ++k) {
            if (k == arg_text.size() || arg_text[k] == ',') {
                const std::string_view arg = trim(arg_text.substr(start, k - start));
                if (!arg.empty()) args.push_back(arg);
                start = k + 1;
            }
        }
        i = close + 1;

        if (name == "translate" || name == "translate3d") {
            spec.translate_x = translation_arg(args, 0, font_size);
            spec.translate_y = translation_arg(args, 1, font_size);
        } else if (name == "translatex") {
            spec.translate_x = translation_arg(args, 0, font_size);
        } else if (name == "translatey") {
            spec.translate_y = translation_arg(args, 0, font_size);
        } else if (name == "scale" || name == "scale3d") {
            // scale(2) gives sx = sy = 2; scale(2, 3) gives 2 and 3.
            const float sx = number_arg(args, 0, 1.0f);
            multiply(sx, 0, 0, number_arg(args, 1, sx));
        } else if (name == "scalex") {
            multiply(number_arg(args, 0, 1.0f), 0, 0, 1);
        } else if (name == "scaley") {
            multiply(1, 0, 0, number_arg(args, 0, 1.0f));
        } else if (name == "rotate" || name == "rotatez") {
            // rotate(90deg) gives a = 0, b = 1, c = -1, d = 0, which maps (1, 0) to (0, 1):
            // clockwise on screen, where y grows downward.
            const float th = angle_arg_rad(args);
            multiply(std::cos(th), std::sin(th), -std::sin(th), std::cos(th));
        } else if (name == "skewx") {
            multiply(1, 0, std::tan(angle_arg_rad(args)), 1);
        } else if (name == "skewy") {
            multiply(1, std::tan(angle_arg_rad(args)), 0, 1);
        } else if (name == "matrix" && args.size() == 6) {
            std::vector<float> numbers;
            for (std::string_view arg : args) {
                if (const auto n = parse_number(arg)) numbers.push_back(*n);
            }
            if (numbers.size() == 6) {
                multiply(numbers[0], numbers[1], numbers[2], numbers[3]);
                spec.translate_x = LengthPct::px(numbers[4]);
                spec.translate_y = LengthPct::px(numbers[5]);
            }
        } else {
            // Skips the met flag, so a value made only of unknown functions reads as none.
            continue;
        }
        met = true;
    }
    if (!met) return std::nullopt;
    // A matrix that overflowed is unreadable as a whole.
    if (!std::isfinite(spec.a) || !std::isfinite(spec.b) || !std::isfinite(spec.c) ||
        !std::isfinite(spec.d)) {
        return std::nullopt;
    }
    return spec;
}

// Reads up to three tokens. left, right, top and bottom fix their own axis, while center and
// lengths queue up and fill, x first, the axes no keyword fixed. So "top 20px" gives x 20px and y
// 0%, and "center" alone gives x 50% and leaves y unset.
TransformOrigin transform_origin_value(std::string_view value, float font_size) {
    std::optional<LengthPct> horizontal;
    std::optional<LengthPct> vertical;
    std::vector<LengthPct> plain;
    const std::vector<std::string_view> tokens = split_ws(value);
    for (std::size_t i = 0; i < tokens.size() && i < 3; ++i) {
        const std::string token = ascii_lower(tokens[i]);
        if (token == "left") {
            horizontal = LengthPct::percent(0);
        } else if (token == "right") {
            horizontal = LengthPct::percent(100);
        } else if (token == "top") {
            vertical = LengthPct::percent(0);
        } else if (token == "bottom") {
            vertical = LengthPct::percent(100);
        } else if (token == "center") {
            plain.push_back(LengthPct::percent(50));
        } else if (const auto len = parse_length_pct(token, font_size)) {
            plain.push_back(*len);
        }
    }
    TransformOrigin origin;
    std::size_t next = 0;
    if (horizontal) {
        origin.x = *horizontal;
    } else if (next < plain.size()) {
        origin.x = plain[next++];
    }
    if (vertical) {
        origin.y = *vertical;
    } else if (next < plain.size()) {
        origin.y = plain[next];
    }
    return origin;
}

namespace {

// Pre-wrap and pre-line lay out as normal here; inline layout reads them
// (block::space_keyword).
WhiteSpace white_space_of(std::string_view t) {
    if (t == "pre") return WhiteSpace::Pre;
    if (t == "nowrap") return WhiteSpace::Nowrap;
    return WhiteSpace::Normal;
}

// The paint properties of a computed style, read by the value readers above.

std::optional<Rgba> background_of(const ComputedStyle& style) {
    // background-color wins over the shorthand. A background-color that does not read as a color
    // falls through to the shorthand's color.
    if (const std::string* v = prop(style, "background-color")) {
        if (const auto c = parse_color(*v)) return c;
    }
    if (const std::string* v = prop(style, "background")) return background_shorthand_color(*v);
    return std::nullopt;
}

std::optional<Shadow> shadow_of(const ComputedStyle& style, float font_size) {
    const std::string* v = prop(style, "box-shadow");
    if (!v) return std::nullopt;
    return parse_shadow(*v, font_size, prop(style, "color"));
}

std::optional<Gradient> gradient_of(const ComputedStyle& style) {
    // background-image is preferred, and the shorthand is read only when background-image is
    // absent. An image that is not a readable linear gradient gives no gradient.
    const std::string* source = prop(style, "background-image");
    if (!source) source = prop(style, "background");
    if (!source) return std::nullopt;
    return parse_gradient(*source);
}

std::optional<TransformSpec> transform_of(const ComputedStyle& style, float font_size) {
    const std::string* v = prop(style, "transform");
    if (!v) return std::nullopt;
    return parse_transform(*v, font_size);
}

// Only the axes the value sets are written; the others keep what out already holds.
void transform_origin_of(const ComputedStyle& style, float font_size, BoxStyle& out) {
    const std::string* v = prop(style, "transform-origin");
    if (!v) return;
    const TransformOrigin origin = transform_origin_value(*v, font_size);
    if (origin.x) out.transform_origin_x = *origin.x;
    if (origin.y) out.transform_origin_y = *origin.y;
}

}  // namespace

// The font size is settled first because every em length below depends on it. em and percent scale
// the parent's size and rem scales ROOT_FONT_SIZE, so 1.5em under a 16px parent gives 24px.
// Unreadable text, or a non-finite result, keeps the parent's size.
BoxStyle resolve_box_style(const ComputedStyle& style, float parent_font_size,
                           float containing_width) {
    float font_size = parent_font_size;
    if (const std::string* v = prop(style, "font-size")) {
        if (const std::optional<RawLength> raw = parse_raw(*v)) {
            float size = parent_font_size;
            switch (raw->unit) {
                case RawLength::Unit::Px: size = raw->v; break;
                case RawLength::Unit::Em: size = parent_font_size * raw->v; break;
                case RawLength::Unit::Rem: size = raw->v * ROOT_FONT_SIZE; break;
                case RawLength::Unit::Percent: size = parent_font_size * (raw->v / 100.0f); break;
            }
            if (const std::optional<float> px = finite_length(size)) font_size = *px;
        }
    }
    return resolve_box_metrics(style, font_size, containing_width);
}

// Builds the style from a font size that is already final. Percentage margins and paddings resolve
// against containing_width on all four sides, while offsets, sizes and limits stay LengthPct for
// layout to resolve. The defaults given here are 0 for the min sizes, auto for the max sizes and
// offsets, weight 400, left alignment and baseline.
BoxStyle resolve_box_metrics(const ComputedStyle& style, float font_size, float containing_width) {
    const float f = font_size;
    const float w = containing_width;
    BoxStyle s;
    s.font_size = f;
    s.display = display_of(style);
    s.position = position_of(style);
    s.float_side = float_of(style);
    s.top = length_or(style, "top", f, LengthPct::auto_());
    s.right = length_or(style, "right", f, LengthPct::auto_());
    s.bottom = length_or(style, "bottom", f, LengthPct::auto_());
    s.left = length_or(style, "left", f, LengthPct::auto_());
    if (const std::string* v = prop(style, "z-index")) s.z_index = parse_i32(trim(*v));
    s.margin = resolve_edges(style, "margin", f, w);
    s.padding = resolve_edges(style, "padding", f, w);
    s.borders = {resolve_border_side(style, "top", f), resolve_border_side(style, "right", f),
                 resolve_border_side(style, "bottom", f), resolve_border_side(style, "left", f)};
    s.width = length_or(style, "width", f, LengthPct::auto_());
    s.height = length_or(style, "height", f, LengthPct::auto_());
    s.min_width = length_or(style, "min-width", f, LengthPct::px(0));
    s.min_height = length_or(style, "min-height", f, LengthPct::px(0));
    s.max_width = length_or(style, "max-width", f, LengthPct::auto_());
    s.max_height = length_or(style, "max-height", f, LengthPct::auto_());
    if (const std::string* v = prop(style, "aspect-ratio")) s.aspect_ratio = aspect_ratio_of(*v);
    if (const std::string* v = prop(style, "border-radius")) {
        s.border_radius = border_radius_value(*v, f).value_or(LengthPct::px(0));
    }
    if (const std::string* v = prop(style, "box-sizing")) {
        s.border_box = box_sizing_keyword(trim(*v)).value_or(false);
    }
    if (const std::string* v = prop(style, "font-family")) s.font_families = font_families(*v);
    s.font_weight = font_weight_value(trim(prop_or(style, "font-weight", "normal"))).value_or(400);
    if (const std::string* v = prop(style, "font-style")) {
        s.italic = font_style_keyword(trim(*v)).value_or(false);
    }
    if (const std::string* v = prop(style, "color")) {
        s.color = parse_color(*v).value_or(Rgba{0, 0, 0, 255});
    }
    if (const std::string* v = prop(style, "line-height")) s.line_height = line_height_of(*v, f);
    s.text_align =
        text_align_keyword(trim(prop_or(style, "text-align", "left"))).value_or(TextAlign::Left);
    s.white_space = white_space_of(trim(prop_or(style, "white-space", "normal")));
    if (const std::string* v = prop(style, "letter-spacing")) {
        s.letter_spacing = parse_px(*v, f).value_or(0.0f);
    }
    s.vertical_align = vertical_align_keyword(trim(prop_or(style, "vertical-align", "baseline")))
                           .value_or(VerticalAlign::Baseline);
    s.break_before = break_rule_of(style, "break-before");
    s.break_after = break_rule_of(style, "break-after");
    if (const std::string* v = prop(style, "break-inside")) {
        // Only the exact keyword "avoid" sets the flag; any other value leaves it false.
        s.break_inside_avoid = trim(*v) == "avoid";
    }
    s.orphans = int_prop(style, "orphans");
    s.widows = int_prop(style, "widows");
    s.background = background_of(style);
    s.shadow = shadow_of(style, f);
    s.gradient = gradient_of(style);
    s.transform = transform_of(style, f);
    transform_origin_of(style, f, s);
    return s;
}

// The shorthand is read first, then each longhand overrides its side. The logical names map to
// physical sides as in horizontal left-to-right writing and come after the physical ones, so
// margin-inline-start wins over margin-left when both are set. A shorthand of five or more tokens
// sets no side, leaving zeros for the longhands to fill.
Edges resolve_edges(const ComputedStyle& style, std::string_view base, float font_size,
                    float basis) {
    Edges e{};
    if (const std::string* v = prop(style, base)) {
        const std::vector<std::string_view> tokens = split_ws(*v);
        float px[4] = {};
        for (std::size_t i = 0; i < tokens.size() && i < 4; ++i) {
            px[i] = edge_px(tokens[i], font_size, basis);
        }
        e = box_sides(px, tokens.size());
    }
    struct Longhand {
        std::string_view side;
        int slot;
    };
    static constexpr Longhand LONGHANDS[] = {
        {"top", TOP},          {"right", RIGHT},         {"bottom", BOTTOM},
        {"left", LEFT},        {"block-start", TOP},     {"block-end", BOTTOM},
        {"inline-start", LEFT}, {"inline-end", RIGHT},
    };
    for (const Longhand& l : LONGHANDS) apply_side(style, base, l.side, font_size, basis, e[l.slot]);
    return e;
}

bool edges_shorthand_read(std::string_view value) {
    // box_sides sets no side for another count.
    const std::vector<std::string_view> tokens = split_ws(value);
    // Whether a margin or padding shorthand sets anything: one to four tokens, at least one of
    // them a readable length or percentage. Parsing at ROOT_FONT_SIZE is enough because only
    // readability is checked.
    const bool count_read = !tokens.empty() && tokens.size() <= 4;
    return count_read && std::any_of(tokens.begin(), tokens.end(), [](std::string_view t) {
               return parse_length_pct(t, ROOT_FONT_SIZE).has_value();
           });
}

// Which margins are auto, with the precedence resolve_edges uses: "margin: auto 10px" makes the
// top and bottom auto.
std::array<bool, 4> auto_margins(const ComputedStyle& style) {
    // The shorthand, then the longhands in the order `resolve_edges` applies
    // them, a later one overriding an earlier one.
    struct Name {
        std::string_view name;
        int slot;  // -1 for the shorthand
    };
    static constexpr Name NAMES[] = {
        {"margin", -1},
        {"margin-top", TOP},           {"margin-right", RIGHT},
        {"margin-bottom", BOTTOM},     {"margin-left", LEFT},
        {"margin-block-start", TOP},   {"margin-block-end", BOTTOM},
        {"margin-inline-start", LEFT}, {"margin-inline-end", RIGHT},
    };
    // The margin properties lie together in the sorted style: one search
    // finds them all (most styles have none).
    const std::span<const ComputedStyle::Entry> entries = style.entries();
    // The entries must be sorted by name. lower_bound lands on "margin" or the first name after
    // it, and the loop stops at the first name not starting with "margin". Names such as
    // margin-top sort right after margin, so each one present is met in a single pass.
    auto it = std::lower_bound(entries.begin(), entries.end(), NAMES[0].name,
                               [](const ComputedStyle::Entry& e, std::string_view name) {
                                   return std::string_view(e.first) < name;
                               });
    const std::string* values[std::size(NAMES)] = {};
    for (; it != entries.end() && it->first.starts_with(NAMES[0].name); ++it) {
        for (std::size_t i = 0; i < std::size(NAMES); ++i) {
            if (it->first == NAMES[i].name) values[i] = &it->second;
        }
    }
    std::array<bool, 4> a{};
    if (values[0] != nullptr) {
        const std::vector<std::string_view> tokens = split_ws(*values[0]);
        bool t[4] = {};
        for (std::size_t i = 0; i < tokens.size() && i < 4; ++i) t[i] = tokens[i] == "auto";
        a = box_sides(t, tokens.size());
    }
    for (std::size_t i = 1; i < std::size(NAMES); ++i) {
        // A longhand is auto only when its whole trimmed value is "auto", so a length there clears
        // the flag the shorthand set.
        if (values[i] != nullptr) a[NAMES[i].slot] = trim(*values[i]) == "auto";
    }
    return a;
}

void apply_side(const ComputedStyle& style, std::string_view base, std::string_view side,
                float font_size, float basis, float& slot) {
    // Builds the property name as base, a hyphen and side (e.g. "padding-left") and writes slot
    // only when that property exists, so an absent longhand keeps the shorthand's value.
    std::string name(base);
    name += '-';
    name += side;
    if (const std::string* v = prop(style, name)) slot = edge_px(*v, font_size, basis);
}

BorderSide resolve_border_side(const ComputedStyle& style, std::string_view side,
                               float font_size) {
    // Precedence, later winning: border; then border-<side>, which first clears what border set;
    // then border-color and border-width; then the side's own width and color. border-color and
    // border-width are read whole, and a value that does not read as one color or one width is
    // skipped.
    BorderSide b;
    if (const std::string* v = prop(style, "border")) read_border_tokens(*v, font_size, b);
    const std::string side_name = "border-" + std::string(side);
    if (const std::string* v = prop(style, side_name)) {
        b = BorderSide{};
        read_border_tokens(*v, font_size, b);
    }
    if (const std::string* v = prop(style, "border-color")) {
        if (const auto c = parse_color(*v)) b.color = *c;
    }
    if (const std::string* v = prop(style, "border-width")) {
        if (const auto w = border_width_token(trim(*v), font_size)) b.width = *w;
    }
    if (const std::string* v = prop(style, side_name + "-width")) {
        if (const auto w = border_width_token(trim(*v), font_size)) b.width = *w;
    }
    if (const std::string* v = prop(style, side_name + "-color")) {
        if (const auto c = parse_color(*v)) b.color = *c;
    }
    return b;
}

std::vector<std::string> font_families(std::string_view value) {
    // Splits on commas, trims each name and strips any run of quote characters at either end.
    // Empty entries are dropped.
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i != value.size() && value[i] != ',') continue;
        std::string_view piece = trim(value.substr(start, i - start));
        start = i + 1;
        while (!piece.empty() && (piece.front() == '"' || piece.front() == '\'')) {
            piece.remove_prefix(1);
        }
        while (!piece.empty() && (piece.back() == '"' || piece.back() == '\'')) {
            piece.remove_suffix(1);
        }
        if (!piece.empty()) out.emplace_back(piece);
    }
    return out;
}

Transform resolve_transform(const TransformSpec& spec, const LengthPct& origin_x,
                            const LengthPct& origin_y, float width, float height) {
    // Percentage translations are taken of the box's own width and height, so 50% of 200 gives
    // 100. An origin that resolve_or cannot resolve falls back to the box centre, so an unset
    // origin rotates and scales about the middle.
    Transform t;
    t.a = spec.a;
    t.b = spec.b;
    t.c = spec.c;
    t.d = spec.d;
    t.e = spec.translate_x.resolve_or(width, 0);
    t.f = spec.translate_y.resolve_or(height, 0);
    t.origin_x = origin_x.resolve_or(width, width * 0.5f);
    t.origin_y = origin_y.resolve_or(height, height * 0.5f);
    return t;
}

}  // namespace vellum::layout::value
