#pragma once
// Page size, margins and band heights, in CSS pixels.
#include <expected>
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

std::expected<PageGeometry, error::CompileError> resolve_geometry(
    const std::vector<style::parser::AtRule>& at_rules, const PageGeometry& defaults);

// Whether the page leaves room for a body: some width between the side
// margins, some height between the margins and the running bands. The fault
// names the page's size, margins and bands.
std::expected<void, error::CompileError> check_body_room(const PageGeometry& geometry);

}  // namespace vellum::paginate::geometry
