#pragma once
// One pagination pass: the root fragment's children cut into pages of a
// fixed body height.
//
// A page shows a slice of the layout as it was laid out: every fragment on
// it keeps its layout distance from the page's start, so what layout put
// beside, above or over other content stays there, negative gaps included.
// Fragments whose vertical extents overlap (a float and the text beside it,
// the items of a flex line or a grid row, the cells of a table row, the runs
// and inline boxes of one line) form one unit, and a break falls only
// between units. A unit that fits on a fresh page moves there whole; one
// taller than a page is cut at the page's foot, each of its members at its
// own last break above the cut, and every member continues at the top of
// the next page. Absolutely and fixed positioned boxes take no part in
// breaking: each goes on the page that holds its laid-out top, and one
// pinned to the first page (placed by its offsets against that page's body)
// goes on the first page.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "../error.hpp"
#include "../layout/fragment.hpp"

namespace vellum::paginate::walk {

// What a placement records.
enum class Mark : std::uint8_t {
    Placed,    // the fragment, whole
    Repeated,  // a table header row repeated above its table's continuation
    // A box cut over pages draws a slice of itself on each page it spans,
    // around what it holds there: the placements between the mark that opens
    // the slice and the one that closes it. The opening mark's `bottom` is
    // the page y where the slice begins: the box's top (Opens) or the top of
    // the room it continues in (Continues). The closing mark's `dy` is that
    // same page y, and its `bottom` the page y where the slice ends: the
    // box's end (Closes), or the foot of the page's room when the box
    // continues on the next page (Breaks).
    Opens,
    Continues,
    Breaks,
    Closes,
};

// A fragment placed on a page: the layout's fragment, to be moved down by `dy`.
// Walks record placements; only the chosen walk copies fragments into pages.
struct Placement {
    const layout::fragment::Fragment* fragment = nullptr;
    float dy = 0;
    // The page y its in-flow content reaches down to: what a footnote band
    // at the page's foot must stay below.
    float bottom = 0;
    Mark mark = Mark::Placed;

    // It places the fragment itself (whole or repeated), rather than marking
    // a slice of a box cut over pages.
    bool places() const { return mark == Mark::Placed || mark == Mark::Repeated; }
};

using PagePlacements = std::vector<Placement>;

// Height reserved at the foot of a page (by page index) for its footnotes.
using ReserveFn = std::function<float(std::size_t page_index)>;

// Room at the foot of each page for the footnotes it calls, worked out while
// content is placed rather than given per page: content is placed only where
// the band the page would then need still fits below it.
class NoteRoom {
public:
    virtual ~NoteRoom() = default;
    // The height of the band the page in progress needs below content of
    // height `height` that calls `added`, beside the calls `placed` on the
    // page so far. `first`: the page holds nothing yet.
    virtual float need(std::span<const std::uint32_t> placed, std::span<const std::uint32_t> added,
                       float height, bool first) const = 0;
    // The page in progress is complete.
    virtual void end_page(const PagePlacements& page) = 0;
};

// What lies closer than this to a layout position `y` touches rather than
// overlaps it, and what overruns the page by less fits.
float slack(float y);

// Content that lands outside every page. Each is told once per render
// (RegionOverflow), however many walks meet it.
inline constexpr std::string_view POSITIONED_CLIPPED =
    "positioned content below the page body was clipped";
inline constexpr std::string_view WIDER_THAN_PAGE = "content wider than the page";
// Whether a lint is one of those.
bool told_once(const error::Lint& lint);

// A child of a flow with its vertical extent (walk.cpp).
struct Member;
// The children of one fragment grouped into units (walk.cpp).
struct Bands;
// What of a fragment is left for the next page (walk.cpp).
struct Rest;

// The root's children grouped into units: the same for every pass over them.
std::shared_ptr<const Bands> units_of(std::span<const layout::fragment::Fragment> fragments);
// The rightmost edge of their content, positioned content included.
float right_edge(const Bands& units);

class Walker {
public:
    Walker(float body_height, ReserveFn reserve);
    // A walker that reserves room for footnotes as it places content.
    Walker(float body_height, NoteRoom& notes);
    ~Walker();

    // Cuts a flow of sibling fragments (the root's children, grouped by
    // units_of) into pages, starting on the first page.
    void walk(const std::shared_ptr<const Bands>& units, error::Diagnostics& diagnostics);

    const std::vector<PagePlacements>& pages() const { return pages_; }
    std::vector<PagePlacements> take_pages() { return std::move(pages_); }

private:
    // The strip of the page a flow fills.
    struct Column {
        // Height of the table header rows a fresh page repeats above it.
        float repeat = 0;
        // Nothing has been placed above it on this page: it must place
        // something, even what does not fit.
        bool at_top = false;
        // At the top, where starting it over on the next page would put it
        // again: what lands lower than `top` there (below a box's padding)
        // goes on alone to the top of the next page.
        bool fresh = false;
        // The page y where its room begins.
        float top = 0;
    };
    // What becomes of content at the top of its column that does not fit on
    // the page in progress.
    enum class Misfit : std::uint8_t {
        Place,    // placed here anyway, overflowing
        Restart,  // moves on with what encloses it
        Advance,  // moves on alone to the top of the next page
    };
    // What a flow leaves for the next page; when it ended on this page,
    // the vertical move of its end instead (its bottom lands at bottom + end_dy).
    // A flow that placed all it holds and ends with a forced break gives both:
    // the break, and the move of its end on this page.
    struct Outcome;

    // Places what fits on the page in progress of the units of `bands` from
    // `unit` on (children of `owner`, whose extent ends at `owner_bottom`),
    // moved down by `dy`; `prev_bottom` is the layout bottom of what came
    // before, the space a forced break keeps.
    Outcome flow(const std::shared_ptr<const Bands>& bands, const layout::fragment::Fragment* owner,
                 float owner_bottom, std::uint32_t unit, float dy, float prev_bottom,
                 Column column, bool break_taken);
    Outcome flow_lines(const std::shared_ptr<const Bands>& bands,
                       const layout::fragment::Fragment* owner, float owner_bottom,
                       std::uint32_t line, float dy, Column column);
    // A box pinned to the first page whose top lies on that page's body.
    bool on_first_page(const Member& member) const;
    // Nothing in flow has been placed yet: a forced break here would leave
    // the first page blank.
    bool before_first_content() const;
    // Places a member from its start: whole when it fits, else split.
    Outcome place(const Member& member, float dy, float prev_bottom, Column column);
    // Continues what a page left at the page y `top` of the next one.
    Outcome resume(Rest rest, float top, Column column);
    // The same for a flow that has begun (`rest.bands`), inside the slice
    // its box shows on this page.
    Outcome resume_flow(Rest rest, float top, Column column);
    // Ends the slice a box cut over pages (its children's units `bands`,
    // its extent ending at layout y `bottom`) shows on the page in progress
    // from page y `top`, given what its flow left (`out`). A box whose own
    // end lies below the page's room while all it holds is placed continues
    // on the next page with its remainder, when it draws anything there;
    // `tail_pages`: the pages its remainder has taken so far.
    Outcome end_slice(const layout::fragment::Fragment& box, const std::shared_ptr<const Bands>& bands,
                      float bottom, float top, Outcome out, std::uint32_t tail_pages);
    // Whether something took room on the page in progress from placement
    // `from` on: a placement, or a slice that reached below its top.
    bool placed_since(std::size_t from) const;
    // The lowest page y a box's slice may reach on the page in progress,
    // with room for the footnotes called there.
    float room_end();
    // What becomes of content at the top of `column` that does not fit
    // here, its top landing at page y `top`; `room_later`: a fresh page has
    // room for it.
    Misfit misfit(float top, Column column, bool room_later) const;

    // Whether members whose lowest point, at layout y `bottom`, lands at
    // bottom + dy fit on the page in progress. Every test of fit comes here
    // with the members it is about, where a reservation that depends on what
    // a page holds can look at them.
    // `later`: they are tested to go after others not placed yet.
    bool fits(std::span<const Member> members, float bottom, float dy, bool later = false);
    // The same without room for the footnotes the members call: whether
    // they fit the page body at all.
    bool fits_body(float bottom, float dy) const;
    // The lowest page y content of height `height` may reach on a fresh
    // page, with room for the footnotes the members call.
    float fresh_limit(std::span<const Member> members, float height);
    // What a fresh page holds for unit k of `b` (its `members`): the lowest
    // page y it may reach there, and the height of the rows repeated above
    // it: `repeat`, repeated above the flow, and the flow's own table
    // header rows when they leave the unit room.
    struct FreshPage {
        float room = 0;
        float repeat = 0;
    };
    FreshPage fresh_page(const Bands& b, std::uint32_t k, std::span<const Member> members,
                         float repeat);
    // The band the page in progress needs (NoteRoom::need) with the members,
    // on the page in progress or, `fresh`, on a fresh page.
    float note_band(std::span<const Member> members, float height, bool fresh, bool later);
    void emit(const Member& member, float dy);
    void emit_whole(std::span<const Member> members, float dy);
    // Notes the footnote calls of a fragment placed at position `at` of the
    // page in progress.
    void record_calls(const layout::fragment::Fragment& fragment, std::size_t at);
    // Breaking goes top to bottom, painting in document order: the
    // placements of each member of a flow are marked with its position among
    // its siblings, and order_members puts the members marked since `first`
    // back in document order.
    void begin_member(std::uint32_t index);
    void order_members(std::size_t first);
    void start_page();
    std::size_t placed() const { return pages_.back().size(); }
    // The lowest page y content may reach on a page (by index).
    float limit(std::size_t page_index) const;

    std::vector<PagePlacements> pages_;
    ReserveFn reserve_;
    float body_height_ = 0;
    // limit() of the page in progress.
    float cut_ = 0;
    error::Diagnostics* diagnostics_ = nullptr;
    // This walk has found positioned content clipped below a page's body.
    bool positioned_clipped_ = false;
    // Placements made (repeated header rows aside), and forced breaks taken
    // and content moved on alone to the next page's top: what every page adds
    // to, and so how a page shows it made progress.
    std::size_t placements_made_ = 0;
    std::size_t advances_ = 0;
    // Footnote room worked out as content is placed; none when reservations
    // are given per page.
    NoteRoom* notes_ = nullptr;
    // The footnote calls placed on the page in progress and the position of
    // the placement each came with (a placement taken back takes its calls).
    std::vector<std::uint32_t> page_calls_;
    std::vector<std::size_t> call_at_;
    std::vector<std::uint32_t> added_calls_;
    std::size_t page_start_ = 0;  // placements_made_ when the page in progress began
    std::vector<const layout::fragment::Fragment*> scratch_;
    // Where on the page in progress each member of the flows in progress
    // starts its placements.
    struct Span {
        std::uint32_t index = 0;
        std::uint32_t start = 0;
    };
    std::vector<Span> spans_;
};

}  // namespace vellum::paginate::walk
