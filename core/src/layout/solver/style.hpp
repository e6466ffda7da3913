#pragma once
// The vocabulary of the flexbox and grid solver: finished style values per
// node (no CSS text reaches the solver), the sizes a leaf is measured under,
// and the layout read back. Lengths are CSS pixels; percentages are
// fractions (50% is 0.5).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vellum::layout::solver {

// A size as handed to the solver: auto, a length or a fraction of the
// containing size.
struct Dimension {
    enum class Kind : std::uint8_t { Auto, Length, Percent };
    Kind kind = Kind::Auto;
    float value = 0;

    static Dimension auto_() { return {}; }
    static Dimension length(float v) { return {Kind::Length, v}; }
    static Dimension percent(float fraction) { return {Kind::Percent, fraction}; }
    bool is_auto() const { return kind == Kind::Auto; }
    // Pixels against `basis` (absent when the basis is indefinite), or
    // nothing for auto, an unresolvable percentage or a non-finite result.
    std::optional<float> resolve(std::optional<float> basis) const;

    bool operator==(const Dimension&) const = default;
};

enum class Display : std::uint8_t { Flex, Grid };
enum class Position : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };

// Item alignment (align-items, align-self, justify-items, justify-self).
enum class AlignItems : std::uint8_t { Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
// Content distribution (justify-content, align-content).
enum class AlignContent : std::uint8_t {
    Start,
    End,
    FlexStart,
    FlexEnd,
    Center,
    Stretch,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly,
};

// The most tracks of one axis a grid keeps from its template, and the
// furthest an item's lines and spans may reach beyond the explicit grid.
inline constexpr std::size_t MAX_TRACKS = 1000;

// One grid track: its minimum and maximum sizing functions.
struct TrackMin {
    enum class Kind : std::uint8_t { Length, Percent, Auto, MinContent, MaxContent };
    Kind kind = Kind::Auto;
    float value = 0;  // pixels or fraction

    bool operator==(const TrackMin&) const = default;
};
struct TrackMax {
    enum class Kind : std::uint8_t { Length, Percent, Auto, MinContent, MaxContent, Fr };
    Kind kind = Kind::Auto;
    float value = 0;  // pixels, fraction or flex factor

    bool operator==(const TrackMax&) const = default;
};
struct Track {
    TrackMin min;
    TrackMax max;

    static Track auto_() { return {}; }
    bool operator==(const Track&) const = default;
};

// A grid line placement: auto, line n (negative counts from the end) or
// span n.
struct GridPlacement {
    enum class Kind : std::uint8_t { Auto, Line, Span };
    Kind kind = Kind::Auto;
    std::int32_t value = 0;  // a signed 16-bit line or an unsigned 16-bit span

    static GridPlacement auto_() { return {}; }
    static GridPlacement line(std::int16_t n) { return {Kind::Line, n}; }
    static GridPlacement span(std::uint16_t n) { return {Kind::Span, n}; }
    bool operator==(const GridPlacement&) const = default;
};
struct GridLine {
    GridPlacement start;
    GridPlacement end;

    bool operator==(const GridLine&) const = default;
};

// Edge order of the four-sided fields.
inline constexpr int LEFT = 0;
inline constexpr int RIGHT = 1;
inline constexpr int TOP = 2;
inline constexpr int BOTTOM = 3;

// The style record of one node. Containers read the container fields, items
// the item fields; unset alignments fall back to the solver's defaults
// (align-self to the container's align-items, which defaults to stretch).
struct Style {
    Display display = Display::Flex;
    Position position = Position::Relative;
    std::array<Dimension, 4> inset{};   // left, right, top, bottom
    std::array<Dimension, 2> size{};    // width, height
    std::array<Dimension, 2> min_size{};
    std::array<Dimension, 2> max_size{};
    std::array<Dimension, 4> margin{Dimension::length(0), Dimension::length(0),
                                    Dimension::length(0), Dimension::length(0)};
    float flex_grow = 0;
    float flex_shrink = 1;
    Dimension flex_basis;
    // A flex item's preferred main size when it is not its `size` (a row
    // item's width, which reaches the solver as its basis): it caps the
    // item's automatic minimum as the specified size suggestion of CSS
    // Flexbox §4.5. Auto for none.
    Dimension specified_main;
    std::optional<AlignItems> align_self;
    std::optional<AlignItems> justify_self;
    std::optional<AlignItems> align_items;
    std::optional<AlignItems> justify_items;
    std::optional<AlignContent> justify_content;
    std::optional<AlignContent> align_content;
    std::array<Dimension, 2> gap{Dimension::length(0), Dimension::length(0)};  // column, row
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    std::vector<Track> grid_template_columns;
    std::vector<Track> grid_template_rows;
    GridLine grid_column;
    GridLine grid_row;
    // Padding plus border of an item sized as a content box, per axis
    // (width, height): its size, minimum, maximum and flex basis are content
    // sizes, and the solver adds these to work with border boxes. 0 for a
    // border-box item.
    std::array<float, 2> content_insets{0, 0};
};

// The space a node is laid out in, per axis: a definite size or a min-content
// or max-content constraint.
struct AvailableSpace {
    enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
    Kind kind = Kind::MaxContent;
    float value = 0;

    static AvailableSpace definite(float v) { return {Kind::Definite, v}; }
    static AvailableSpace min_content() { return {Kind::MinContent, 0}; }
    static AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
    bool is_definite() const { return kind == Kind::Definite; }
    std::optional<float> as_definite() const {
        return kind == Kind::Definite ? std::optional<float>(value) : std::nullopt;
    }
};

struct Size {
    float width = 0;
    float height = 0;
};

// The measure callback: a leaf's border-box size, given the dimensions the
// solver already knows, the available space and the leaf's context. A
// min-content available width without a known width asks for the leaf's
// min-content width, that of its content whatever width the leaf itself
// asks for (the solver applies a leaf's own sizes): the solver reads only
// the width of that answer.
using MeasureFn = std::function<Size(std::optional<float> known_width,
                                     std::optional<float> known_height,
                                     AvailableSpace available_width,
                                     AvailableSpace available_height,
                                     std::optional<std::size_t> context)>;

// A node's position (relative to its parent's top-left corner) and size.
struct Layout {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

}  // namespace vellum::layout::solver
