#pragma once
// Footnote reservation, the convergence loop and the footnote band of a page.
#include <vector>

#include "paginate.hpp"
#include "walk.hpp"

namespace vellum::paginate::footnotes {

// The footnote area of one page, in band coordinates.
struct FootnoteBand {
    std::vector<layout::fragment::Fragment> fragments;
    float height = 0;
};

// Space above the first footnote line (the separator sits 4 px down in it).
inline constexpr float SEPARATOR_BAND = 9;
// Space between two footnotes counted in a page's reservation.
inline constexpr float NOTE_GAP = 4;
inline constexpr int MAX_WALKS = 5;

std::vector<walk::PagePlacements> walk_pass(const std::vector<layout::fragment::Fragment>& fragments,
                                            const std::vector<float>& reservations,
                                            error::Diagnostics& diagnostics, float body_height);
// The same over fragments already grouped (walk::units_of), for passes that
// repeat.
std::vector<walk::PagePlacements> walk_pass(const std::shared_ptr<const walk::Bands>& units,
                                            const std::vector<float>& reservations,
                                            error::Diagnostics& diagnostics, float body_height);

// One walk that reserves room at the foot of each page as it places
// content: content goes on a page only where the band the page then needs
// fits below it. Pagination ends with it when the walks with reservations
// measured from the walk before do not settle.
std::vector<walk::PagePlacements> walk_growing(
    const std::vector<layout::fragment::Fragment>& fragments, const std::vector<Note>& notes,
    error::Diagnostics& diagnostics, float body_height);

std::vector<float> measure_reservation(const std::vector<walk::PagePlacements>& pages,
                                       const std::vector<Note>& notes, float body_height);

std::vector<FootnoteBand> assemble(const std::vector<walk::PagePlacements>& pages,
                                   const std::vector<Note>& notes, float body_height);

// Every text-run fragment of the tree, depth first, copied.
void flatten_lines(const layout::fragment::Fragment& fragment,
                   std::vector<layout::fragment::Fragment>& out);

// The footnote source indices carried by a fragment and its descendants,
// each fragment before its descendants.
void collect_marker_indices(const layout::fragment::Fragment& fragment,
                            std::vector<std::uint32_t>& out);

// The body height of a geometry, never negative.
float body_height(const PageGeometry& geometry);

}  // namespace vellum::paginate::footnotes
