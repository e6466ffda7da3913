#pragma once
// The CSS properties layout reads, each with a test of whether layout can
// read a value of it, and beside them what layout and the page painter
// leave aside of what they read: values that are never drawn, and
// declarations that have no effect where layout meets them. A render reports
// from both the declarations it does not apply. The lists live in
// properties.cpp, their tests call the readers layout uses; value::prop
// asserts (without NDEBUG) that layout reads no property missing from READ.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "../error.hpp"
#include "../style/cascade.hpp"

namespace vellum::layout::properties {

// What layout makes of one declaration.
enum class Verdict : std::uint8_t {
    // Read: a value layout reads, at least in part, or one it takes as the
    // property's default on purpose. Custom properties and the CSS-wide
    // keywords count as applied too.
    Applied,
    // A property nothing in layout reads.
    NotRead,
    // A property layout reads, with a value it cannot read: the declaration
    // has no effect.
    NotUnderstood,
    // A value layout reads that is never drawn as asked (a rounded corner,
    // a shadow, a dashed border).
    LeftAside,
};

struct Judgement {
    Verdict verdict = Verdict::Applied;
    std::string_view reason;  // why it is not applied; empty when it is
};

// The judgement on `property` (lower case) with `value` as written, after
// var() substitution.
Judgement judge(std::string_view property, std::string_view value);

// Where layout meets declarations that have no effect there.
enum class Place : std::uint8_t {
    InlineElement,  // an inline element, whose content joins its block's lines
    FlowBlock,      // a block in flow, not positioned (nor a table)
    Table,          // a table box
    TableCell,
    TableColumn,    // col and colgroup
    FlexContainer,
    GridItem,
    Root,           // the html and body elements, which make no box
    Line,           // a line of text (layout decides: line-height)
};

// Reports each declaration of `style` that has no effect at `place` (those
// the table tells by their value) as UnsupportedCss.
void report_left_aside(const style::cascade::ComputedStyle& style, Place place,
                       error::Diagnostics& out);
// Reports one declaration that layout found to have no effect at `place`
// (one of the table's entries for that place).
void report_left_aside(std::string_view property, std::string_view value, Place place,
                       error::Diagnostics& out);

// The message of a piece of CSS not applied: "CSS not applied: WHAT (WHY)".
std::string not_applied(std::string_view what, std::string_view why);
// "property: value", a long value cut (error::shown).
std::string declaration_text(std::string_view property, std::string_view value);

// Whether `value` is a CSS-wide keyword (inherit, initial, unset, revert,
// revert-layer), which every property takes.
bool css_wide(std::string_view value);

// Whether layout reads `property`.
bool is_read(std::string_view property);

// Every property layout reads, in byte order.
std::span<const std::string_view> read_properties();

}  // namespace vellum::layout::properties
