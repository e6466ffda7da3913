// The solver's node tree, layout dispatch and pixel rounding.
#include "tree.hpp"

#include <cmath>
#include <limits>

#include "../../error.hpp"
#include "flex.hpp"
#include "grid.hpp"

namespace vellum::layout::solver {

// Builds a flat arena of nodes in which leaves carry a measure context and containers own leaf
// children, then lays out one container with the grid or flex algorithm chosen by its display.
// Each node keeps both its raw layout and a pixel-rounded copy for the two getters. A container
// can take only existing leaves that have no parent yet, and compute_layout needs a container as
// its root. Measured sizes and item layouts are cleaned before they are stored: non-finite values
// become 0 and negative sizes are clamped to 0.
std::optional<float> Dimension::resolve(std::optional<float> basis) const {
    float v = 0;
    switch (kind) {
        case Kind::Auto: return std::nullopt;
        case Kind::Length: v = value; break;
        case Kind::Percent:
            if (!basis) return std::nullopt;
            v = value * *basis;
            break;
    }
    // A percentage times a very large basis can overflow to infinity, and that comes back as no
    // size rather than a number.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

const Tree::Node& Tree::at(NodeId id) const {
    // An unknown id throws instead of reading past the vector.
    if (id >= nodes_.size()) throw error::InternalError("solver node out of range");
    return nodes_[id];
}

std::optional<NodeId> Tree::new_leaf_with_context(Style style, std::size_t context) {
    // Keeping the count below the NodeId maximum means the newest id is at most max minus one, so
    // the cast below cannot wrap; a full tree gives nullopt.
    if (nodes_.size() >= std::numeric_limits<NodeId>::max()) return std::nullopt;
    Node node;
    node.style = std::move(style);
    node.context = context;
    nodes_.push_back(std::move(node));
    return static_cast<NodeId>(nodes_.size() - 1);
}

std::optional<NodeId> Tree::new_with_children(Style style, const std::vector<NodeId>& children) {
    if (nodes_.size() >= std::numeric_limits<NodeId>::max()) return std::nullopt;
    // Every child is checked before any is marked, so a rejected call leaves the tree unchanged.
    for (NodeId c : children) {
        if (c >= nodes_.size() || nodes_[c].container || nodes_[c].has_parent) return std::nullopt;
    }
    for (NodeId c : children) nodes_[c].has_parent = true;
    Node node;
    node.style = std::move(style);
    node.children = children;
    node.container = true;
    nodes_.push_back(std::move(node));
    return static_cast<NodeId>(nodes_.size() - 1);
}

const Layout& Tree::layout(NodeId node) const { return at(node).rounded; }

const Layout& Tree::unrounded_layout(NodeId node) const { return at(node).unrounded; }

namespace {

// CSS pixel rounding of one edge pair: the location rounds on its own, the
// size so that the far edge lands where the rounded absolute far edge is.
Layout round_layout(const Layout& u, float origin_x, float origin_y) {
    const float abs_x = origin_x + u.x;
    const float abs_y = origin_y + u.y;
    Layout r;
    r.x = std::round(u.x);
    r.y = std::round(u.y);
    // Example at origin 0: x 0.4 and width 10.3 put the far edge at 10.7, which rounds to 11; x
    // rounds to 0, so the width becomes 11.
    r.width = std::round(abs_x + u.width) - std::round(abs_x);
    r.height = std::round(abs_y + u.height) - std::round(abs_y);
    return r;
}

}  // namespace

void Tree::compute_layout(NodeId root, AvailableSpace width, AvailableSpace height,
                          const MeasureFn& measure) {
    if (root >= nodes_.size() || !nodes_[root].container) {
        throw error::InternalError("solver root is not a container");
    }
    Node& container = nodes_[root];
    detail::ContainerInput in;
    in.style = &container.style;
    in.available_width = width;
    in.available_height = height;
    in.items.reserve(container.children.size());
    for (NodeId c : container.children) in.items.push_back(&nodes_[c].style);
    // The layout code knows items only by index, and this maps each index back to its leaf's
    // context.
    in.measure = [&](std::size_t index, std::optional<float> kw, std::optional<float> kh,
                     AvailableSpace aw, AvailableSpace ah) {
        const Node& leaf = nodes_[container.children[index]];
        Size s = measure(kw, kh, aw, ah, leaf.context);
        s.width = std::max(detail::finite_or(s.width, 0), 0.0f);
        s.height = std::max(detail::finite_or(s.height, 0), 0.0f);
        return s;
    };
    const detail::ContainerOutput out = container.style.display == Display::Grid
                                            ? detail::layout_grid(in)
                                            : detail::layout_flex(in);
    // The root is placed at its own origin, so only its size comes from the algorithm.
    container.unrounded = Layout{0, 0, out.size.width, out.size.height};
    container.rounded = round_layout(container.unrounded, 0, 0);
    // Stops at the shorter of the two lists, so a short output leaves the remaining leaves with
    // their earlier layouts.
    for (std::size_t i = 0; i < container.children.size() && i < out.items.size(); ++i) {
        Node& leaf = nodes_[container.children[i]];
        Layout u = out.items[i];
        u.x = detail::finite_or(u.x, 0);
        u.y = detail::finite_or(u.y, 0);
        u.width = std::max(detail::finite_or(u.width, 0), 0.0f);
        u.height = std::max(detail::finite_or(u.height, 0), 0.0f);
        leaf.unrounded = u;
        leaf.rounded = round_layout(u, 0, 0);
    }
}

}  // namespace vellum::layout::solver
