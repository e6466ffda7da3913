#pragma once
// The running header and footer bands: each page's region template rendered,
// laid out at the page's content width, clipped to its band and stored in the
// page.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../error.hpp"
#include "../image.hpp"
#include "../layout/fragment.hpp"
#include "../paginate/paginate.hpp"
#include "../style/cascade.hpp"
#include "audit.hpp"
#include "../template/template.hpp"
#include "../text/registry.hpp"

namespace vellum {

// The last layout of each running region in one render, by the region's
// rendered HTML: a band whose HTML repeats (a header that does not show the
// page number) is laid out once and copied for the other pages.
struct RegionCache {
    struct Entry {
        bool valid = false;
        std::string html;
        layout::fragment::Fragment laid;
        std::vector<error::Lint> lints;  // what laying it out reported
    };
    Entry header;
    Entry footer;
};

// What the band operations borrow for the whole render.
struct RegionCtx {
    std::optional<std::int64_t> now;
    const template_::Program* program = nullptr;
    PyObject* data = nullptr;  // borrowed: the caller's converted data
    const style::cascade::Cascade* cascade = nullptr;
    std::shared_ptr<text::registry::FontRegistry> registry;
    const image::ImageResolver* images = nullptr;
    RegionCache* cache = nullptr;  // optional; owned by the render
    render::CssAudit* audit = nullptr;  // optional; told of the regions' CSS
};

// The page facts a region template sees as `page`.
struct PageInfo {
    std::uint32_t number = 1;
    std::uint32_t total = 1;
    bool is_first = true;
    bool is_last = true;
};

// The record used to measure bands before pagination.
inline constexpr PageInfo MEASURE_PAGE_INFO{1, 1, true, true};

}  // namespace vellum

namespace vellum::render {

// Renders, parses, styles and lays out one running region ("__header__" or
// "__footer__") for the given page, at the content width of `geometry`;
// nothing when the program has no such region.
std::expected<std::optional<layout::fragment::Fragment>, error::CompileError> render_region(
    const RegionCtx& ctx, std::string_view name, const PageInfo& info,
    const PageGeometry& geometry, error::Diagnostics& diagnostics);
// Renders the region for this page, clips it to its band and stores it.
std::expected<void, error::CompileError> place_band(const RegionCtx& ctx, paginate::Page& page,
                                                    const PageInfo& info, std::string_view name,
                                                    error::Diagnostics& diagnostics);

// Drops the region's top-level boxes that start at or below the band height.
void clip_region(layout::fragment::Fragment& fragment, error::Diagnostics& diagnostics,
                 float band_height);
void store_band(paginate::Page& page, std::string_view name,
                std::vector<layout::fragment::Fragment> fragments);

}  // namespace vellum::render
