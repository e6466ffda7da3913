/*
 * Builds the footnote sources of a document, gives them marks, lays out their bodies as notes, and
 * renders the running header and footer bands of each page. Footnotes follow one path:
 * collect_footnotes_node gathers the sources from the node tree, tag_markers_in records on the
 * laid-out fragments which source each call stands for, and either continuous_marks or
 * page_reset_marks (which reads the marker indices of each page's body) assigns marks. flow_notes
 * then lays each marked source out as lines with a height. Bands go through place_band, which
 * calls render_region (template with a page context, an HTML-keyed cache in the RegionCtx shared
 * across pages, parse, style, layout), then clips, positions and stores the result.
 */
#include "render.hpp"

#include <algorithm>

#include "layout/layout.hpp"
#include "paginate/footnotes.hpp"
#include "paginate/geometry.hpp"
#include "template/markup.hpp"

namespace vellum::render {

void collect_footnotes_node(const node::Node& node, std::vector<FootnoteSrc>& sources) {
    if (!node.is_element()) return;
    const node::Element& e = node.as_element();
    if (e.t() == node::TKind::Footnote) {
        // The body is a copy of the footnote's children; the mark stays empty unless the element
        // has a "mark" attribute, whose text the marking functions keep as it is.
        FootnoteSrc src{e.children, std::nullopt};
        if (const std::string* mark = e.attr("mark")) src.mark = *mark;
        sources.push_back(std::move(src));
        return;
    }
    for (const node::Node& child : e.children) collect_footnotes_node(child, sources);
}

// Pre-order search: a footnote without the attribute does not end the search, and its own children
// are searched too, so a reset written on a nested footnote is still found.
std::optional<std::string> find_reset_node(const node::Node& node) {
    if (!node.is_element()) return std::nullopt;
    const node::Element& e = node.as_element();
    if (e.t() == node::TKind::Footnote) {
        if (const std::string* reset = e.attr("footnote-reset")) return *reset;
    }
    for (const node::Node& child : e.children) {
        if (auto found = find_reset_node(child)) return found;
    }
    return std::nullopt;
}

Marks continuous_marks(const std::vector<FootnoteSrc>& sources, const std::vector<bool>& called) {
    Marks marks(sources.size());
    unsigned counter = 0;
    // The loop stops at the shorter of the two vectors, so sources past the end of `called` keep
    // no mark. Example: sources [none, "*", none, none] with called [t, t, f, t] give "1", "*",
    // nothing, "2".
    for (std::size_t i = 0; i < sources.size() && i < called.size(); ++i) {
        if (!called[i]) continue;
        marks[i] = sources[i].mark ? *sources[i].mark : std::to_string(++counter);
    }
    return marks;
}

node::Document note_nodes(std::string_view mark, const std::vector<node::Node>& body) {
    std::vector<node::Node> children;
    children.reserve(body.size() + 1);
    // The trailing space separates the mark from the body. Example: mark "3" and a body "See p. 4"
    // give <p class="footnote">"3 " "See p. 4"</p>.
    children.push_back(node::Node::text(std::string(mark) + " "));
    children.insert(children.end(), body.begin(), body.end());
    node::Document doc;
    doc.push_back(node::Node::element(
        node::Element{std::string("p"), {node::Attr{"class", "footnote"}}, std::move(children)}));
    return doc;
}

std::vector<bool> tag_markers_in(layout::fragment::Fragment& fragment, std::size_t count) {
    std::vector<bool> called(count, false);
    // Once every source has its call nothing else changes.
    std::size_t found = 0;
    // Iterative depth-first walk; children are pushed in reverse so they are popped in document
    // order. With `count` zero the loop never runs.
    std::vector<layout::fragment::Fragment*> stack{&fragment};
    while (!stack.empty() && found < count) {
        layout::fragment::Fragment* f = stack.back();
        stack.pop_back();
        // A call whose index is not below `count` is ignored. `found` counts distinct sources
        // only, so a second call for the same source is tagged but does not bring the end of the
        // walk closer.
        if (const auto* m = f->marker();
            m != nullptr && m->kind == node::TKind::Footnote && m->footnote && *m->footnote < count) {
            f->markers.push_back(*m->footnote);
            if (!called[*m->footnote]) {
                called[*m->footnote] = true;
                ++found;
            }
        }
        for (auto it = f->children.rbegin(); it != f->children.rend(); ++it) stack.push_back(&*it);
    }
    return called;
}

Marks page_reset_marks(const std::vector<FootnoteSrc>& sources,
                       const std::vector<paginate::Page>& pages) {
    Marks marks(sources.size());
    for (const paginate::Page& page : pages) {
        std::vector<std::uint32_t> indices;
        for (const layout::fragment::Fragment& f : page.body) {
            paginate::footnotes::collect_marker_indices(f, indices);
        }
        // The counter restarts for each page. A source whose calls appear on several pages keeps
        // the mark from the last of them, since marks[i] is overwritten. Example: page 1 calls
        // sources 0 and 2, page 2 calls source 1, giving "1", "1", "2".
        unsigned counter = 0;
        for (std::uint32_t i : indices) {
            if (i >= sources.size()) continue;
            marks[i] = sources[i].mark ? *sources[i].mark : std::to_string(++counter);
        }
    }
    return marks;
}

std::vector<paginate::footnotes::Note> flow_notes(
    const style::cascade::Cascade& cascade,
    const std::shared_ptr<text::registry::FontRegistry>& fonts,
    const std::vector<FootnoteSrc>& sources, const Marks& marks, const PageGeometry& geometry,
    error::Diagnostics& diagnostics) {
    std::vector<paginate::footnotes::Note> notes;
    notes.reserve(sources.size());
    // The note width is the page's content width, clamped at zero when the margins add up to more
    // than the page width.
    const float width = std::max(geometry.width - (geometry.margin_left + geometry.margin_right), 0.0f);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // A note is added for every source, marked or not, so notes[i].index is always i and the
        // notes line up with the sources; an unmarked source leaves its note as
        // default-constructed.
        paginate::footnotes::Note& note = notes.emplace_back();
        note.index = i;
        if (i >= marks.size() || !marks[i]) continue;
        const node::Document paragraph = note_nodes(*marks[i], sources[i].body);
        const auto styled = style::cascade::style_tree(paragraph, cascade);
        const layout::fragment::Fragment laid = layout::layout(styled, fonts, diagnostics, width);
        paginate::footnotes::flatten_lines(laid, note.lines);
        // The runs of one line share its rectangle: count each line once.
        const layout::fragment::Fragment* prev = nullptr;
        for (const layout::fragment::Fragment& run : note.lines) {
            // Only consecutive runs are compared. Example: runs at y 0 (height 12), y 0 (height
            // 12) and y 12 (height 12) add up to a height of 24, not 36.
            if (prev == nullptr || run.y != prev->y || run.height != prev->height) note.height += run.height;
            prev = &run;
        }
    }
    return notes;
}

namespace {

// Adds `value` under `key`, taking the reference; a failure is internal.
void set_item(PyObject* dict, const char* key, py::Ref value) {
    // A null `value` also throws, which catches a failed Python constructor passed through
    // Ref::steal. The dictionary takes its own reference, and `value` drops this one when it goes
    // out of scope.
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
    // Null data becomes None, so the template always finds a "data" key; borrow adds the reference
    // that set_item later gives up.
    set_item(context.get(), "data", py::Ref::borrow(ctx.data != nullptr ? ctx.data : Py_None));
    return context;
}

}  // namespace

std::expected<std::optional<layout::fragment::Fragment>, error::CompileError> render_region(
    const RegionCtx& ctx, std::string_view name, const PageInfo& info,
    error::Diagnostics& diagnostics) {
    // Any name other than "__header__" is treated as the footer.
    const bool present = name == "__header__" ? ctx.program->has_header : ctx.program->has_footer;
    if (!present) return std::nullopt;

    const py::Ref context = region_context(ctx, info);
    // The template is rendered before the cache is checked because the HTML is the cache key; a
    // band that prints the page number changes its HTML on every page and misses the cache.
    auto html = template_::render_named_text(*ctx.program, name, context.get(), ctx.now);
    if (!html) return std::unexpected(std::move(html.error()));
    RegionCache::Entry* cached = nullptr;
    if (ctx.cache != nullptr) {
        cached = name == "__header__" ? &ctx.cache->header : &ctx.cache->footer;
        // The same HTML lays out the same: the earlier layout and its reports.
        if (cached->valid && cached->html == html->text) {
            // On a hit, the lints from the earlier layout are added again, so the diagnostics
            // match a fresh layout. The cached fragment is returned as a copy.
            diagnostics.lints.insert(diagnostics.lints.end(), cached->lints.begin(),
                                     cached->lints.end());
            return cached->laid;
        }
    }
    auto nodes = template_::markup::parse(html->text);
    if (!nodes) return std::unexpected(std::move(nodes.error()));
    const auto styled = style::cascade::style_tree(*nodes, *ctx.cascade);
    // The band width comes from the sheet's at-rules resolved against DEFAULT_GEOMETRY, not from
    // the geometry of the page being filled.
    auto geometry =
        paginate::geometry::resolve_geometry(*ctx.at_rules, paginate::geometry::DEFAULT_GEOMETRY);
    if (!geometry) return std::unexpected(std::move(geometry.error()));
    const float width =
        std::max(geometry->width - (geometry->margin_right + geometry->margin_left), 0.0f);
    // Marks where this layout's lints begin, so that only these are stored in the cache.
    const std::size_t lints_before = diagnostics.lints.size();
    layout::fragment::Fragment laid = layout::layout(styled, ctx.registry, diagnostics, width);
    if (cached != nullptr) {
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
    std::erase_if(kids, [band_height](const layout::fragment::Fragment& f) {
        // A child is dropped only when it starts at or below the band height. Example: with a band
        // of 20, children at y 0, 15 and 20 keep the first two, even if the one at 15 runs past
        // 20.
        return !(f.y < band_height);
    });
    // The lint fires when a child was dropped, or when the whole region is more than half a unit
    // taller than the band. The region's height itself is not reduced.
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
    auto region = render_region(ctx, name, info, diagnostics);
    if (!region) return std::unexpected(std::move(region.error()));
    // A program without this region leaves the page's band as it was.
    if (!*region) return {};
    layout::fragment::Fragment& fragment = **region;
    const PageGeometry& g = page.geometry;
    const bool header = name == "__header__";
    const float band_height = header ? g.header_height : g.footer_height;
    // The header band starts at the top margin. The footer band ends at the bottom margin.
    // Example: height 842, margin_bottom 56 and footer_height 20 put its top at 766.
    const float band_top = header ? g.margin_top : g.height - g.margin_bottom - g.footer_height;
    // Clipping happens before translation because it compares child y positions with the band
    // height measured from zero.
    clip_region(fragment, diagnostics, band_height);
    fragment.translate(g.margin_left, band_top);
    // Only the children are stored; the region's root fragment is not kept.
    store_band(page, name, std::move(fragment.children));
    return {};
}

}  // namespace vellum::render
