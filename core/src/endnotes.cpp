/*
 * Turns endnote elements into numbered references and gathers their content into one list block.
 * expand runs mark_nodes first, which walks the tree depth first, moves each endnote's children
 * into bodies and replaces the endnote with a sup holding its number. place_into then swaps the
 * first endnotes placeholder for the block built from bodies. When no placeholder exists, the
 * moved content appears nowhere and a diagnostic is reported.
 */
#include "endnotes.hpp"

#include <string>

#include "render/html_audit.hpp"

namespace vellum::endnotes {

namespace {

node::Node element(std::string tag, std::string css_class, node::Document children) {
    return node::Node::element(
        node::Element{std::move(tag), {node::Attr{"class", std::move(css_class)}}, std::move(children)});
}

node::Node build_block(const std::vector<node::Document>& bodies) {
    node::Document entries;
    entries.reserve(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        node::Document children;
        children.reserve(bodies[i].size() + 1);
        // Entry i is labelled i + 1, the same number mark_nodes gave its reference, because both
        // follow the order of bodies.
        children.push_back(node::Node::text(std::to_string(i + 1) + ". "));
        children.insert(children.end(), bodies[i].begin(), bodies[i].end());
        entries.push_back(element("div", std::string(ENTRY_CLASS), std::move(children)));
    }
    return element("div", "endnotes", std::move(entries));
}

}  // namespace

node::Document mark_nodes(node::Document nodes, std::vector<node::Document>& bodies) {
    for (node::Node& n : nodes) {
        if (!n.is_element()) continue;
        node::Element& e = n.as_element();
        if (e.t() == node::TKind::Endnote) {
            bodies.push_back(std::move(e.children));
            // bodies.size() after the push is the 1-based number, so the third endnote met gets
            // "3". An endnote's own children are moved without being walked, so an endnote nested
            // in one stays unmarked.
            n = element("sup", "endnote-ref", {node::Node::text(std::to_string(bodies.size()))});
        } else {
            e.children = mark_nodes(std::move(e.children), bodies);
        }
    }
    return nodes;
}

void place_into(node::Document& nodes, const std::vector<node::Document>& bodies, bool& placed) {
    node::Document out;
    out.reserve(nodes.size());
    for (node::Node& n : nodes) {
        if (n.is_element() && n.as_element().t() == node::TKind::Endnotes) {
            if (!placed) {
                out.push_back(build_block(bodies));
                placed = true;
            }
            // Every placeholder at this level is dropped from the output, whether or not it became
            // the block.
            continue;
        }
        // Recursion stops once the block is placed. Placeholders nested in subtrees not yet
        // visited therefore stay, and only those in lists still being walked are removed.
        if (n.is_element() && !placed) place_into(n.as_element().children, bodies, placed);
        out.push_back(std::move(n));
    }
    nodes = std::move(out);
}

node::Document expand(node::Document document, error::Diagnostics& diagnostics) {
    std::vector<node::Document> bodies;
    document = mark_nodes(std::move(document), bodies);
    if (!bodies.empty()) {
        bool placed = false;
        place_into(document, bodies, placed);
        if (!placed) {
            render::report_html(diagnostics, "<t:endnote>",
                                "no <t:endnotes> in the document lists the notes");
        }
    }
    return document;
}

}  // namespace vellum::endnotes
