// Flex containers, and what grid containers share with them: CSS read into
// solver records, items measured through block layout, the solver run once
// per container, and the items laid out again at their solved sizes and
// positions.
#include "flex.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "../../error.hpp"
#include "../../image.hpp"
#include "../intrinsic.hpp"

namespace vellum::layout::flex {

namespace {

using boxgen::LayoutBox;
using solver::AlignContent;
using solver::AlignItems;
using solver::Dimension;
using solver::Track;
using solver::TrackMax;
using solver::TrackMin;
using style::cascade::ComputedStyle;

// Gaps and track lengths read em units at the default font size, not the
// container's.
constexpr float PLAIN_FONT_SIZE = 16.0f;

std::optional<std::string_view> prop_view(const ComputedStyle& style, std::string_view name) {
    if (const std::string* v = value::prop(style, name)) return std::string_view(*v);
    return std::nullopt;
}

std::string_view trimmed_or(const ComputedStyle& style, std::string_view name,
                            std::string_view fallback) {
    return value::trim(value::prop_or(style, name, fallback));
}

// The number before a suffix ("2" of "2fr"), when the text has that form.
std::optional<float> number_before(std::string_view text, std::string_view suffix) {
    if (!text.ends_with(suffix)) return std::nullopt;
    return value::parse_number(value::trim(text.substr(0, text.size() - suffix.size())));
}

// An unsigned decimal integer with an optional "+", saturating at `limit`.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text, std::uint64_t limit) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'), limit);
    }
    return n;
}

// A signed decimal integer with an optional sign, when it fits 16 bits.
std::optional<std::int16_t> signed16(std::string_view text) {
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::optional<std::uint64_t> n = unsigned_decimal(text, 1u << 16);
    if (!n || text.starts_with('+')) return std::nullopt;
    const std::int64_t v = negative ? -static_cast<std::int64_t>(*n) : static_cast<std::int64_t>(*n);
    if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(v);
}

AlignItems item_alignment(std::string_view v) {
    return alignment_keyword(v).value_or(AlignItems::Stretch);
}

// The basis of an item whose `flex-basis` is absent or "auto": read from the
// `flex` shorthand, `width` meaning "from the width".
std::optional<Dimension> basis_from_flex(const ComputedStyle& style, float font_size,
                                         Dimension width) {
    const std::optional<std::string_view> flex = prop_view(style, "flex");
    if (!flex) return width;
    const std::string_view f = value::trim(*flex);
    if (f == "initial" || f == "none") return Dimension::auto_();
    const std::vector<std::string_view> tokens = value::split_ws(f);
    if (tokens.empty()) return width;
    for (std::string_view token : tokens) {
        if (token == "auto") return width;
        if (value::parse_number(token)) continue;
        if (const std::optional<Dimension> basis = parse_basis(token, font_size)) return basis;
    }
    return Dimension::length(0);
}

// Cut text between matching quotes out of a value.
std::string without_quoted(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const std::size_t close = text.find(c, i + 1);
            if (close == std::string_view::npos) break;
            i = close;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// A track list without its line names ("[a] 100px [b c] 1fr" names lines
// that nothing here refers to); nothing when a "[" is never closed, which
// makes the list invalid.
std::optional<std::string> without_line_names(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '[') {
            out.push_back(text[i]);
            continue;
        }
        const std::size_t close = text.find(']', i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        out.push_back(' ');
        i = close;
    }
    return out;
}

// Whether no size of the track is negative (or not a number).
bool non_negative(const Track& track) {
    const bool min_ok = (track.min.kind != TrackMin::Kind::Length &&
                         track.min.kind != TrackMin::Kind::Percent) ||
                        track.min.value >= 0;
    const bool max_ok = (track.max.kind != TrackMax::Kind::Length &&
                         track.max.kind != TrackMax::Kind::Percent &&
                         track.max.kind != TrackMax::Kind::Fr) ||
                        track.max.value >= 0;
    return min_ok && max_ok;
}

// Whether the box is a scroll container (CSS Overflow §3): its overflow is
// hidden, auto or scroll in either axis. `clip` and `visible` make none.
bool scroll_container(const ComputedStyle& style) {
    for (std::string_view name : {"overflow", "overflow-x", "overflow-y"}) {
        const std::optional<std::string_view> v = prop_view(style, name);
        if (!v) continue;
        const std::string_view t = value::trim(*v);
        if (t == "hidden" || t == "auto" || t == "scroll") return true;
    }
    return false;
}

float vertical_insets(const value::BoxStyle& s) {
    return s.padding[value::TOP] + s.padding[value::BOTTOM] +
           static_cast<float>(s.borders[value::TOP].width) +
           static_cast<float>(s.borders[value::BOTTOM].width);
}

solver::AvailableSpace definite(float v) {
    return solver::AvailableSpace::definite(std::max(std::isfinite(v) ? v : 0.0f, 0.0f));
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading CSS

solver::Dimension dimension_of(const value::LengthPct& length) {
    return std::visit(
        [](const auto& x) -> Dimension {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, value::LengthPct::Auto>) {
                return Dimension::auto_();
            } else if constexpr (std::is_same_v<T, value::LengthPct::Px>) {
                return Dimension::length(x.v);
            } else if constexpr (std::is_same_v<T, value::LengthPct::Percent>) {
                return Dimension::percent(x.v / 100.0f);
            } else {
                return Dimension::percent(x.pct / 100.0f);
            }
        },
        length.v);
}

std::optional<solver::Dimension> parse_basis(std::string_view text, float font_size) {
    const std::string_view t = value::trim(text);
    if (t == "content") return Dimension::auto_();
    if (const std::optional<float> px = value::parse_px(t, font_size)) {
        return Dimension::length(*px);
    }
    if (const std::optional<float> n = number_before(t, "%")) return Dimension::percent(*n / 100.0f);
    return std::nullopt;
}

solver::Style item_style(const LayoutBox& child, float parent_font_size, boxgen::StyleMemo& memo,
                         ItemIn in) {
    const value::BoxStyle& s = child.resolved(parent_font_size, 0, memo);
    const ComputedStyle& css = *child.style;
    solver::Style r;
    r.display = solver::Display::Flex;
    // Auto margins stay auto: flex layout gives them the free space.
    const std::array<bool, 4> autos = value::auto_margins(css);
    const auto margin = [&](int side) {
        return autos[side] ? Dimension::auto_() : Dimension::length(s.margin[side]);
    };
    r.margin = {margin(value::LEFT), margin(value::RIGHT), margin(value::TOP),
                margin(value::BOTTOM)};
    // The sizes of a content-box item measure its content: its padding and
    // border come on top, as in block layout.
    if (!s.border_box) r.content_insets = {block::horizontal_insets(s), vertical_insets(s)};

    if (s.position == value::Position::Absolute || s.position == value::Position::Fixed) {
        r.position = solver::Position::Absolute;
        r.inset = {dimension_of(s.left), dimension_of(s.right), dimension_of(s.top),
                   dimension_of(s.bottom)};
        if (s.left.is_auto() && s.right.is_auto()) r.inset[solver::LEFT] = Dimension::length(0);
        r.size = {dimension_of(s.width), dimension_of(s.height)};
        return r;
    }

    // Grow and shrink from `flex`, then the longhands.
    float grow = 0;
    float shrink = 1;
    if (const std::optional<std::string_view> flex = prop_view(css, "flex")) {
        const std::string_view f = value::trim(*flex);
        if (f == "none") {
            shrink = 0;
        } else if (f == "auto") {
            grow = 1;
        } else if (f != "initial") {
            std::vector<float> numbers;
            for (std::string_view token : value::split_ws(f)) {
                if (const std::optional<float> n = value::parse_number(token)) numbers.push_back(*n);
            }
            grow = numbers.empty() ? 1.0f : numbers[0];
            shrink = numbers.size() > 1 ? numbers[1] : 1.0f;
        }
    }
    if (const std::optional<std::string_view> g = prop_view(css, "flex-grow")) {
        if (const std::optional<float> n = value::parse_number(value::trim(*g))) grow = *n;
    }
    if (const std::optional<std::string_view> k = prop_view(css, "flex-shrink")) {
        if (const std::optional<float> n = value::parse_number(value::trim(*k))) shrink = *n;
    }
    // Negative factors are invalid in CSS and count as 0.
    r.flex_grow = std::max(grow, 0.0f);
    r.flex_shrink = std::max(shrink, 0.0f);

    // The basis "from the width" is the main size property: the width in a
    // row, the height (auto here, so the solver reads the item's height) in
    // a column.
    const Dimension width = in == ItemIn::Row ? dimension_of(s.width) : Dimension::auto_();
    // A `flex-basis` beside `flex` has beaten it in the cascade (the style
    // keeps a longhand only then), "auto" included.
    const std::optional<std::string_view> basis_text = prop_view(css, "flex-basis");
    if (basis_text && value::trim(*basis_text) == "auto") {
        r.flex_basis = width;
    } else if (basis_text) {
        r.flex_basis = parse_basis(*basis_text, parent_font_size).value_or(width);
    } else {
        r.flex_basis = basis_from_flex(css, parent_font_size, width).value_or(width);
    }

    r.align_self = align_self(css);
    // A row item's width reaches the solver only through its basis; the
    // width of a column or grid item is its definite cross size.
    r.size = {in == ItemIn::Row ? Dimension::auto_() : dimension_of(s.width),
              dimension_of(s.height)};
    r.min_size = {dimension_of(s.min_width), dimension_of(s.min_height)};
    r.max_size = {dimension_of(s.max_width), dimension_of(s.max_height)};
    if (in == ItemIn::Grid) return r;
    // CSS Flexbox §4.5: a flex item's minimum in the main axis, unset or
    // auto, is automatic, so that it never gets narrower (in a row) or
    // shorter (in a column) than its content can be; the solver works it
    // out from the item's min-content size, capped by its specified size. A
    // scroll container's is 0, and so is that of a column item with a px
    // height, which is measured at that height rather than at its content's.
    const bool row = in == ItemIn::Row;
    if (row) r.specified_main = dimension_of(s.width);
    const value::LengthPct& min_main = row ? s.min_width : s.min_height;
    if (prop_view(css, row ? "min-width" : "min-height") && !min_main.is_auto()) return r;
    const bool zero = scroll_container(css) ||
                      (!row && std::holds_alternative<value::LengthPct::Px>(s.height.v));
    r.min_size[row ? 0 : 1] = zero ? Dimension::length(0) : Dimension::auto_();
    return r;
}

std::optional<solver::FlexDirection> flex_direction_keyword(std::string_view v) {
    if (v == "row") return solver::FlexDirection::Row;
    if (v == "column") return solver::FlexDirection::Column;
    if (v == "row-reverse") return solver::FlexDirection::RowReverse;
    if (v == "column-reverse") return solver::FlexDirection::ColumnReverse;
    return std::nullopt;
}

solver::FlexDirection flex_direction(const ComputedStyle& style) {
    return flex_direction_keyword(trimmed_or(style, "flex-direction", "row"))
        .value_or(solver::FlexDirection::Row);
}

std::optional<solver::FlexWrap> flex_wrap_keyword(std::string_view v) {
    if (v == "nowrap") return solver::FlexWrap::NoWrap;
    if (v == "wrap") return solver::FlexWrap::Wrap;
    if (v == "wrap-reverse") return solver::FlexWrap::WrapReverse;
    return std::nullopt;
}

solver::FlexWrap flex_wrap(const ComputedStyle& style) {
    return flex_wrap_keyword(trimmed_or(style, "flex-wrap", "nowrap"))
        .value_or(solver::FlexWrap::NoWrap);
}

std::optional<solver::AlignContent> justify_content_keyword(std::string_view v) {
    if (v == "end" || v == "flex-end") return AlignContent::FlexEnd;
    if (v == "center") return AlignContent::Center;
    if (v == "space-between") return AlignContent::SpaceBetween;
    if (v == "space-around") return AlignContent::SpaceAround;
    if (v == "space-evenly") return AlignContent::SpaceEvenly;
    // The start, and the keywords that pack items there in a row.
    if (v == "start" || v == "flex-start" || v == "normal" || v == "left" || v == "stretch") {
        return AlignContent::FlexStart;
    }
    return std::nullopt;
}

solver::AlignContent justify_content_value(std::string_view text) {
    return justify_content_keyword(value::trim(text)).value_or(AlignContent::FlexStart);
}

std::optional<solver::AlignItems> alignment_keyword(std::string_view v) {
    if (v == "start" || v == "flex-start") return AlignItems::FlexStart;
    if (v == "end" || v == "flex-end") return AlignItems::FlexEnd;
    if (v == "center") return AlignItems::Center;
    if (v == "baseline") return AlignItems::Baseline;
    if (v == "stretch" || v == "normal") return AlignItems::Stretch;
    return std::nullopt;
}

solver::AlignItems align_items(const ComputedStyle& style) {
    return item_alignment(trimmed_or(style, "align-items", "stretch"));
}

std::optional<solver::AlignItems> align_self(const ComputedStyle& style) {
    const std::optional<std::string_view> v = prop_view(style, "align-self");
    if (!v || value::trim(*v) == "auto") return std::nullopt;
    return item_alignment(value::trim(*v));
}

float gap_axis(const ComputedStyle& style, std::string_view longhand) {
    std::optional<std::string_view> v = prop_view(style, longhand);
    if (!v) v = prop_view(style, "gap");
    if (!v) return 0;
    return value::parse_px(*v, PLAIN_FONT_SIZE).value_or(0.0f);
}

solver::Track track_of(std::string_view text) {
    const std::string_view t = value::trim(text);
    if (t.starts_with("minmax(") && t.ends_with(")")) {
        const std::string_view inner = t.substr(7, t.size() - 8);
        const std::size_t comma = inner.find(',');
        if (comma != std::string_view::npos) {
            const std::string_view a = value::trim(inner.substr(0, comma));
            const std::string_view b = value::trim(inner.substr(comma + 1));
            Track track;
            if (const std::optional<float> n = number_before(a, "%")) {
                track.min = {TrackMin::Kind::Percent, *n / 100.0f};
            } else if (a.ends_with("fr")) {
                track.min = {};
            } else if (const std::optional<float> px = value::parse_px(a, PLAIN_FONT_SIZE)) {
                track.min = {TrackMin::Kind::Length, *px};
            }
            if (const std::optional<float> n = number_before(b, "fr")) {
                track.max = {TrackMax::Kind::Fr, *n};
            } else if (const std::optional<float> n = number_before(b, "%")) {
                track.max = {TrackMax::Kind::Percent, *n / 100.0f};
            } else if (const std::optional<float> px = value::parse_px(b, PLAIN_FONT_SIZE)) {
                track.max = {TrackMax::Kind::Length, *px};
            }
            return track;
        }
        return Track::auto_();
    }
    if (t == "min-content") return {{TrackMin::Kind::MinContent, 0}, {TrackMax::Kind::MinContent, 0}};
    if (t == "max-content") return {{TrackMin::Kind::MaxContent, 0}, {TrackMax::Kind::MaxContent, 0}};
    if (const std::optional<float> n = number_before(t, "fr")) {
        return {{TrackMin::Kind::Auto, 0}, {TrackMax::Kind::Fr, *n}};
    }
    if (const std::optional<float> n = number_before(t, "%")) {
        return {{TrackMin::Kind::Percent, *n / 100.0f}, {TrackMax::Kind::Percent, *n / 100.0f}};
    }
    if (const std::optional<float> px = value::parse_px(t, PLAIN_FONT_SIZE)) {
        return {{TrackMin::Kind::Length, *px}, {TrackMax::Kind::Length, *px}};
    }
    return Track::auto_();
}

std::vector<solver::Track> grid_tracks(std::optional<std::string_view> text) {
    std::vector<Track> out;
    if (!text) return out;
    const std::optional<std::string> unnamed = without_line_names(value::trim(*text));
    if (!unnamed) return out;
    const std::string_view t = value::trim(*unnamed);
    if (t.empty() || t == "none") return out;
    for (std::string_view raw : value::css_value_tokens(t)) {
        if (out.size() >= solver::MAX_TRACKS) break;
        const std::string_view token = value::trim(raw);
        if (token.starts_with("repeat(") && token.ends_with(")")) {
            const std::string_view inner = token.substr(7, token.size() - 8);
            const std::size_t comma = inner.find(',');
            if (comma != std::string_view::npos) {
                if (const std::optional<std::uint64_t> n =
                        unsigned_decimal(value::trim(inner.substr(0, comma)), solver::MAX_TRACKS)) {
                    std::vector<Track> piece;
                    for (std::string_view p : value::css_value_tokens(inner.substr(comma + 1))) {
                        piece.push_back(track_of(p));
                    }
                    // Only as many copies as the track bound leaves room for.
                    for (std::uint64_t i = 0; i < *n && !piece.empty(); ++i) {
                        for (const Track& track : piece) {
                            if (out.size() >= solver::MAX_TRACKS) break;
                            out.push_back(track);
                        }
                        if (out.size() >= solver::MAX_TRACKS) break;
                    }
                    continue;
                }
            }
        }
        out.push_back(track_of(token));
    }
    // CSS Grid §7.2: a negative size or flex factor makes the whole list
    // invalid, as if it were not given.
    if (!std::all_of(out.begin(), out.end(), non_negative)) out.clear();
    return out;
}

std::vector<solver::Track> axis_tracks(const ComputedStyle& style, std::string_view longhand,
                                       bool column) {
    if (const std::optional<std::string_view> v = prop_view(style, longhand)) {
        std::vector<Track> tracks = grid_tracks(*v);
        if (!tracks.empty()) return tracks;
    }
    std::optional<std::string_view> shorthand = prop_view(style, "grid-template");
    if (!shorthand) shorthand = prop_view(style, "grid");
    if (!shorthand) return {};
    return template_tracks(*shorthand, column);
}

std::vector<solver::Track> template_tracks(std::string_view shorthand, bool column) {
    const std::size_t slash = shorthand.find('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view part = column ? shorthand.substr(slash + 1) : shorthand.substr(0, slash);
    const std::string cleaned = without_quoted(part);
    const std::string_view t = value::trim(cleaned);
    if (t.empty()) return {};
    return grid_tracks(t);
}

std::vector<solver::Track> fill_tracks(std::vector<solver::Track> tracks, std::size_t count) {
    if (!tracks.empty()) return tracks;
    return std::vector<Track>(std::min(count, solver::MAX_TRACKS), Track::auto_());
}

solver::GridPlacement grid_placement(std::string_view text) {
    if (text.starts_with("span")) {
        const std::optional<std::uint64_t> n =
            unsigned_decimal(value::trim(text.substr(4)), std::uint64_t{1} << 17);
        if (n && *n <= std::numeric_limits<std::uint16_t>::max()) {
            return solver::GridPlacement::span(static_cast<std::uint16_t>(*n));
        }
    }
    if (const std::optional<std::int16_t> n = signed16(text)) {
        return solver::GridPlacement::line(*n);
    }
    return solver::GridPlacement::auto_();
}

std::optional<solver::GridLine> grid_line(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::string_view t = value::trim(*text);
    if (t.empty() || value::iequals_ascii(t, "auto")) return std::nullopt;
    const std::size_t slash = t.find('/');
    const std::string_view start = value::trim(t.substr(0, slash));
    const std::string_view end =
        slash == std::string_view::npos ? std::string_view() : value::trim(t.substr(slash + 1));
    return solver::GridLine{grid_placement(start), grid_placement(end)};
}

// ---------------------------------------------------------------------------
// Measuring

solver::Size measure_item(std::optional<float> known_width, std::optional<float> known_height,
                          solver::AvailableSpace available_width, const LayoutBox& child,
                          block::BlockCtx& ctx, float parent_font_size) {
    std::optional<float> w;
    if (child.image_src && child.src_is_replaced) {
        const value::BoxStyle& s = child.resolved(parent_font_size, 0, ctx.memo.styles);
        const float insets = block::horizontal_insets(s);
        if (std::holds_alternative<value::LengthPct::Px>(s.width.v)) {
            w = s.width.resolve_or(0, 0) + insets;
        } else if (ctx.images().resolver != nullptr) {
            if (const auto bytes = ctx.images().resolver->resolve(*child.image_src)) {
                if (const auto info = image::probe(*bytes)) {
                    w = static_cast<float>(info->width) + insets;
                }
            }
        }
    }
    if (!w && known_width) w = *known_width;
    if (!w && available_width.kind == solver::AvailableSpace::Kind::MinContent) {
        // A min-content probe: the longest piece of its content that cannot
        // break. Only its width is read (solver::MeasureFn), so the item is
        // not laid out.
        return {intrinsic::content_min_width(child, ctx), known_height.value_or(0)};
    }
    if (!w) {
        const float n = natural_width(child, ctx);
        const std::optional<float> a = available_width.as_definite();
        w = a ? std::min(*a, n) : n;
    }
    // Keyed by the exact width (its bits, -0 read as 0): a height measured
    // at a nearby width may come from lines broken differently.
    const float width = std::max(std::isfinite(*w) ? *w : 0.0f, 0.0f) + 0.0f;
    const std::uint32_t key = std::bit_cast<std::uint32_t>(width);

    float W = 0;
    float H = 0;
    const std::vector<block::MeasureEntry>& measures = ctx.measures(child);
    const auto hit = std::find_if(measures.begin(), measures.end(),
                                  [&](const block::MeasureEntry& e) { return e.key == key; });
    if (hit != measures.end()) {
        W = hit->width;
        H = hit->height;
    } else {
        const value::BoxStyle& s = child.resolved(parent_font_size, width, ctx.memo.styles);
        // Measured on its own, at the origin, as wide as its containing
        // block, in a formatting context of its own; only its size is read.
        block::Constraints measuring;
        measuring.positioned = block::ContainingBlock{0, 0, width, 0};
        measuring.initial = block::ContainingBlock{0, 0, width, 0};
        measuring.mode = block::Mode::Measure;
        const fragment::Fragment frag =
            block::layout_box_sized_impl(child, s, measuring, ctx, true, 0, 0, width);
        ctx.drop_lints();
        W = frag.width;
        H = frag.height;
        ctx.measures(child).push_back({key, W, H});
    }
    return {known_width.value_or(W), known_height.value_or(H)};
}

void solve(solver::Tree& tree, solver::NodeId root, const std::vector<LayoutBox>& items,
           block::BlockCtx& ctx, float parent_font_size, float available_width) {
    const solver::MeasureFn measure =
        [&](std::optional<float> kw, std::optional<float> kh, solver::AvailableSpace aw,
            solver::AvailableSpace, std::optional<std::size_t> context) -> solver::Size {
        if (!context || *context >= items.size()) throw error::InternalError("leaf context");
        return measure_item(kw, kh, aw, items[*context], ctx, parent_font_size);
    };
    tree.compute_layout(root, definite(available_width), solver::AvailableSpace::max_content(),
                        measure);
}

std::vector<fragment::Fragment> place_items(const solver::Tree& tree,
                                            const std::vector<solver::NodeId>& nodes,
                                            const std::vector<LayoutBox>& items,
                                            const block::ContentBox& content,
                                            block::BlockCtx& ctx, bool positioned) {
    const float cx = content.x;
    const float cy = content.y;
    const float parent_font_size = content.font_size;
    std::vector<fragment::Fragment> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size() && i < nodes.size(); ++i) {
        // At the solver's exact size: the size it measured the item at. A
        // width rounded to whole pixels could break the item's lines
        // differently from the height its line or track was sized by.
        const solver::Layout& l = tree.unrounded_layout(nodes[i]);
        value::BoxStyle s = items[i].resolved(parent_font_size, l.width, ctx.memo.styles);
        if (s.position == value::Position::Fixed ||
            (s.position == value::Position::Absolute && !positioned)) {
            const value::BoxStyle& cs =
                items[i].resolved(parent_font_size, content.width, ctx.memo.styles);
            out.push_back(block::place_out_of_flow(items[i], cs, content, ctx,
                                                   cx + cs.margin[value::LEFT],
                                                   cy + cs.margin[value::TOP]));
            continue;
        }
        if (!std::holds_alternative<value::LengthPct::Px>(s.height.v)) {
            s.height = value::LengthPct::px(std::max(l.height - vertical_insets(s), 0.0f));
            s.border_box = false;
        }
        // Laid out in place rather than at the origin and moved: positioned
        // descendants whose containing block lies outside the item are
        // placed against it in layout coordinates and must not move again.
        out.push_back(block::layout_box_sized_impl(items[i], s, content.inner, ctx, true, cx + l.x,
                                                   cy + l.y, l.width));
    }
    return out;
}

block::Laid solve_and_place(solver::Tree& tree, solver::NodeId root,
                            const std::vector<solver::NodeId>& leaves,
                            const std::vector<LayoutBox>& items, const block::ContentBox& content,
                            block::BlockCtx& ctx, bool positioned) {
    solve(tree, root, items, ctx, content.font_size, content.width);
    block::Laid laid;
    if (content.inner.mode == block::Mode::Normal) {
        laid.children = place_items(tree, leaves, items, content, ctx, positioned);
    }
    laid.content_height = tree.unrounded_layout(root).height;
    return laid;
}

// ---------------------------------------------------------------------------
// Containers

namespace {

// The container's height for the solver: the definite content height block
// layout computed for it, else its CSS height (a percentage it cannot
// resolve counts as auto there).
Dimension container_height(const value::BoxStyle& style, const block::ContentBox& content) {
    const float definite = content.inner.parent_height;
    if (definite > 0) return Dimension::length(definite);
    return dimension_of(style.height);
}

// A height limit of the container as a content-box length: a border-box
// px limit loses the vertical padding and borders.
Dimension content_limit(const value::BoxStyle& style, const value::LengthPct& limit) {
    Dimension d = dimension_of(limit);
    if (style.border_box && d.kind == Dimension::Kind::Length) {
        d.value = std::max(d.value - vertical_insets(style), 0.0f);
    }
    return d;
}

}  // namespace

solver::Style container_record(const value::BoxStyle& style, const block::ContentBox& content) {
    solver::Style r;
    r.size = {Dimension::length(content.width), container_height(style, content)};
    r.margin = {Dimension::length(0), Dimension::length(0), Dimension::length(0),
                Dimension::length(0)};
    return r;
}

block::Laid layout_flex(const LayoutBox& box, const value::BoxStyle& style,
                        const block::ContentBox& content, block::BlockCtx& ctx) {
    const std::vector<LayoutBox>& items = std::get<boxgen::FlexKind>(box.kind).items;
    if (items.empty()) return {};
    const float fs = content.font_size;
    const solver::FlexDirection direction = flex_direction(*box.style);
    const ItemIn in = direction == solver::FlexDirection::Column ||
                              direction == solver::FlexDirection::ColumnReverse
                          ? ItemIn::Column
                          : ItemIn::Row;
    solver::Tree tree;
    std::vector<solver::NodeId> leaves;
    leaves.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::optional<solver::NodeId> leaf =
            tree.new_leaf_with_context(item_style(items[i], fs, ctx.memo.styles, in), i);
        if (!leaf) throw error::InternalError("flex leaf");
        leaves.push_back(*leaf);
    }
    const ComputedStyle& css = *box.style;
    solver::Style record = container_record(style, content);
    record.display = solver::Display::Flex;
    // The content width already honours min-width and max-width; the height
    // limits apply to the content box the record describes.
    record.min_size = {Dimension::auto_(), content_limit(style, style.min_height)};
    record.max_size = {Dimension::auto_(), content_limit(style, style.max_height)};
    record.flex_direction = direction;
    record.flex_wrap = flex_wrap(css);
    record.justify_content =
        justify_content_value(value::prop_or(css, "justify-content", "flex-start"));
    record.align_items = align_items(css);
    const float gap = std::max(
        value::parse_px(value::prop_or(css, "gap", ""), PLAIN_FONT_SIZE).value_or(0.0f), 0.0f);
    record.gap = {Dimension::length(gap), Dimension::length(gap)};

    const std::optional<solver::NodeId> root = tree.new_with_children(std::move(record), leaves);
    if (!root) throw error::InternalError("flex root");
    return solve_and_place(tree, *root, leaves, items, content, ctx,
                           style.position != value::Position::Static);
}


}  // namespace vellum::layout::flex
