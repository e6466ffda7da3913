#pragma once
// Distributing the root fragment over pages.
#include <cstdint>
#include <vector>

#include "../error.hpp"
#include "../layout/fragment.hpp"
#include "geometry.hpp"

namespace vellum::paginate {

enum class PageSide : std::uint8_t { First, Left, Right };

struct Page {
    std::vector<layout::fragment::Fragment> body;
    std::vector<layout::fragment::Fragment> header;
    std::vector<layout::fragment::Fragment> footer;
    std::vector<layout::fragment::Fragment> footnotes;
    PageGeometry geometry;
    std::uint32_t number = 1;
    PageSide side = PageSide::First;
};

namespace footnotes {
struct Note {
    std::vector<layout::fragment::Fragment> lines;
    std::size_t source = 0;
    float height = 0;
};
}  // namespace footnotes

std::vector<Page> paginate_with_footnotes(layout::fragment::Fragment root,
                                          const PageGeometry& geometry,
                                          const std::vector<footnotes::Note>& notes,
                                          error::Diagnostics& diagnostics);

}  // namespace vellum::paginate
