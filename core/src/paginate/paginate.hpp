#pragma once
// Pages: the walker's passes turned into output pages with footnote bands.
#include <cstdint>
#include <vector>

#include "../error.hpp"
#include "../layout/fragment.hpp"
#include "geometry.hpp"

namespace vellum::paginate {

enum class PageSide : std::uint8_t { First, Left, Right };

// One output page; every fragment list is in CSS pixels from the page's
// top-left corner.
struct Page {
    std::vector<layout::fragment::Fragment> body;
    std::vector<layout::fragment::Fragment> header;
    std::vector<layout::fragment::Fragment> footer;
    std::vector<layout::fragment::Fragment> footnotes;
    PageGeometry geometry;
    std::uint32_t number = 1;
    PageSide side = PageSide::First;
};

// Calls `visit` on every fragment of `pages`: page by page, a page's lists in
// declared order (body, header, footer, footnotes), each tree in document
// order.
template <class Visit>
void for_each_fragment(const std::vector<Page>& pages, Visit&& visit) {
    std::vector<const layout::fragment::Fragment*> stack;
    for (const Page& page : pages) {
        for (const auto* list : {&page.body, &page.header, &page.footer, &page.footnotes})
            for (const auto& root : *list) layout::fragment::for_each_in_order(root, stack, visit);
    }
}

namespace footnotes {

// One laid-out footnote: its text-run fragments in its own layout coordinates.
struct Note {
    std::vector<layout::fragment::Fragment> lines;
    std::size_t index = 0;
    float height = 0;
};

}  // namespace footnotes

// Paginates the root's children with room reserved for the footnotes each
// page calls, repeating the walk until the reservations settle.
std::vector<Page> paginate_with_footnotes(const layout::fragment::Fragment& root,
                                          const PageGeometry& geometry,
                                          const std::vector<footnotes::Note>& notes,
                                          error::Diagnostics& diagnostics);
// The same for a tree the caller gives up: placed subtrees are moved into the
// pages instead of copied, and `root` is left empty.
std::vector<Page> paginate_with_footnotes(layout::fragment::Fragment&& root,
                                          const PageGeometry& geometry,
                                          const std::vector<footnotes::Note>& notes,
                                          error::Diagnostics& diagnostics);

}  // namespace vellum::paginate
