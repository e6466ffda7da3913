#pragma once
// Small builders for style tests: element trees and styled-tree lookups.
#include <initializer_list>
#include <string>
#include <vector>

#include "node.hpp"
#include "style/cascade.hpp"

namespace vellum::style_test {

inline node::Node E(std::string tag, std::vector<node::Attr> attrs = {},
                    std::vector<node::Node> children = {}) {
    return node::Node::element(node::Element{std::move(tag), std::move(attrs), std::move(children)});
}
inline node::Node T(node::TKind kind, std::vector<node::Attr> attrs = {},
                    std::vector<node::Node> children = {}) {
    return node::Node::element(node::Element{kind, std::move(attrs), std::move(children)});
}
inline node::Node X(std::string text) { return node::Node::text(std::move(text)); }

// The first styled element (pre-order) whose "id" attribute is `id`.
inline const style::cascade::StyledElement* find_id(
    const std::vector<style::cascade::StyledNode>& nodes, const std::string& id) {
    for (const auto& n : nodes) {
        if (!n.is_element()) continue;
        const auto& el = n.as_element();
        if (const std::string* v = el.attr("id"); v && *v == id) return &el;
        if (const auto* found = find_id(el.children, id)) return found;
    }
    return nullptr;
}

// Styles `doc` with `css` and returns the value of `prop` on element `id`
// ("<none>" when absent, "<no element>" when there is no such element).
inline std::string styled_value(const node::Document& doc, const std::string& css,
                                const std::string& id, const std::string& prop) {
    const auto cascade = style::build_cascade(css, "", {});
    const auto styled = style::cascade::style_tree(doc, cascade);
    const auto* el = find_id(styled, id);
    if (!el) return "<no element>";
    const std::string* v = el->style->find(prop);
    return v ? *v : "<none>";
}

}  // namespace vellum::style_test
