/*
 * Gathers and filters cross-reference data from laid-out fragment trees. walk records named
 * anchors and link rectangles for one page. drop_unresolved then strips links whose target names
 * no anchor. covers tests whether a glyph's pen position falls inside a link box.
 */
#include "xref.hpp"

#include <algorithm>

namespace vellum::emit::xref {

bool covers(const Link& link, float x, float y) {
    // Layout places glyphs and link boxes with float arithmetic; a hundredth
    // of a pixel absorbs its rounding.
    constexpr float SLACK = 0.01f;
    // The left and top edges are inclusive and the bottom edge is widened by SLACK, but the right
    // edge is pulled in by it. For a link at x 10 and width 20, x 29.98 is covered but 29.99 is
    // not, since the test is x < 29.99.
    return x >= link.x - SLACK && x < link.x + link.width - SLACK && y >= link.y - SLACK &&
           y <= link.y + link.height + SLACK;
}

std::vector<std::string> drop_unresolved(Xref& refs) {
    std::vector<std::string> targets;
    for (auto& links : refs.links) {
        std::erase_if(links, [&](const Link& link) {
            if (refs.anchors.contains(link.target)) return false;
            // The linear search keeps targets in first-met order without duplicates. Its cost
            // grows with the square of the number of distinct unresolved targets.
            if (std::find(targets.begin(), targets.end(), link.target) == targets.end())
                targets.push_back(link.target);
            return true;
        });
    }
    return targets;
}

void walk(const layout::fragment::Fragment& root, std::size_t page_index,
          std::map<std::string, Anchor>& anchors, std::vector<Link>& links, float page_height) {
    layout::fragment::for_each_in_order(root, [&](const layout::fragment::Fragment& fragment) {
        // try_emplace keeps the first anchor of a name in document order and ignores later
        // duplicates. This holds across pages too, as long as each page's walk is given the same
        // map.
        if (fragment.xref.anchor)
            anchors.try_emplace(*fragment.xref.anchor,
                                Anchor{page_index, fragment.x, fragment.y, page_height});
        if (fragment.xref.link)
            links.push_back(Link{*fragment.xref.link, fragment.x, fragment.y, fragment.width,
                                 fragment.height, page_height});
    });
}

}  // namespace vellum::emit::xref
