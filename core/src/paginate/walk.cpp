#include "walk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../interrupt.hpp"
#include "footnotes.hpp"

namespace vellum::paginate::walk {

using layout::fragment::Fragment;
using layout::fragment::RowGroup;
using layout::value::BreakRule;

// The runs of one line share exact positions, boxes inside a line sit within
// it up to rounding, and far down a long document 32-bit positions are a few
// units in the last place (0.06 px at 600,000 px) off.
float slack(float y) { return 0.01f + std::fabs(y) * 4e-7f; }

bool told_once(const error::Lint& lint) {
    return lint.code == error::LintCode::RegionOverflow &&
           (lint.message == POSITIONED_CLIPPED || lint.message == WIDER_THAN_PAGE);
}

namespace {

bool forces_page(BreakRule rule) { return rule == BreakRule::Page; }

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

float bottom_edge(const Fragment& f) {
    return finite_or_zero(f.y) + std::max(finite_or_zero(f.height), 0.0f);
}

bool visible(const layout::fragment::BoxContent& box) {
    if (box.background && box.background->a != 0) return true;
    return std::any_of(std::begin(box.borders), std::end(box.borders), [](const auto& side) {
        return side.width != 0 && (!side.color || side.color->a != 0);
    });
}

// The box draws a background or a border of its own (or its table box
// below its captions does): a slice of it shows on every page it spans.
bool paints(const Fragment& f) {
    if (const auto* box = f.box(); box != nullptr && visible(*box)) return true;
    return std::any_of(f.children.begin(), f.children.end(), [](const Fragment& c) {
        return c.decoration && c.box() != nullptr && visible(*c.box());
    });
}

// A box's empty remainder (what lies below all it holds) continues over at
// most this many pages; the rest of a taller one is clipped, so that a
// height alone never makes pages without bound.
constexpr std::uint32_t TAIL_PAGES = 100;

}  // namespace

// One child of a flow with the vertical extent it breaks by.
struct Member {
    const Fragment* fragment = nullptr;
    float top = 0;
    // The lowest bottom of it and its in-flow descendants: content that
    // overflows its box (a cell spanning rows below its own) travels with it.
    float bottom = 0;
    std::uint32_t index = 0;  // among the children: document order
    // Absolutely or fixed positioned: no extent, never split, never pushes.
    bool out_of_flow = false;
    // Placed whole or not at all: a leaf, an out-of-flow box, a line's part.
    // An empty box that paints is no leaf: its slices go over pages.
    bool whole = false;
    bool forced_inside = false;
    bool break_before = false;  // it forces a page break before itself
    bool break_after = false;
    bool header = false;  // a table header row
    // The lowest bottom of the positioned content it holds or is, and the
    // rightmost edge of all of it: what the page may clip.
    float positioned_bottom = -std::numeric_limits<float>::infinity();
    float right = -std::numeric_limits<float>::infinity();
};

namespace {

float right_edge(const Fragment& f) { return f.x + f.width; }

// Adds the extent of an out-of-flow subtree to the member holding it.
void add_positioned(const Fragment& f, Member& m) {
    std::vector<const Fragment*> stack{&f};
    while (!stack.empty()) {
        const Fragment& d = *stack.back();
        stack.pop_back();
        m.positioned_bottom = std::max(m.positioned_bottom, bottom_edge(d));
        m.right = std::max(m.right, right_edge(d));
        for (const Fragment& c : d.children) stack.push_back(&c);
    }
}

// `scratch` is room for the subtree walk, reused from member to member.
Member member_of(const Fragment& f, std::uint32_t index, std::vector<const Fragment*>& scratch) {
    Member m;
    m.fragment = &f;
    m.index = index;
    m.top = finite_or_zero(f.y);
    m.out_of_flow = f.out_of_flow;
    m.bottom = m.out_of_flow ? m.top : bottom_edge(f);
    m.right = right_edge(f);
    m.break_before = forces_page(f.break_before);
    m.break_after = forces_page(f.break_after);
    m.header = f.row_group == RowGroup::Header;
    m.whole = m.out_of_flow || (f.children.empty() && !(f.box() != nullptr && paints(f)));
    if (m.out_of_flow) add_positioned(f, m);
    if (m.whole) return m;
    // One pass over the subtree for its extent, its forced breaks and its
    // right edge; out-of-flow boxes and what they hold count for neither of
    // the first two. Leaves are looked at in place: only fragments with
    // children wait on the stack.
    scratch.clear();
    const Fragment* parent = &f;
    while (true) {
        for (const Fragment& d : parent->children) {
            if (d.out_of_flow) {
                add_positioned(d, m);
                continue;
            }
            m.forced_inside =
                m.forced_inside || forces_page(d.break_before) || forces_page(d.break_after);
            m.bottom = std::max(m.bottom, bottom_edge(d));
            m.right = std::max(m.right, right_edge(d));
            if (!d.children.empty()) scratch.push_back(&d);
        }
        if (scratch.empty()) return m;
        parent = scratch.back();
        scratch.pop_back();
    }
}

}  // namespace

// Members whose extents overlap, in document order: broken only around.
struct Unit {
    std::uint32_t begin = 0;  // members [begin, end) of the bands
    std::uint32_t end = 0;
    float top = 0;
    float bottom = 0;
    bool break_before = false;  // an in-flow member forces a page break before it
    bool break_after = false;
    bool forced_inside = false;
    bool in_flow = false;  // not only out-of-flow boxes
    bool header = false;   // table header rows only
};

struct Bands {
    std::vector<Member> members;  // unit by unit
    std::vector<Unit> units;      // top to bottom
    // Table header rows: repeated above the table's continuation on each
    // page after the one that holds them.
    std::vector<const Fragment*> header_rows;
    float header_top = 0;
    float header_height = 0;
    std::uint32_t after_header = 0;  // the first unit after the last header unit
    // Inline content: the units are lines, never cut, with orphans and widows.
    bool lines = false;
    std::uint8_t orphans = 2;
    std::uint8_t widows = 2;
    // The rightmost edge of the members' content.
    float right = -std::numeric_limits<float>::infinity();

    bool repeats_above(std::uint32_t unit) const {
        return !header_rows.empty() && unit >= after_header && unit < units.size();
    }
};

namespace {

// The units of `children`, the children of `owner` (none for the root's).
std::shared_ptr<const Bands> bands_of(std::span<const Fragment> children, const Fragment* owner,
                                      std::vector<const Fragment*>& scratch) {
    auto out = std::make_shared<Bands>();
    Bands& b = *out;
    b.members.reserve(children.size());
    for (std::uint32_t i = 0; i < children.size(); ++i) {
        const Fragment& c = children[i];
        // A box's decorations are not drawn when it is split.
        if (owner != nullptr && c.decoration) continue;
        b.lines = b.lines || c.text() != nullptr;
        b.right = std::max(b.right, b.members.emplace_back(member_of(c, i, scratch)).right);
    }
    // The parts of a line travel whole.
    if (b.lines) {
        for (Member& m : b.members) {
            m.whole = true;
            m.forced_inside = false;
        }
    }
    if (owner != nullptr) {
        b.orphans = owner->orphans;
        b.widows = owner->widows;
    }
    // Layout gives most children in vertical order already; the runs of a
    // paragraph come before its inline boxes and markers.
    const auto by_top = [](const Member& a, const Member& c) { return a.top < c.top; };
    if (!std::is_sorted(b.members.begin(), b.members.end(), by_top)) {
        std::stable_sort(b.members.begin(), b.members.end(), by_top);
    }
    b.units.reserve(b.members.size());
    for (std::uint32_t i = 0; i < b.members.size(); ++i) {
        const Member& m = b.members[i];
        if (b.units.empty() || !(m.top < b.units.back().bottom - slack(m.top))) {
            b.units.push_back(Unit{i, i + 1, m.top, m.bottom});
        } else {
            b.units.back().end = i + 1;
            b.units.back().bottom = std::max(b.units.back().bottom, m.bottom);
        }
    }
    const auto by_index = [](const Member& a, const Member& c) { return a.index < c.index; };
    float header_bottom = 0;
    for (std::uint32_t k = 0; k < b.units.size(); ++k) {
        Unit& u = b.units[k];
        const auto first = b.members.begin() + u.begin;
        const auto last = b.members.begin() + u.end;
        if (!std::is_sorted(first, last, by_index)) std::sort(first, last, by_index);
        bool all_header = true;
        for (auto it = first; it != last; ++it) {
            if (it->out_of_flow) continue;
            u.in_flow = true;
            u.break_before = u.break_before || it->break_before;
            u.break_after = u.break_after || it->break_after;
            u.forced_inside = u.forced_inside || it->forced_inside;
            all_header = all_header && it->header;
        }
        u.header = u.in_flow && all_header;
        if (u.header) {
            if (b.header_rows.empty()) b.header_top = u.top;
            for (auto it = first; it != last; ++it) b.header_rows.push_back(it->fragment);
            header_bottom = std::max(header_bottom, u.bottom);
            b.after_header = k + 1;
        }
    }
    b.header_height = std::max(header_bottom - b.header_top, 0.0f);
    return out;
}

}  // namespace

struct Rest {
    const Fragment* fragment = nullptr;  // the member; none for the root's flow
    std::uint32_t index = 0;             // its position among its siblings
    float bottom = 0;                    // its extent's bottom (Member::bottom)
    // Its children's units once they flow; none while it is still whole.
    std::shared_ptr<const Bands> bands;
    std::uint32_t unit = 0;     // the first unit not wholly placed
    std::vector<Rest> members;  // what is left of unit `unit` when it was cut
    // The layout y the next page puts at its top, and the space kept above
    // it there (after a forced break, or for a member not reached yet).
    float resume_y = 0;
    float lead = 0;
    // It lay wholly below the cut: it keeps its distance from the members
    // that continue.
    bool waiting = false;
    bool break_taken = false;  // the forced break before `unit` is behind it
    // Since it last placed anything, a forced break was taken in it or
    // content in it moved on alone to the next page's top (here or in a
    // member): starting it over would do that again.
    bool advanced = false;
    // All it holds is placed, and the box's own end lies this far below
    // the top of the next page; it has shown its remainder on `tail_pages`
    // pages so far.
    float tail = 0;
    std::uint32_t tail_pages = 0;
    // All it holds is placed and its slice is closed: only the forced break
    // after its last child is left, taken after the box (as CSS carries a
    // break at a box's end to the box).
    bool ended = false;
};

namespace {

// Where the first piece of a member ends (layout y): what a page must hold
// for it to progress. A leaf or a line goes whole; a container's first
// piece is that of its content.
float piece_bottom(const Member& m, std::vector<const Fragment*>& scratch);

// Where the first piece of the flow from unit k of `b` ends: a line, or the
// first piece of each member of the first unit in flow (side by side, as a
// row's cells); `none` when nothing is in flow.
float piece_bottom(const Bands& b, std::uint32_t k, float none,
                   std::vector<const Fragment*>& scratch) {
    for (; k < b.units.size(); ++k) {
        const Unit& u = b.units[k];
        if (!u.in_flow) continue;
        if (b.lines) return u.bottom;
        float bottom = u.top;
        for (std::uint32_t i = u.begin; i < u.end; ++i) {
            if (!b.members[i].out_of_flow) {
                bottom = std::max(bottom, piece_bottom(b.members[i], scratch));
            }
        }
        return bottom;
    }
    return none;
}

float piece_bottom(const Member& m, std::vector<const Fragment*>& scratch) {
    if (m.whole) return m.bottom;
    const std::shared_ptr<const Bands> inside = bands_of(m.fragment->children, m.fragment, scratch);
    return piece_bottom(*inside, 0, m.bottom, scratch);
}

// The height of the first piece of the flow from the top of unit k.
float flow_piece(const Bands& b, std::uint32_t k, std::vector<const Fragment*>& scratch) {
    if (k >= b.units.size()) return 0;
    return piece_bottom(b, k, b.units[k].top, scratch) - b.units[k].top;
}

// The height from the top of a page to the end of the first piece of what
// an earlier page left.
float rest_piece(const Rest& r, std::vector<const Fragment*>& scratch) {
    if (!r.bands) {
        const Member m = member_of(*r.fragment, 0, scratch);
        return r.lead + piece_bottom(m, scratch) - m.top;
    }
    if (r.members.empty()) return r.lead + flow_piece(*r.bands, r.unit, scratch);
    float piece = 0;
    for (const Rest& m : r.members) piece = std::max(piece, rest_piece(m, scratch));
    return piece;
}

// Whether a table's header rows repeat above unit k on a page with `room`
// left below what is repeated above them: only when that page still has
// room, with them, for at least the first line or slice of what continues
// (`whole`: its height; `piece()`: its first piece's, worked out only when
// the whole does not fit).
template <class Piece>
bool header_repeats(const Bands& b, std::uint32_t k, float room, float whole, Piece&& piece) {
    if (!b.repeats_above(k)) return false;
    const float left = room - b.header_height + slack(room);
    return whole <= left || piece() <= left;
}

}  // namespace

struct Walker::Outcome {
    std::optional<Rest> rest;
    float end_dy = 0;
};

namespace {

// A fragment left whole for the next page.
Rest whole(const Member& m, bool waiting) {
    Rest r;
    r.fragment = m.fragment;
    r.bottom = m.bottom;
    r.resume_y = m.top;
    r.waiting = waiting;
    return r;
}

// What goes on alone to the top of the next page, leaving the space above it
// on this one.
Rest moved_on(Rest r) {
    r.advanced = true;
    return r;
}

// A flow stopped before unit `unit`, that unit not started.
Rest stop_at(const std::shared_ptr<const Bands>& bands, const Fragment* owner, float bottom,
             std::uint32_t unit, float lead) {
    Rest r;
    r.fragment = owner;
    r.bottom = bottom;
    r.bands = bands;
    r.unit = unit;
    r.resume_y = unit < bands->units.size() ? bands->units[unit].top : bottom;
    r.lead = lead;
    return r;
}

// A flow stopped in unit `unit`, cut through: members that wait below the
// cut keep their layout distance from the earliest point where the others
// continue.
Rest cut_at(const std::shared_ptr<const Bands>& bands, const Fragment* owner, float bottom,
            std::uint32_t unit, std::vector<Rest> members) {
    float ref = std::numeric_limits<float>::infinity();
    for (const Rest& m : members) ref = std::min(ref, m.resume_y - m.lead);
    for (Rest& m : members) {
        if (m.waiting) m.lead = std::max(m.resume_y - ref, 0.0f);
    }
    Rest r = stop_at(bands, owner, bottom, unit, 0);
    for (const Rest& m : members) r.advanced = r.advanced || m.advanced;
    r.members = std::move(members);
    r.resume_y = ref;
    return r;
}

}  // namespace

Walker::Walker(float body_height, ReserveFn reserve)
    : pages_(1), reserve_(std::move(reserve)),
      body_height_(std::isfinite(body_height) ? std::max(body_height, 0.0f) : 0.0f) {
    cut_ = limit(0);
}

Walker::Walker(float body_height, NoteRoom& notes) : Walker(body_height, ReserveFn{}) {
    notes_ = &notes;
}

Walker::~Walker() = default;

float Walker::limit(std::size_t page_index) const {
    const float reserved = reserve_ ? reserve_(page_index) : 0.0f;
    return body_height_ - (std::isfinite(reserved) ? reserved : 0.0f);
}

bool Walker::fits(std::span<const Member> members, float bottom, float dy, bool later) {
    if (notes_ == nullptr) return fits_body(bottom, dy);
    float top = bottom;
    for (const Member& m : members) top = std::min(top, m.top);
    return bottom + dy <= cut_ - note_band(members, bottom - top, false, later) + slack(bottom);
}

bool Walker::fits_body(float bottom, float dy) const { return bottom + dy <= cut_ + slack(bottom); }

float Walker::fresh_limit(std::span<const Member> members, float height) {
    const float body = limit(pages_.size());
    return notes_ == nullptr ? body : body - note_band(members, height, true, false);
}

float Walker::note_band(std::span<const Member> members, float height, bool fresh, bool later) {
    // Placements taken back (header rows gone along with their table) take
    // their calls with them.
    while (!call_at_.empty() && call_at_.back() >= placed()) {
        call_at_.pop_back();
        page_calls_.pop_back();
    }
    added_calls_.clear();
    for (const Member& m : members) footnotes::collect_marker_indices(*m.fragment, added_calls_);
    // Lines carried from earlier pages wait for what must start a page
    // whole (a leaf, a line) and would otherwise move on from page to page;
    // content that splits makes room for them.
    bool first = fresh || (placements_made_ == page_start_ && !later);
    for (const Member& m : members) first = first && (fresh || m.whole);
    return notes_->need(fresh ? std::span<const std::uint32_t>() : page_calls_, added_calls_,
                        height, first);
}

Walker::FreshPage Walker::fresh_page(const Bands& b, std::uint32_t k,
                                     std::span<const Member> members, float repeat) {
    const float height = b.units[k].bottom - b.units[k].top;
    const float room = fresh_limit(members, height);
    const bool header = header_repeats(b, k, room - repeat, height,
                                       [&] { return flow_piece(b, k, scratch_); });
    return FreshPage{room, repeat + (header ? b.header_height : 0.0f)};
}

bool Walker::on_first_page(const Member& m) const {
    return m.fragment->pinned && m.top < body_height_;
}

void Walker::emit(const Member& m, float dy) {
    // A box pinned to the first page goes there, where layout put it,
    // whichever page the flow around it has reached.
    const bool pinned = on_first_page(m);
    if (pinned) dy = 0;
    PagePlacements& page = pinned ? pages_.front() : pages_.back();
    page.push_back(Placement{m.fragment, dy, m.bottom + dy});
    ++placements_made_;
    if (!positioned_clipped_ &&
        m.positioned_bottom + dy > body_height_ + slack(m.positioned_bottom)) {
        positioned_clipped_ = true;
        diagnostics_->push_once(error::LintCode::RegionOverflow, POSITIONED_CLIPPED);
    }
    if (notes_ != nullptr && &page == &pages_.back()) record_calls(*m.fragment, placed() - 1);
}

void Walker::record_calls(const Fragment& f, std::size_t at) {
    footnotes::collect_marker_indices(f, page_calls_);
    call_at_.resize(page_calls_.size(), at);
}

void Walker::emit_whole(std::span<const Member> members, float dy) {
    for (const Member& m : members) {
        begin_member(m.index);
        emit(m, dy);
    }
}

void Walker::start_page() {
    if (notes_ != nullptr) {
        notes_->end_page(pages_.back());
        page_calls_.clear();
        call_at_.clear();
        page_start_ = placements_made_;
    }
    // Pages of one document hold similar numbers of placements: room for
    // as many as the last one saves growing the list step by step.
    const std::size_t last = pages_.back().size();
    pages_.emplace_back().reserve(last);
    cut_ = limit(pages_.size() - 1);
}

std::shared_ptr<const Bands> units_of(std::span<const Fragment> fragments) {
    std::vector<const Fragment*> scratch;
    return bands_of(fragments, nullptr, scratch);
}

float right_edge(const Bands& units) { return units.right; }

void Walker::walk(const std::shared_ptr<const Bands>& units, error::Diagnostics& diagnostics) {
    diagnostics_ = &diagnostics;
    // The first page keeps the space above the first fragment: only when
    // there is none does the next page start it where this one does.
    const bool space_above = !units->units.empty() && units->units[0].top > slack(0);
    Outcome out = flow(units, nullptr, 0, 0, 0, 0, Column{0, true, !space_above, 0}, false);
    order_members(0);
    // Each page places something, takes a forced break or moves content on
    // alone, except one whose content all moves on to the next page, where
    // it starts higher, and a fresh page whose content fits only on the next
    // one, which has more room (less reserved for footnotes).
    int idle = 0;
    while (out.rest) {
        interrupt::poll();
        const std::size_t placed_before = placements_made_;
        const std::size_t advances_before = advances_;
        start_page();
        out = resume(std::move(*out.rest), 0, Column{0, true, true, 0});
        const bool progress = placements_made_ != placed_before || advances_ != advances_before;
        idle = progress ? 0 : idle + 1;
        if (idle > 1 && !(cut_ < limit(pages_.size()))) {
            throw error::InternalError("pagination makes no progress");
        }
    }
    diagnostics_ = nullptr;
}

Walker::Outcome Walker::flow(const std::shared_ptr<const Bands>& bands, const Fragment* owner,
                             float owner_bottom, std::uint32_t k, float dy, float prev_bottom,
                             Column column, bool break_taken) {
    const Bands& b = *bands;
    if (b.lines) return flow_lines(bands, owner, owner_bottom, k, dy, column);
    const std::uint32_t start = k;
    // Whether this flow placed anything in the flow on this page (an
    // out-of-flow box takes no room).
    bool placed_any = false;
    // Placements before the run of header units placed last.
    std::size_t header_mark = placed();
    // The flow stops before unit `at`; a table does not break right below
    // its header rows, so header rows it placed just before go along.
    const auto stop_before = [&](std::uint32_t at) {
        std::uint32_t j = at;
        while (j > start && b.units[j - 1].header) --j;
        if (j < at && (j > start || !column.at_top)) {
            pages_.back().resize(header_mark);
            at = j;
        }
        Rest r = stop_at(bands, owner, owner_bottom, at, 0);
        r.break_taken = r.advanced = at == start && break_taken;
        return Outcome{std::move(r)};
    };

    for (; k < b.units.size(); ++k) {
        interrupt::poll();
        const Unit& u = b.units[k];
        const std::span<const Member> members(b.members.data() + u.begin, u.end - u.begin);
        const bool at_top = column.at_top && !placed_any;
        if (u.break_before && !(break_taken && k == start) && !before_first_content()) {
            // A forced break keeps the space above what follows it.
            Rest r = stop_at(bands, owner, owner_bottom, k, std::max(u.top - prev_bottom, 0.0f));
            r.break_taken = r.advanced = true;
            ++advances_;
            return Outcome{std::move(r)};
        }
        if (u.header && (k == start || !b.units[k - 1].header)) header_mark = placed();
        // Header rows are repeated whole, so they are never cut (nor are
        // their break rules looked at).
        const bool forced_inside = u.forced_inside && !u.header;
        const auto pinned_only = [&] {
            return std::all_of(members.begin(), members.end(),
                               [&](const Member& m) { return on_first_page(m); });
        };

        if (!forced_inside && (fits(members, u.bottom, dy) || pinned_only())) {
            emit_whole(members, dy);
        } else if (const FreshPage fresh = fresh_page(b, k, members, column.repeat);
                   !forced_inside && !at_top && u.bottom - u.top + fresh.repeat <= fresh.room) {
            // It fits on a fresh page: it moves there whole.
            return stop_before(k);
        } else if (u.header) {
            // Taller than a page: it runs past the foot of this one.
            emit_whole(members, dy);
        } else {
            // Cut through: each member breaks at its own last break above
            // the cut.
            const std::size_t before = placed();
            std::vector<Rest> rests;
            float bottom = -std::numeric_limits<float>::infinity();
            bool advanced = false;
            // Only the first unit lands where starting the flow over would.
            const bool first = column.fresh && at_top && k == start;
            for (const Member& m : members) {
                begin_member(m.index);
                const bool on_top = at_top && m.top <= u.top + slack(u.top);
                Outcome o = place(m, dy, prev_bottom,
                                  Column{fresh.repeat, on_top, first && on_top, column.top});
                if (o.rest) {
                    o.rest->index = m.index;
                    advanced = advanced || o.rest->advanced;
                    rests.push_back(std::move(*o.rest));
                } else if (!m.out_of_flow) {
                    bottom = std::max(bottom, m.bottom + o.end_dy);
                }
            }
            if (!rests.empty()) {
                // Nothing of it placed: it starts over on the next page (the
                // slices its members opened go too), unless that would take a
                // forced break in it again.
                if (!placed_since(before) && !advanced) {
                    pages_.back().resize(before);
                    return stop_before(k);
                }
                return Outcome{cut_at(bands, owner, owner_bottom, k, std::move(rests))};
            }
            // Every member ended on this page: what follows keeps its gap
            // below the lowest of them.
            if (std::isfinite(bottom)) dy = bottom - u.bottom;
        }
        if (u.in_flow) {
            placed_any = true;
            prev_bottom = u.bottom;
        }
        if (u.break_after) {
            const float lead =
                k + 1 < b.units.size() ? std::max(b.units[k + 1].top - u.bottom, 0.0f) : 0.0f;
            ++advances_;
            return Outcome{stop_at(bands, owner, owner_bottom, k + 1, lead), dy};
        }
    }
    return Outcome{std::nullopt, dy};
}

Walker::Outcome Walker::flow_lines(const std::shared_ptr<const Bands>& bands,
                                   const Fragment* owner, float owner_bottom, std::uint32_t f,
                                   float dy, Column column) {
    const Bands& b = *bands;
    const std::size_t d = b.units.size();
    const std::size_t orphans = b.orphans;
    const std::size_t widows = b.widows;
    const auto line = [&](std::size_t i) {
        const Unit& u = b.units[i];
        return std::span<const Member>(b.members.data() + u.begin, u.end - u.begin);
    };
    // Lines from f on that fit.
    std::size_t w = 0;
    while (f + w < d && fits(line(f + w), b.units[f + w].bottom, dy, w > 0)) ++w;
    if (w == 0 && column.at_top) {
        const Unit& u = b.units[f];
        const float height = u.bottom - u.top;
        switch (misfit(u.top + dy, column,
                       height + column.repeat <= fresh_limit(line(f), height))) {
            case Misfit::Advance:
                ++advances_;
                return Outcome{moved_on(stop_at(bands, owner, owner_bottom, f, 0))};
            case Misfit::Restart:
                return Outcome{stop_at(bands, owner, owner_bottom, f, 0)};
            case Misfit::Place:
                break;
        }
        // Placed anyway; only a line the body cannot hold is clipped (one
        // that leaves no room for its footnotes has them continue later).
        if (!fits_body(u.bottom, dy)) {
            diagnostics_->push(error::LintCode::RegionOverflow,
                               "a single line is taller than the page body");
        }
        w = 1;
    }
    if (f + w < d) {
        const std::size_t left = d - f - w;
        std::size_t h = w;
        if (widows > left) h = w >= widows - left ? w - (widows - left) : 0;
        if (h >= orphans) {
            if (!(h == 0 && column.at_top)) w = h;
        } else if (!column.at_top) {
            w = 0;
        }
    }
    for (std::size_t i = f; i < f + w; ++i) {
        for (const Member& m : line(i)) emit(m, dy);
    }
    f += static_cast<std::uint32_t>(w);
    if (f >= d) return Outcome{std::nullopt, dy};
    return Outcome{stop_at(bands, owner, owner_bottom, f, 0)};
}

Walker::Outcome Walker::place(const Member& m, float dy, float prev_bottom, Column column) {
    const Fragment& f = *m.fragment;
    const std::span<const Member> self(&m, 1);
    if ((!m.forced_inside && fits(self, m.bottom, dy)) ||
        (m.out_of_flow && (column.at_top || on_first_page(m)))) {
        emit(m, dy);
        return Outcome{std::nullopt, dy};
    }
    // Wholly below the cut: it starts on a later page.
    if (m.out_of_flow || (!column.at_top && !fits(self, m.top, dy))) {
        return Outcome{whole(m, true)};
    }
    if (m.whole) {
        // It cannot split: it moves on whole, unless it fits on no page or
        // there is nothing to move it from. Where room for footnotes is
        // found as content is placed, a fresh page has no more room than one
        // that holds nothing yet (it repeats the same header rows and their
        // calls).
        if (!column.at_top) return Outcome{whole(m, false)};
        const float height = m.bottom - m.top + column.repeat;
        const bool room_later = height <= fresh_limit(self, m.bottom - m.top);
        const Misfit misfit = this->misfit(m.top + dy, column, room_later);
        if (misfit == Misfit::Advance) {
            ++advances_;
            return Outcome{moved_on(whole(m, false))};
        }
        const bool page_empty = notes_ != nullptr && placements_made_ == page_start_;
        if (misfit == Misfit::Place && (page_empty || !room_later)) {
            emit(m, dy);
            if (height > limit(pages_.size())) {
                diagnostics_->push(error::LintCode::RegionOverflow,
                                   "content taller than the page body was clipped");
            }
            return Outcome{std::nullopt, dy};
        }
        return Outcome{whole(m, false)};
    }
    if (f.children.empty() && column.at_top) {
        // An empty box that paints, at the top of its column: below space a
        // fresh page drops, it moves on as a leaf would; else its slices
        // start here.
        const float height = m.bottom - m.top;
        const bool room_later = height + column.repeat <= fresh_limit(self, height);
        switch (misfit(m.top + dy, column, room_later)) {
            case Misfit::Advance:
                ++advances_;
                return Outcome{moved_on(whole(m, false))};
            case Misfit::Restart: return Outcome{whole(m, false)};
            case Misfit::Place: break;
        }
    }
    // Split: its slice on this page starts at its top.
    const float top = m.top + dy;
    pages_.back().push_back(Placement{&f, 0, top, Mark::Opens});
    const std::size_t siblings = spans_.size();
    const std::shared_ptr<const Bands> bands = bands_of(f.children, &f, scratch_);
    Outcome out = flow(bands, &f, m.bottom, 0, dy, prev_bottom, column, false);
    order_members(siblings);
    return end_slice(f, bands, m.bottom, top, std::move(out), 0);
}

Walker::Outcome Walker::end_slice(const Fragment& box, const std::shared_ptr<const Bands>& bands,
                                  float bottom, float top, Outcome out, std::uint32_t tail_pages) {
    if (out.rest && out.rest->fragment == &box && out.rest->members.empty() &&
        out.rest->unit >= bands->units.size() && out.rest->tail == 0) {
        // Only a forced break after its last child is left: it ends here.
        const float end =
            std::clamp(bottom_edge(box) + out.end_dy, top, std::max(room_end(), top));
        pages_.back().push_back(Placement{&box, top, end, Mark::Closes});
        out.rest->ended = true;
        return out;
    }
    if (out.rest) {
        pages_.back().push_back(Placement{&box, top, std::max(cut_, top), Mark::Breaks});
        return out;
    }
    float end = std::max(bottom_edge(box) + out.end_dy, top);
    const float room = room_end();
    const bool below = end > room + slack(end);
    if (below && !paints(box)) {
        // Nothing of it shows below what it holds: the page shows it down
        // to its room at most (and a footnote band may stand below that).
        end = std::max(room, top);
    } else if (below) {
        if (room > top + slack(top) && tail_pages < TAIL_PAGES) {
            // Its remainder shows at the top of the next page; it took this
            // page's room down to the foot, as content would.
            pages_.back().push_back(Placement{&box, top, room, Mark::Breaks});
            Rest r = stop_at(bands, &box, bottom, static_cast<std::uint32_t>(bands->units.size()), 0);
            r.tail = end - room;
            r.tail_pages = tail_pages + 1;
            r.resume_y = bottom_edge(box) - r.tail;
            r.advanced = true;
            ++advances_;
            return Outcome{std::move(r)};
        }
        if (tail_pages >= TAIL_PAGES) {
            diagnostics_->push(error::LintCode::RegionOverflow,
                               "content taller than the page body was clipped");
        }
    }
    // A slice that takes room is progress, placements or not.
    if (end > top + slack(end)) ++advances_;
    pages_.back().push_back(Placement{&box, top, end, Mark::Closes});
    return out;
}

bool Walker::placed_since(std::size_t from) const {
    const PagePlacements& page = pages_.back();
    for (std::size_t i = from; i < page.size(); ++i) {
        const Placement& p = page[i];
        if (p.places() || (p.mark == Mark::Closes && p.bottom > p.dy + slack(p.bottom))) return true;
    }
    return false;
}

float Walker::room_end() {
    if (notes_ == nullptr) return cut_;
    return cut_ - note_band(std::span<const Member>(), 0, false, false);
}

bool Walker::before_first_content() const {
    return pages_.size() == 1 &&
           std::all_of(pages_.front().begin(), pages_.front().end(), [](const Placement& p) {
               return !p.places() || p.fragment->out_of_flow;
           });
}

Walker::Misfit Walker::misfit(float top, Column column, bool room_later) const {
    // Space above it on this page (the padding of the boxes it is in, or on
    // the first page the space above the first fragment) that the top of a
    // fresh page drops: it goes there when it fits there, or when its top
    // lies below the body here and there it would not (header rows taller
    // than the body start every page below it). Starting what encloses it
    // over would put it just as low again on a fresh column, so it goes on
    // alone.
    const bool space_above = top > column.top + slack(top);
    const bool below = top > cut_ + slack(top) && column.top < cut_;
    if (space_above && (room_later || below)) {
        return column.fresh ? Misfit::Advance : Misfit::Restart;
    }
    return Misfit::Place;
}

Walker::Outcome Walker::resume(Rest rest, float top, Column column) {
    // The space a forced break keeps goes when it would leave no room on the
    // page; with no room at all, what waits below starts here too.
    if (rest.lead >= cut_ - top && (!rest.waiting || cut_ <= top)) rest.lead = 0;
    // Starting it over drops the space kept above it.
    column.fresh = column.fresh && rest.lead == 0;
    column.top = top;
    if (!rest.bands) {
        // Still whole: its top lands at top + lead.
        const Member m = member_of(*rest.fragment, 0, scratch_);
        column.at_top = column.at_top && rest.lead == 0;
        return place(m, top + rest.lead - m.top, m.top - rest.lead, column);
    }
    // The root's flow has no box of its own; a box that ended on the page
    // before shows nothing more.
    if (rest.fragment == nullptr || rest.ended) return resume_flow(std::move(rest), top, column);
    // A box cut over pages: its slice here starts at the top of the room.
    const Fragment& box = *rest.fragment;
    const std::shared_ptr<const Bands> bands = rest.bands;
    const float bottom = rest.bottom;
    pages_.back().push_back(Placement{&box, 0, top, Mark::Continues});
    if (rest.tail > 0) {
        // Only its remainder is left: its end lands that far down.
        return end_slice(box, bands, bottom, top,
                         Outcome{std::nullopt, top + rest.tail - bottom_edge(box)}, rest.tail_pages);
    }
    Outcome out = resume_flow(std::move(rest), top, column);
    return end_slice(box, bands, bottom, top, std::move(out), 0);
}

Walker::Outcome Walker::resume_flow(Rest rest, float top, Column column) {
    const Bands& b = *rest.bands;
    const std::uint32_t k = rest.unit;
    float t = top;
    // The table's header rows repeat above its continuation where they
    // leave room for what continues; a page where they would leave none
    // (they are as tall as the page, or nearly) goes without them.
    const float whole = rest.members.empty() && k < b.units.size()
                            ? rest.lead + b.units[k].bottom - b.units[k].top
                            : std::numeric_limits<float>::infinity();
    const bool repeated = header_repeats(b, k, cut_ - t, whole,
                                         [&] { return rest_piece(rest, scratch_); });
    if (repeated) {
        const float dy = t - b.header_top;
        t += b.header_height;
        for (const Fragment* row : b.header_rows) {
            pages_.back().push_back(Placement{row, dy, t, Mark::Repeated});
            if (notes_ != nullptr) record_calls(*row, placed() - 1);
        }
        column.top = t;
    }
    const std::size_t siblings = spans_.size();
    if (rest.members.empty()) {
        // Only a forced break was left: its end lands here.
        if (k >= b.units.size()) return Outcome{std::nullopt, t - rest.bottom};
        const float y = b.units[k].top;
        Outcome out = flow(rest.bands, rest.fragment, rest.bottom, k, t + rest.lead - y,
                           y - rest.lead, column, rest.break_taken);
        order_members(siblings);
        return out;
    }

    // The unit that was cut through: each member continues at the top.
    const Unit& u = b.units[k];
    const Column inner{repeated ? column.repeat + b.header_height : column.repeat,
                       column.at_top, column.fresh, t};
    const std::size_t before = placed();
    std::vector<Rest> rests;
    float bottom = t;
    for (Rest& m : rest.members) {
        const bool out_of_flow = m.fragment->out_of_flow;
        const float m_bottom = m.bottom;
        const std::uint32_t index = m.index;
        begin_member(index);
        Outcome o = resume(std::move(m), t, inner);
        if (o.rest) {
            o.rest->index = index;
            rests.push_back(std::move(*o.rest));
        } else if (!out_of_flow) {
            bottom = std::max(bottom, m_bottom + o.end_dy);
        }
    }
    Outcome out;
    if (!rests.empty()) {
        out.rest = cut_at(rest.bands, rest.fragment, rest.bottom, k, std::move(rests));
    } else if (u.break_after) {
        const float lead =
            k + 1 < b.units.size() ? std::max(b.units[k + 1].top - u.bottom, 0.0f) : 0.0f;
        out.rest = stop_at(rest.bands, rest.fragment, rest.bottom, k + 1, lead);
        out.end_dy = bottom - u.bottom;
        ++advances_;
    } else {
        column.at_top = column.at_top && !placed_since(before);
        column.fresh = false;
        out = flow(rest.bands, rest.fragment, rest.bottom, k + 1, bottom - u.bottom, u.bottom,
                   column, false);
    }
    order_members(siblings);
    return out;
}

void Walker::begin_member(std::uint32_t index) {
    spans_.push_back(Span{index, static_cast<std::uint32_t>(placed())});
}

void Walker::order_members(std::size_t first) {
    PagePlacements& page = pages_.back();
    // Spans whose placements were taken back (header rows gone along with
    // their table) go too.
    while (spans_.size() > first && spans_.back().start >= page.size()) spans_.pop_back();
    const auto by_index = [](const Span& a, const Span& b) { return a.index < b.index; };
    const auto from = spans_.begin() + static_cast<std::ptrdiff_t>(first);
    if (!std::is_sorted(from, spans_.end(), by_index)) {
        // Each span's placements run to the next span's start.
        std::vector<std::pair<Span, std::uint32_t>> ranges;
        for (auto it = from; it != spans_.end(); ++it) {
            const auto next = it + 1;
            const auto end = next == spans_.end() ? page.size() : next->start;
            ranges.emplace_back(*it, static_cast<std::uint32_t>(end));
        }
        std::stable_sort(ranges.begin(), ranges.end(),
                         [](const auto& a, const auto& b) { return a.first.index < b.first.index; });
        PagePlacements ordered;
        for (const auto& [span, end] : ranges) {
            ordered.insert(ordered.end(), page.begin() + span.start, page.begin() + end);
        }
        std::copy(ordered.begin(), ordered.end(), page.begin() + from->start);
    }
    spans_.resize(first);
}

}  // namespace vellum::paginate::walk
