/*
 * Renders the running header and footer of one page. region_context builds a Python dict of page
 * facts plus the caller's data, and render_region turns the region template into HTML. It then
 * either replays the cached layout of identical HTML, or parses, audits, styles and lays out the
 * HTML at the content width and refreshes the cache. place_band clips the result to its band,
 * moves it into page coordinates and stores its top-level boxes in the page. Clipping comes before
 * the move because it compares y against the band height in region-local coordinates.
 */
#include "bands.hpp"

#include <algorithm>

#include "../layout/layout.hpp"
#include "../template/markup.hpp"
#include "html_audit.hpp"

namespace vellum::render {

namespace {

// Adds `value` under `key`, taking the reference; a failure is internal.
void set_item(PyObject* dict, const char* key, py::Ref value) {
    // A null value means its creation failed. PyDict_SetItemString adds its own reference, so the
    // Ref still releases ours on return.
    if (!value || PyDict_SetItemString(dict, key, value.get()) != 0) {
        throw error::InternalError("could not build the running region's template context");
    }
}

// {"page": {number, total, is_first, is_last}, "data": the caller's data}.
py::Ref region_context(const RegionCtx& ctx, const PageInfo& info) {
    py::Ref page = py::Ref::steal(PyDict_New());
    py::Ref context = py::Ref::steal(PyDict_New());
    if (!page || !context) throw error::InternalError("could not build the running region's template context");
    set_item(page.get(), "number", py::Ref::steal(PyLong_FromUnsignedLong(info.number)));
    set_item(page.get(), "total", py::Ref::steal(PyLong_FromUnsignedLong(info.total)));
    set_item(page.get(), "is_first", py::Ref::steal(PyBool_FromLong(info.is_first)));
    set_item(page.get(), "is_last", py::Ref::steal(PyBool_FromLong(info.is_last)));
    set_item(context.get(), "page", std::move(page));
    // Borrowed, because the dict takes its own reference; null data shows as None to the template.
    set_item(context.get(), "data", py::Ref::borrow(ctx.data != nullptr ? ctx.data : Py_None));
    return context;
}

}  // namespace

std::expected<std::optional<layout::fragment::Fragment>, error::CompileError> render_region(
    const RegionCtx& ctx, std::string_view name, const PageInfo& info,
    const PageGeometry& geometry, error::Diagnostics& diagnostics) {
    // Any name other than "__header__" is treated as the footer, here and for the cache slot
    // below.
    const bool present = name == "__header__" ? ctx.program->has_header : ctx.program->has_footer;
    if (!present) return std::nullopt;

    const py::Ref context = region_context(ctx, info);
    auto html = template_::render_named_text(*ctx.program, name, context.get(), ctx.now);
    if (!html) return std::unexpected(std::move(html.error()));
    RegionCache::Entry* cached = nullptr;
    if (ctx.cache != nullptr) {
        cached = name == "__header__" ? &ctx.cache->header : &ctx.cache->footer;
        // The same HTML lays out the same: the earlier layout and its reports
        // (those told once per render only if not told yet).
        if (cached->valid && cached->html == html->text) {
            for (const error::Lint& lint : cached->lints) {
                if (lint.code == error::LintCode::UnsupportedCss) {
                    diagnostics.push_once(lint.code, lint.message);
                } else {
                    diagnostics.lints.push_back(lint);
                }
            }
            return cached->laid;
        }
    }
    auto parsed = template_::markup::parse_with_roots(html->text);
    if (!parsed) {
        return std::unexpected(template_::locate_in_template(*ctx.program, std::move(parsed.error())));
    }
    // The template's own style sheets and html/body elements go to the audit before styling, which
    // reports the rest of the CSS through the same audit as its watch.
    if (ctx.audit != nullptr) {
        ctx.audit->template_sheets(parsed->sheets);
        ctx.audit->root_elements(parsed->roots);
    }
    const auto styled = style::cascade::style_tree(parsed->document, *ctx.cascade, ctx.audit);
    audit_html(styled, HtmlPlace::Band, diagnostics);
    // Content width, never negative: a 595-wide page with margins of 72 on each side lays out at
    // 451.
    const float width =
        std::max(geometry.width - (geometry.margin_right + geometry.margin_left), 0.0f);
    // Marks where this layout's lints begin, so only those are cached with it.
    const std::size_t lints_before = diagnostics.lints.size();
    layout::fragment::Fragment laid = layout::layout(styled, ctx.registry, diagnostics, width);
    if (cached != nullptr) {
        // If copying the HTML, fragment or lints throws, the entry stays invalid instead of
        // pairing new HTML with an old layout.
        cached->valid = false;  // stays so if a copy below fails
        cached->html.assign(html->text);
        cached->laid = laid;
        cached->lints.assign(diagnostics.lints.begin() + static_cast<std::ptrdiff_t>(lints_before),
                             diagnostics.lints.end());
        cached->valid = true;
    }
    return laid;
}

void clip_region(layout::fragment::Fragment& fragment, error::Diagnostics& diagnostics,
                 float band_height) {
    auto& kids = fragment.children;
    const std::size_t before = kids.size();
    // Only top-level boxes are tested, so one starting inside the band but running past it is
    // kept; a NaN y fails the comparison and is dropped.
    std::erase_if(kids, [band_height](const layout::fragment::Fragment& f) {
        return !(f.y < band_height);
    });
    // Half a point of slack: with a band 40 high, a height of 40.4 is not reported but 40.6 is.
    if (kids.size() != before || fragment.height > band_height + 0.5f) {
        diagnostics.push(error::LintCode::RegionOverflow,
                         "running region content taller than its band was clipped");
    }
}

void store_band(paginate::Page& page, std::string_view name,
                std::vector<layout::fragment::Fragment> fragments) {
    (name == "__header__" ? page.header : page.footer) = std::move(fragments);
}

std::expected<void, error::CompileError> place_band(const RegionCtx& ctx, paginate::Page& page,
                                                    const PageInfo& info, std::string_view name,
                                                    error::Diagnostics& diagnostics) {
    auto region = render_region(ctx, name, info, page.geometry, diagnostics);
    if (!region) return std::unexpected(std::move(region.error()));
    // No such region: the page's band is left as it was.
    if (!*region) return {};
    layout::fragment::Fragment& fragment = **region;
    const PageGeometry& g = page.geometry;
    const bool header = name == "__header__";
    const float band_height = header ? g.header_height : g.footer_height;
    // The footer band ends at the bottom margin: page height 842, bottom margin 36 and footer
    // height 30 put its top at 776.
    const float band_top = header ? g.margin_top : g.height - g.margin_bottom - g.footer_height;
    clip_region(fragment, diagnostics, band_height);
    fragment.translate(g.margin_left, band_top);
    // Only the children are kept; the region's root box is discarded.
    store_band(page, name, std::move(fragment.children));
    return {};
}

}  // namespace vellum::render
