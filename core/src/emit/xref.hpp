#pragma once
// Cross references of a document: named destinations from anchors and the
// internal links that point at them.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "../layout/fragment.hpp"

namespace vellum::emit::xref {

struct Anchor {
    std::size_t page = 0;
    float x = 0;  // CSS pixels
    float y = 0;
    float page_height = 0;  // points
};

struct Link {
    std::string target;  // the name after "#"
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float page_height = 0;
};

// Whether a glyph whose pen position is (x, y) (CSS pixels; y the baseline)
// lies inside a link's rectangle. The right edge is exclusive, so the glyph
// that follows a link's text is not part of it.
bool covers(const Link& link, float x, float y);

struct Xref {
    std::map<std::string, Anchor> anchors;  // ascending byte order of the name
    std::vector<std::vector<Link>> links;   // per page
};

// Removes the links whose target names no anchor (they would lead nowhere)
// and returns those targets, each once, in the order first met.
std::vector<std::string> drop_unresolved(Xref& refs);

// Depth first over one fragment tree: the first anchor of a name wins; every
// linking fragment adds a link.
void walk(const layout::fragment::Fragment& fragment, std::size_t page_index,
          std::map<std::string, Anchor>& anchors, std::vector<Link>& links, float page_height);

}  // namespace vellum::emit::xref
