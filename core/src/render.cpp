#include "render.hpp"

namespace vellum::render {

void collect_footnotes_node(const node::Node& node, std::vector<FootnoteSrc>& sources) {
    if (!node.is_element()) return;
    const node::Element& e = node.as_element();
    if (e.t() == node::TKind::Footnote) {
        FootnoteSrc src{e.children, std::nullopt};
        if (const std::string* mark = e.attr("mark")) src.mark = *mark;
        sources.push_back(std::move(src));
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
    for (const node::Node& child : e.children) {
        if (auto found = find_reset_node(child)) return found;
    }
    return std::nullopt;
}

std::vector<std::string> continuous_marks(const std::vector<FootnoteSrc>& sources) {
    std::vector<std::string> marks;
    marks.reserve(sources.size());
    unsigned counter = 0;
    for (const FootnoteSrc& src : sources) {
        marks.push_back(src.mark ? *src.mark : std::to_string(++counter));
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

}  // namespace vellum::render
