#pragma once
// One pagination pass: stacking the root fragment's children down pages of a
// fixed body height, splitting paragraphs by lines and containers by children.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "../error.hpp"
#include "../layout/fragment.hpp"

namespace vellum::paginate::walk {

// A fragment placed on a page: the layout's fragment, to be moved down by `dy`.
// Walks record placements; only the chosen walk copies fragments into pages.
struct Placement {
    const layout::fragment::Fragment* fragment = nullptr;
    float dy = 0;
};

using PagePlacements = std::vector<Placement>;

// A unit placed as a whole: one fragment, or the runs of one line together
// with the inline markers and boxes that sit within the line.
struct Unit {
    std::vector<const layout::fragment::Fragment*> parts;
    float y = 0;
    float height = 0;
};

// Height reserved at the foot of a page (by page index) for its footnotes.
using ReserveFn = std::function<float(std::size_t page_index)>;

class Walker {
public:
    Walker(float body_height, ReserveFn reserve);

    // Places one fragment, splitting it when it does not fit; `repeat` are the
    // table header rows to repeat at the top of every page this placement starts.
    void place_one(const layout::fragment::Fragment& fragment,
                   const std::vector<const layout::fragment::Fragment*>& repeat,
                   error::Diagnostics& diagnostics);

    const std::vector<PagePlacements>& pages() const { return pages_; }
    std::vector<PagePlacements> take_pages() { return std::move(pages_); }

private:
    // The space above a unit whose top is at `y` in layout coordinates.
    float gap_before(float y) const;
    float available(std::size_t page_index) const;
    void emit(std::span<const layout::fragment::Fragment* const> parts, float y, float height);
    void emit(const Unit& unit) { emit(unit.parts, unit.y, unit.height); }
    // One fragment as a unit of its own.
    void emit(const layout::fragment::Fragment& f);
    void start_page(const std::vector<const layout::fragment::Fragment*>& repeat);
    void place_oversized_leaf(const layout::fragment::Fragment& f,
                              const std::vector<const layout::fragment::Fragment*>& repeat,
                              error::Diagnostics& diagnostics);
    void split(const layout::fragment::Fragment& fragment,
               const std::vector<const layout::fragment::Fragment*>& repeat,
               error::Diagnostics& diagnostics);
    void split_lines(const layout::fragment::Fragment& paragraph, const std::vector<Unit>& lines,
                     const std::vector<const layout::fragment::Fragment*>& repeat,
                     error::Diagnostics& diagnostics);
    void split_container(const layout::fragment::Fragment& container,
                         const std::vector<const layout::fragment::Fragment*>& repeat,
                         error::Diagnostics& diagnostics);

    std::vector<PagePlacements> pages_;
    ReserveFn reserve_;
    float body_height_ = 0;
    float cursor_ = 0;
    float last_bottom_ = 0;
    bool placed_any_ = false;
    // The page in progress holds something besides repeated header rows.
    bool has_content_ = false;
    // The last thing placed was a repeated header row: the next unit sits
    // directly below it.
    bool after_repeat_ = false;
};

// The lines of a paragraph whose children are text runs (plus inline markers
// and boxes lying within a line), or nothing when it must split as a container.
std::optional<std::vector<Unit>> group_lines(
    const layout::fragment::Fragment& paragraph);

// Whether some descendant (not the fragment itself) forces a page break.
bool has_forced_break_inside(const layout::fragment::Fragment& fragment);

}  // namespace vellum::paginate::walk
