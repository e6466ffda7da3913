#pragma once
// Page size, margins and band heights, in CSS pixels.
#include <expected>
#include <string>
#include <vector>

#include "../error.hpp"
#include "../style/parser.hpp"

namespace vellum {

struct PageGeometry {
    float margin_top = 0;
    float margin_right = 0;
    float margin_bottom = 0;
    float margin_left = 0;
    float width = 0;
    float height = 0;
    float header_height = 0;
    float footer_height = 0;
};

}  // namespace vellum

namespace vellum::paginate::geometry {

// A4 portrait with 20 mm margins, in CSS pixels.
inline constexpr PageGeometry DEFAULT_GEOMETRY{
    .margin_top = 75.59055f,
    .margin_right = 75.59055f,
    .margin_bottom = 75.59055f,
    .margin_left = 75.59055f,
    .width = 793.7008f,
    .height = 1122.5198f,
    .header_height = 0,
    .footer_height = 0,
};

// A declaration of the first @page rule that the geometry does not apply.
struct UnreadDeclaration {
    std::string property;  // lower-cased
    std::string value;     // trimmed, as written
    // A property the geometry reads (margin, its longhands), with a value it
    // cannot read; otherwise a property it does not read.
    bool property_read = false;
};

// The page size and margins from the first @page rule without a page
// selector over `defaults`; declarations of that rule it does not apply go
// to `unread` when given.
std::expected<PageGeometry, error::CompileError> resolve_geometry(
    const std::vector<style::parser::AtRule>& at_rules, const PageGeometry& defaults,
    std::vector<UnreadDeclaration>* unread = nullptr);

// Whether the page leaves room for a body: some width between the side
// margins, some height between the margins and the running bands. The fault
// names the page's size, margins and bands.
std::expected<void, error::CompileError> check_body_room(const PageGeometry& geometry);

}  // namespace vellum::paginate::geometry
