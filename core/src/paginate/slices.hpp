#pragma once
// A page's body as a tree again. The walk places fragments one by one, and
// a box it cuts over pages is never placed itself: on each page it spans,
// it shows a slice of itself around what it holds there (CSS Fragmentation
// §5.4, box-decoration-break: slice). The slice draws the box's background
// over its height and its side borders, its top border only where the box
// begins and its bottom border only where it ends; every slice of one box
// carries the same number, so that the box stays one element of the
// document's structure.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "../layout/fragment.hpp"
#include "walk.hpp"

namespace vellum::paginate::slices {

// Numbers, from 1, the boxes whose slices the pages show.
class Numbering {
public:
    // What a box cut over pages keeps between its slices.
    struct Entry {
        std::uint32_t number = 0;
        // Its decoration children (the table box below its captions), found
        // once: a paragraph cut over thousands of pages has as many lines.
        std::vector<const layout::fragment::Fragment*> decorations;
    };
    // The entry of a box of the layout, made the first time it is asked.
    const Entry& of(const layout::fragment::Fragment* box);
    // A number no box has.
    std::uint32_t next() { return ++last_; }

private:
    std::unordered_map<const layout::fragment::Fragment*, Entry> entries_;
    std::uint32_t last_ = 0;
};

// Where a walk's coordinates land on the page: the body's left edge and
// top, and the page y down to which a slice that the page's foot cuts
// reaches (the foot of the body, above any footnote band).
struct Frame {
    float left = 0;
    float top = 0;
    float foot = 0;
};

// The fragment a placement places, moved or copied out of the layout.
using Take = std::function<layout::fragment::Fragment(const walk::Placement&)>;

// The body of one page from its placements: each placed fragment in page
// coordinates, and around what a box cut over pages holds on the page, the
// slice it shows. A table header row repeated above its table's
// continuation is marked as such.
std::vector<layout::fragment::Fragment> body(const walk::PagePlacements& page, const Frame& frame,
                                             Numbering& numbers, const Take& take);

}  // namespace vellum::paginate::slices
