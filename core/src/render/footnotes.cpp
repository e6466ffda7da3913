/*
 * Finds the footnotes of a document, numbers those whose call was laid out, and lays out each
 * numbered note for pagination. collect_footnotes_node gathers sources in document order, and
 * tag_markers_in records which sources have a call in the laid-out tree. continuous_marks or
 * page_reset_marks then turn that into marks, and flow_notes lays each marked source out as lines
 * with a height. A source's position in the sources vector is the index shared by the called
 * flags, the marks and the notes.
 */
#include "footnotes.hpp"

#include <algorithm>

#include "../layout/layout.hpp"
#include "../paginate/footnotes.hpp"
#include "html_audit.hpp"

namespace vellum::render {

void collect_footnotes_node(const node::Node& node, std::vector<FootnoteSrc>& sources) {
    if (!node.is_element()) return;
    const node::Element& e = node.as_element();
    if (e.t() == node::TKind::Footnote) {
        FootnoteSrc src{e.children, std::nullopt};
        if (const std::string* mark = e.attr("mark")) src.mark = *mark;
        sources.push_back(std::move(src));
        // No descent past a footnote: footnotes inside it stay part of its body instead of
        // becoming sources of their own.
        return;
    }
    for (const node::Node& child : e.children) collect_footnotes_node(child, sources);
}

std::optional<std::string> find_reset_node(const node::Node& node) {
    if (!node.is_element()) return std::nullopt;
    const node::Element& e = node.as_element();
    if (e.t() == node::TKind::Footnote) {
        if (const std::string* reset = e.attr("footnote-reset")) return *reset;
    }
    // Also reached for a footnote without the attribute, so a footnote nested in it can still
    // supply the value.
    for (const node::Node& child : e.children) {
        if (auto found = find_reset_node(child)) return found;
    }
    return std::nullopt;
}

Marks continuous_marks(const std::vector<FootnoteSrc>& sources, const std::vector<bool>& called) {
    Marks marks(sources.size());
    unsigned counter = 0;
    // Sources beyond the end of `called` get no mark.
    for (std::size_t i = 0; i < sources.size() && i < called.size(); ++i) {
        if (!called[i]) continue;
        // Author marks take no number: sources with no mark, mark "*" and no mark, all called, get
        // "1", "*" and "2"; an uncalled source keeps no mark.
        marks[i] = sources[i].mark ? *sources[i].mark : std::to_string(++counter);
    }
    return marks;
}

node::Document note_nodes(std::string_view mark, const std::vector<node::Node>& body) {
    std::vector<node::Node> children;
    children.reserve(body.size() + 1);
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
    // Depth first with an explicit stack; children are pushed in reverse so they are visited in
    // document order. A marker whose index is not below `count` is ignored.
    std::vector<layout::fragment::Fragment*> stack{&fragment};
    while (!stack.empty() && found < count) {
        layout::fragment::Fragment* f = stack.back();
        stack.pop_back();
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
        unsigned counter = 0;
        for (std::uint32_t i : indices) {
            if (i >= sources.size()) continue;
            // The counter restarts on each page, so the first numbered call of every page is "1";
            // a mark set on an earlier page is overwritten when the same index comes up again on a
            // later one.
            marks[i] = sources[i].mark ? *sources[i].mark : std::to_string(++counter);
        }
    }
    return marks;
}

std::vector<paginate::footnotes::Note> flow_notes(
    const style::cascade::Cascade& cascade,
    const std::shared_ptr<text::registry::FontRegistry>& fonts,
    const std::vector<FootnoteSrc>& sources, const Marks& marks, const PageGeometry& geometry,
    error::Diagnostics& diagnostics, style::AuthorWatch* watch) {
    std::vector<paginate::footnotes::Note> notes;
    notes.reserve(sources.size());
    const float width = std::max(geometry.width - (geometry.margin_left + geometry.margin_right), 0.0f);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Every source gets a note, so notes[i].index is i; a source without a mark keeps a
        // default-constructed note with no lines.
        paginate::footnotes::Note& note = notes.emplace_back();
        note.index = i;
        if (i >= marks.size() || !marks[i]) continue;
        const node::Document paragraph = note_nodes(*marks[i], sources[i].body);
        const auto styled = style::cascade::style_tree(paragraph, cascade, watch);
        // Notes are audited as body content, so a t:page inside one is reported.
        audit_html(styled, HtmlPlace::Body, diagnostics);
        const layout::fragment::Fragment laid = layout::layout(styled, fonts, diagnostics, width);
        paginate::footnotes::flatten_lines(laid, note.lines);
        // The runs of one line share its rectangle: count each line once.
        const layout::fragment::Fragment* prev = nullptr;
        for (const layout::fragment::Fragment& run : note.lines) {
            if (prev == nullptr || run.y != prev->y || run.height != prev->height) note.height += run.height;
            prev = &run;
        }
    }
    return notes;
}

}  // namespace vellum::render
