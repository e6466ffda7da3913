#pragma once
// Footnote sources and numbering, and the running header and footer bands.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "image.hpp"
#include "layout/fragment.hpp"
#include "node.hpp"
#include "paginate/paginate.hpp"
#include "style/cascade.hpp"
#include "template/template.hpp"
#include "text/registry.hpp"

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
    const std::vector<style::parser::AtRule>* at_rules = nullptr;
    std::shared_ptr<text::registry::FontRegistry> registry;
    const image::ImageResolver* images = nullptr;
    RegionCache* cache = nullptr;  // optional; owned by the render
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

struct FootnoteSrc {
    std::vector<node::Node> body;
    std::optional<std::string> mark;
};

// The mark of each footnote source, by index; none for a footnote whose call
// lays out nothing (hidden, or inside content that is not laid out): it
// shows nowhere and takes no number.
using Marks = std::vector<std::optional<std::string>>;

// Appends the footnotes found in one top-level node, depth first; a footnote
// inside a footnote belongs to the outer one's body.
void collect_footnotes_node(const node::Node& node, std::vector<FootnoteSrc>& sources);
// The "footnote-reset" value of the first footnote in the node that has one.
std::optional<std::string> find_reset_node(const node::Node& node);
// Running numbers over the footnotes with a call (`called`, by source); an
// author's mark is kept and consumes no number.
Marks continuous_marks(const std::vector<FootnoteSrc>& sources, const std::vector<bool>& called);
// Numbers restarting on each page, in the order of the calls on the page.
Marks page_reset_marks(const std::vector<FootnoteSrc>& sources,
                       const std::vector<paginate::Page>& pages);
// The paragraph a footnote is laid out as: `p.footnote` with the mark first.
node::Document note_nodes(std::string_view mark, const std::vector<node::Node>& body);
// One note per source; a source without a mark is not laid out (no lines).
std::vector<paginate::footnotes::Note> flow_notes(
    const style::cascade::Cascade& cascade,
    const std::shared_ptr<text::registry::FontRegistry>& fonts,
    const std::vector<FootnoteSrc>& sources, const Marks& marks, const PageGeometry& geometry,
    error::Diagnostics& diagnostics);
// Gives every footnote call in the tree the index of the source it stands
// for (below `count`) and returns, per source, whether it has a call.
std::vector<bool> tag_markers_in(layout::fragment::Fragment& fragment, std::size_t count);

// Renders, parses, styles and lays out one running region ("__header__" or
// "__footer__") for the given page; nothing when the program has no such region.
std::expected<std::optional<layout::fragment::Fragment>, error::CompileError> render_region(
    const RegionCtx& ctx, std::string_view name, const PageInfo& info,
    error::Diagnostics& diagnostics);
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
