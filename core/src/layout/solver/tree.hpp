#pragma once
// The solver's node tree: leaves (measured through the callback) and one
// container per tree whose children are leaves. Nested flex and grid
// containers are laid out by their own trees from inside the measure
// callback, so a tree never holds more than one level of containment.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "style.hpp"

namespace vellum::layout::solver {

using NodeId = std::uint32_t;

class Tree {
public:
    // A leaf measured through the callback with `context`; nothing when the
    // tree is full.
    std::optional<NodeId> new_leaf_with_context(Style style, std::size_t context);
    // A container over `children`, each a leaf of this tree without a parent;
    // nothing otherwise.
    std::optional<NodeId> new_with_children(Style style, const std::vector<NodeId>& children);

    // Lays out `root` (a container) in the available space, calling `measure`
    // for its leaves, then rounds every location and size to whole pixels.
    // `root` not being a container of this tree is an internal error.
    void compute_layout(NodeId root, AvailableSpace width, AvailableSpace height,
                        const MeasureFn& measure);

    // The rounded layout of a node after `compute_layout` (zero before).
    const Layout& layout(NodeId node) const;
    // The unrounded one.
    const Layout& unrounded_layout(NodeId node) const;

private:
    struct Node {
        Style style;
        std::vector<NodeId> children;
        std::optional<std::size_t> context;
        bool container = false;
        bool has_parent = false;
        Layout unrounded;
        Layout rounded;
    };
    std::vector<Node> nodes_;

    const Node& at(NodeId id) const;
};

}  // namespace vellum::layout::solver
