#pragma once
// The CSS properties layout reads, each with a test of whether layout can
// read a value of it, so a render can report the declarations it does not
// apply. The list lives in properties.cpp, its tests call the readers layout
// uses; value::prop asserts (without NDEBUG) that layout reads no property
// missing from it.
#include <cstdint>
#include <span>
#include <string_view>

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
};

// The verdict on `property` (lower case) with `value` as written, after
// var() substitution.
Verdict judge(std::string_view property, std::string_view value);

// Whether `value` is a CSS-wide keyword (inherit, initial, unset, revert,
// revert-layer), which every property takes.
bool css_wide(std::string_view value);

// Whether layout reads `property`.
bool is_read(std::string_view property);

// Every property layout reads, in byte order.
std::span<const std::string_view> read_properties();

}  // namespace vellum::layout::properties
