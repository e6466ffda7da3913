#pragma once
// Footnote sources, their numbering, and the notes laid out for the bands at
// the foot of the pages (which pagination places).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../error.hpp"
#include "../layout/fragment.hpp"
#include "../node.hpp"
#include "../paginate/paginate.hpp"
#include "../style/cascade.hpp"
#include "../text/registry.hpp"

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
// `watch`, when given, is told of the notes' author CSS as they are styled.
std::vector<paginate::footnotes::Note> flow_notes(
    const style::cascade::Cascade& cascade,
    const std::shared_ptr<text::registry::FontRegistry>& fonts,
    const std::vector<FootnoteSrc>& sources, const Marks& marks, const PageGeometry& geometry,
    error::Diagnostics& diagnostics, style::AuthorWatch* watch = nullptr);
// Gives every footnote call in the tree the index of the source it stands
// for (below `count`) and returns, per source, whether it has a call.
std::vector<bool> tag_markers_in(layout::fragment::Fragment& fragment, std::size_t count);

}  // namespace vellum::render
