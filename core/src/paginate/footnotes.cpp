#include "footnotes.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>

#include "slices.hpp"

namespace vellum::paginate::footnotes {

using layout::fragment::Fragment;

namespace {

// The separator: a 1 × 1 black box 4 px down the band.
Fragment separator_box() {
    layout::fragment::FragmentFields f;
    layout::fragment::BoxContent box;
    box.background = layout::value::Rgba{0, 0, 0, 255};
    f.content = box;
    f.x = 0;
    f.y = 4;
    f.width = 1;
    f.height = 1;
    f.row_group = layout::fragment::RowGroup::Body;
    f.role = layout::fragment::Role::None;
    return Fragment(std::move(f));
}

// The box of a note's lines on one page, at band y `y`, numbered by the
// call it shows the note of.
Fragment note_box(std::size_t call, float y) {
    layout::fragment::FragmentFields f;
    layout::fragment::BoxContent box;
    box.slice_of = static_cast<std::uint32_t>(call) + 1;
    f.content = box;
    f.y = y;
    f.role = layout::fragment::Role::Note;
    return Fragment(std::move(f));
}

const Note* note_with_index(const std::vector<Note>& notes, std::uint32_t index) {
    if (index < notes.size() && notes[index].index == index) return &notes[index];
    for (const Note& n : notes) {
        if (n.index == index) return &n;
    }
    return nullptr;
}

void markers_on(const walk::PagePlacements& page, std::vector<std::uint32_t>& out) {
    out.clear();
    for (const walk::Placement& p : page) {
        if (p.places()) collect_marker_indices(*p.fragment, out);
    }
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// The room a band has on a page without body content: the body but the
// separator band. Line heights add up in other orders than a note's height,
// hence the rounding.
float whole_room(float body_h) { return std::max(body_h - SEPARATOR_BAND, 0.0f) + 0.01f; }

// The lines of every note, found once for all the walks of a pagination. A
// line is the runs of a note that share the line's rectangle, stacked as one.
class NoteLines {
public:
    struct Line {
        std::uint32_t begin = 0;  // the runs [begin, end) of the note's `lines`
        std::uint32_t end = 0;
        float height = 0;
    };

    explicit NoteLines(const std::vector<Note>& notes)
        : notes_(notes), lines_(notes.size()), heights_(notes.size()) {
        for (std::size_t n = 0; n < notes.size(); ++n) {
            const std::vector<Fragment>& runs = notes[n].lines;
            for (std::uint32_t i = 0; i < runs.size(); ++i) {
                if (i > 0 && runs[i].y == runs[i - 1].y && runs[i].height == runs[i - 1].height) {
                    lines_[n].back().end = i + 1;
                    continue;
                }
                const float height = std::max(finite_or_zero(runs[i].height), 0.0f);
                lines_[n].push_back(Line{i, i + 1, height});
                heights_[n] += height;
            }
        }
    }

    // The position among the notes of the note for source `index`.
    std::optional<std::uint32_t> find(std::uint32_t index) const {
        const Note* note = note_with_index(notes_, index);
        if (note == nullptr) return std::nullopt;
        return static_cast<std::uint32_t>(note - notes_.data());
    }
    const Note& note(std::uint32_t at) const { return notes_[at]; }
    const std::vector<Line>& lines(std::uint32_t at) const { return lines_[at]; }
    float height(std::uint32_t at) const { return heights_[at]; }
    float first_line(std::uint32_t at) const {
        return lines_[at].empty() ? 0.0f : lines_[at].front().height;
    }

private:
    const std::vector<Note>& notes_;
    std::vector<std::vector<Line>> lines_;
    std::vector<float> heights_;
};

// The note lines bands have still to show, in order: those carried from
// earlier pages, then those of each note called since.
class LineQueue {
public:
    // Called with the runs of one line, the line's height and the call it
    // shows the note of (counted over the queue's calls from 0).
    using Keep = std::function<void(std::span<const Fragment>, float, std::size_t)>;

    explicit LineQueue(const NoteLines& lines) : lines_(lines) {}

    void call(std::uint32_t index) {
        const auto at = lines_.find(index);
        if (!at) return;
        queue_.push_back(Stretch{*at, 0});
        for (const NoteLines::Line& line : lines_.lines(*at)) height_ += line.height;
    }
    bool empty() const { return head_ == queue_.size(); }
    // How many calls the queue has taken so far.
    std::size_t calls() const { return erased_ + queue_.size(); }
    // Whether every note called since the first `first` calls has begun:
    // shown at least its first line (a note without lines always has).
    bool begun_since(std::size_t first) const {
        for (std::size_t i = std::max(first, erased_ + head_) - erased_; i < queue_.size(); ++i) {
            if (queue_[i].from == 0 && !lines_.lines(queue_[i].note).empty()) return false;
        }
        return true;
    }
    // The height of the next line to show; none when there is none.
    std::optional<float> next() const {
        for (std::size_t i = head_; i < queue_.size(); ++i) {
            const auto& lines = lines_.lines(queue_[i].note);
            if (queue_[i].from < lines.size()) return lines[queue_[i].from].height;
        }
        return std::nullopt;
    }
    // Kept as a running sum (exact: a double holds sums of these floats).
    float height() const { return static_cast<float>(height_); }
    // Takes whole lines from the front while their heights add up to at
    // most `room`, and the first one anyway when `at_least_one`; returns
    // their height.
    float take(float room, bool at_least_one, const Keep& keep) {
        float used = 0;
        bool any = false;
        for (; head_ < queue_.size(); ++head_) {
            Stretch& s = queue_[head_];
            const auto& lines = lines_.lines(s.note);
            for (; s.from < lines.size(); ++s.from) {
                const NoteLines::Line& line = lines[s.from];
                if (!(used + line.height <= room) && (any || !at_least_one)) break;
                if (keep) {
                    const std::vector<Fragment>& runs = lines_.note(s.note).lines;
                    keep(std::span<const Fragment>(runs).subspan(line.begin, line.end - line.begin),
                         line.height, erased_ + head_);
                }
                used += line.height;
                height_ -= line.height;
                any = true;
            }
            if (s.from < lines.size()) break;
        }
        // What was taken goes once it is most of the queue.
        if (head_ > 32 && head_ * 2 > queue_.size()) {
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
            erased_ += head_;
            head_ = 0;
        }
        return used;
    }

private:
    struct Stretch {
        std::uint32_t note = 0;  // position among the notes
        std::uint32_t from = 0;  // the first of its lines still to show
    };
    const NoteLines& lines_;
    std::vector<Stretch> queue_;
    std::size_t head_ = 0;  // the stretches before it are shown
    std::size_t erased_ = 0;  // stretches shown and dropped from the front
    double height_ = 0;
};

// The height a page's band may give its lines: the body height less the
// separator band and less what the page's body content takes, so that the
// band never covers it. `empty`: the page holds no body content.
struct BandRoom {
    float room = 0;
    bool empty = true;
};

BandRoom band_room(const walk::PagePlacements& page, float body_h) {
    const walk::Placement* lowest = nullptr;
    for (const walk::Placement& p : page) {
        // A box cut over pages reaches down to its end where it ends.
        if (p.fragment->out_of_flow || !(p.places() || p.mark == walk::Mark::Closes)) continue;
        if (lowest == nullptr || p.bottom > lowest->bottom) lowest = &p;
    }
    if (lowest == nullptr) return BandRoom{whole_room(body_h), true};
    // Content reaches the limit the walk gave it up to the walker's slack
    // (the slack of its layout position).
    const float bottom = std::max(finite_or_zero(lowest->bottom), 0.0f);
    const float layout_y = lowest->places() ? lowest->bottom - lowest->dy
                                            : lowest->fragment->y + lowest->fragment->height;
    return BandRoom{std::max(body_h - SEPARATOR_BAND, 0.0f) - bottom + walk::slack(layout_y),
                    false};
}

}  // namespace

float body_height(const PageGeometry& g) {
    const float h = g.height - (g.margin_top + g.margin_bottom) - g.header_height - g.footer_height;
    return std::isfinite(h) ? std::max(h, 0.0f) : 0.0f;
}

void collect_marker_indices(const Fragment& fragment, std::vector<std::uint32_t>& out) {
    // Document order: the fragment's own markers, then its subtrees'.
    layout::fragment::for_each_in_order(fragment, [&](const Fragment& f) {
        out.insert(out.end(), f.markers.begin(), f.markers.end());
    });
}

void flatten_lines(const Fragment& fragment, std::vector<Fragment>& out) {
    layout::fragment::for_each_in_order(fragment, [&](const Fragment& f) {
        if (f.text() != nullptr) out.push_back(f);
    });
}

std::vector<walk::PagePlacements> walk_pass(const std::vector<Fragment>& fragments,
                                            const std::vector<float>& reservations,
                                            error::Diagnostics& diagnostics, float body_h) {
    return walk_pass(walk::units_of(fragments), reservations, diagnostics, body_h);
}

std::vector<walk::PagePlacements> walk_pass(const std::shared_ptr<const walk::Bands>& units,
                                            const std::vector<float>& reservations,
                                            error::Diagnostics& diagnostics, float body_h) {
    walk::Walker walker(body_h, [&reservations](std::size_t i) {
        return i < reservations.size() ? reservations[i] : 0.0f;
    });
    walker.walk(units, diagnostics);
    return walker.take_pages();
}

namespace {

// Footnote room worked out as the walk goes. Content may go where the band
// the page then needs fits below it: the lines carried from earlier pages
// and every note called on the page, whole. A note that could not be whole
// on a fresh page beside the content calling it only has to begin there.
class GrowingRoom final : public walk::NoteRoom {
public:
    GrowingRoom(const NoteLines& lines, float body_h) : lines_(lines), carried_(lines), body_h_(body_h) {}

    float need(std::span<const std::uint32_t> placed, std::span<const std::uint32_t> added,
               float height, bool first) const override {
        // What earlier pages carried waits for the first content of a page
        // when it must: the band shows it first, in the room that is left.
        float whole = first ? 0.0f : carried_height_;
        int count = 0;
        for (std::uint32_t index : placed) {
            if (const auto note = lines_.find(index)) {
                whole += lines_.height(*note) + (count++ > 0 ? NOTE_GAP : 0.0f);
            }
        }
        float begun = whole;
        float own = 0;
        int own_count = 0;
        for (std::size_t i = 0; i < added.size(); ++i) {
            const auto note = lines_.find(added[i]);
            if (!note) continue;
            const float gap = count++ > 0 ? NOTE_GAP : 0.0f;
            whole += gap + lines_.height(*note);
            begun += gap + (i + 1 == added.size() ? lines_.first_line(*note) : lines_.height(*note));
            own += (own_count++ > 0 ? NOTE_GAP : 0.0f) + lines_.height(*note);
        }
        if (whole <= 0) return 0;
        const bool fits_whole = own_count == 0 || height + own + SEPARATOR_BAND <= body_h_;
        return (fits_whole ? whole : begun) + SEPARATOR_BAND;
    }

    void end_page(const walk::PagePlacements& page) override {
        markers_on(page, calls_);
        for (std::uint32_t index : calls_) carried_.call(index);
        const BandRoom room = band_room(page, body_h_);
        carried_.take(room.room, room.empty, {});
        carried_height_ = carried_.height();
    }

private:
    const NoteLines& lines_;
    LineQueue carried_;
    float carried_height_ = 0;
    float body_h_ = 0;
    std::vector<std::uint32_t> calls_;
};

std::vector<walk::PagePlacements> walk_growing(const std::shared_ptr<const walk::Bands>& units,
                                               const NoteLines& lines,
                                               error::Diagnostics& diagnostics, float body_h) {
    GrowingRoom room(lines, body_h);
    walk::Walker walker(body_h, room);
    walker.walk(units, diagnostics);
    return walker.take_pages();
}

std::vector<float> reservations(const std::vector<walk::PagePlacements>& pages,
                                const NoteLines& lines, float body_h) {
    std::vector<float> reserve;
    reserve.reserve(pages.size());
    LineQueue queue(lines);
    std::vector<std::uint32_t> calls;
    // The band of a page holds what the page asks for, up to its whole body.
    const float room = whole_room(body_h);
    for (const walk::PagePlacements& page : pages) {
        float total = queue.height();
        int count = 0;
        markers_on(page, calls);
        for (std::uint32_t index : calls) {
            const auto note = lines.find(index);
            if (!note) continue;
            total += lines.height(*note) + (count++ > 0 ? NOTE_GAP : 0.0f);
            queue.call(index);
        }
        if (total <= 0) {
            reserve.push_back(0);
        } else if (total + SEPARATOR_BAND <= body_h) {
            reserve.push_back(total + SEPARATOR_BAND);
        } else {
            reserve.push_back(body_h);
        }
        // What the band cannot hold goes on to the next page, line by line
        // as the band is assembled.
        queue.take(room, true, {});
    }
    return reserve;
}

// What assembling the bands of a walk found.
struct BandCheck {
    // Body content took room that a band would have kept for its lines:
    // room the page's reservation should have kept free.
    bool displaced = false;
    // The first page calling a note that does not begin there.
    std::optional<std::size_t> late;
};

// The footnote band of each page; with `trailing`, then those of pages
// after the last that show the lines still carried, so that every line is
// shown (otherwise they are dropped).
std::vector<FootnoteBand> bands(const std::vector<walk::PagePlacements>& pages,
                                const NoteLines& lines, float body_h, BandCheck* check,
                                bool trailing) {
    std::vector<FootnoteBand> out;
    out.reserve(pages.size());
    LineQueue queue(lines);
    std::vector<std::uint32_t> calls;
    const float room_asked = whole_room(body_h);
    const walk::PagePlacements no_body;
    for (std::size_t i = 0; i < pages.size() || (trailing && !queue.empty()); ++i) {
        const walk::PagePlacements& page = i < pages.size() ? pages[i] : no_body;
        const std::size_t called_before = queue.calls();
        markers_on(page, calls);
        for (std::uint32_t index : calls) queue.call(index);
        FootnoteBand& band = out.emplace_back();
        if (queue.empty()) continue;
        // Whole lines while they fit below the page's body, the first one
        // also on a page without body content; the rest go on to the next
        // page.
        const BandRoom room = band_room(page, body_h);
        band.fragments.push_back(separator_box());
        float y = SEPARATOR_BAND;
        std::optional<std::size_t> shown;  // the call of the last note box
        const float used = queue.take(
            room.room, room.empty,
            [&](std::span<const Fragment> runs, float height, std::size_t call) {
                // Each note's lines are one box, one Note of the document's
                // structure: a note carried on is the same box again.
                if (shown != call) {
                    band.fragments.push_back(note_box(call, y));
                    shown = call;
                }
                Fragment& note = band.fragments.back();
                // The line goes flush left; runs of one line keep their spacing.
                float left = runs.front().x;
                for (const Fragment& run : runs) left = std::min(left, run.x);
                for (const Fragment& run : runs) {
                    Fragment& copy = note.children.emplace_back(run);
                    copy.translate(-left, y - run.y);
                    note.width = std::max(note.width, copy.x + copy.width);
                }
                note.height += height;
                y += height;
            });
        if (band.fragments.size() == 1) {
            band.fragments.clear();
        } else {
            band.height = SEPARATOR_BAND + used;
        }
        if (check == nullptr) continue;
        if (const std::optional<float> next = queue.next(); next && used + *next <= room_asked) {
            check->displaced = true;
        }
        if (!check->late && !queue.begun_since(called_before)) check->late = i;
    }
    return out;
}

}  // namespace

std::vector<walk::PagePlacements> walk_growing(const std::vector<Fragment>& fragments,
                                               const std::vector<Note>& notes,
                                               error::Diagnostics& diagnostics, float body_h) {
    return walk_growing(walk::units_of(fragments), NoteLines(notes), diagnostics, body_h);
}

std::vector<float> measure_reservation(const std::vector<walk::PagePlacements>& pages,
                                       const std::vector<Note>& notes, float body_h) {
    // Without notes no page reserves anything: the markers need no walk.
    if (notes.empty()) return std::vector<float>(pages.size(), 0.0f);
    return reservations(pages, NoteLines(notes), body_h);
}

std::vector<FootnoteBand> assemble(const std::vector<walk::PagePlacements>& pages,
                                   const std::vector<Note>& notes, float body_h) {
    if (notes.empty()) return std::vector<FootnoteBand>(pages.size());
    return bands(pages, NoteLines(notes), body_h, nullptr, false);
}

}  // namespace vellum::paginate::footnotes

namespace vellum::paginate {

namespace {

// The pages of a chosen walk. With `consume`, each placed subtree is moved out
// of the layout's tree at its last placement (repeated header rows are copied
// for the earlier ones); otherwise every placement is copied.
std::vector<Page> paginate_impl(const layout::fragment::Fragment& root,
                                const PageGeometry& geometry,
                                const std::vector<footnotes::Note>& notes,
                                error::Diagnostics& diagnostics, bool consume) {
    using namespace footnotes;
    const float body_h = body_height(geometry);

    const std::size_t lints_before = diagnostics.lints.size();
    const std::shared_ptr<const walk::Bands> units = walk::units_of(root.children);
    // Body content is laid out from the left margin: the right margin may
    // hold it, the page edge clips it.
    const float page_right = geometry.width - geometry.margin_left;
    if (walk::right_edge(*units) > page_right + walk::slack(page_right)) {
        diagnostics.push_once(error::LintCode::RegionOverflow, walk::WIDER_THAN_PAGE);
    }
    const NoteLines lines(notes);
    std::vector<walk::PagePlacements> walk = walk_pass(units, {}, diagnostics, body_h);
    std::vector<float> reserved = notes.empty() ? std::vector<float>(walk.size(), 0.0f)
                                                : reservations(walk, lines, body_h);
    bool converged = false;
    // Nothing reserved: the second walk would be the first one again (no
    // reservation and zero reservations are the same walk) and would
    // converge; its lints are the first walk's, repeated.
    if (std::all_of(reserved.begin(), reserved.end(), [](float r) { return r == 0.0f; })) {
        const std::size_t lints_after = diagnostics.lints.size();
        diagnostics.lints.reserve(lints_after + (lints_after - lints_before));
        for (std::size_t i = lints_before; i < lints_after; ++i) {
            if (walk::told_once(diagnostics.lints[i])) continue;
            diagnostics.lints.push_back(diagnostics.lints[i]);
        }
        converged = true;
    }
    // The walks made before the one in `walk`: where it shows a note away
    // from the page of its call, one of them may not.
    std::vector<std::vector<walk::PagePlacements>> earlier;
    for (int k = 2; !converged && k <= MAX_WALKS; ++k) {
        std::vector<walk::PagePlacements> next_walk = walk_pass(units, reserved, diagnostics, body_h);
        earlier.push_back(std::move(walk));
        walk = std::move(next_walk);
        std::vector<float> next = reservations(walk, lines, body_h);
        converged = next == reserved;
        reserved = std::move(next);
        if (converged) break;
    }

    std::vector<FootnoteBand> bands(walk.size());
    if (!notes.empty()) {
        BandCheck check;
        if (converged) bands = footnotes::bands(walk, lines, body_h, &check, true);
        const bool growing = !converged || check.displaced;
        if (growing) {
            // The reservations of the walk are not what its bands need (the
            // loop did not settle, or content the walk could not move took
            // the room of footnote lines): one more walk reserves room page
            // by page as it places content.
            earlier.push_back(std::move(walk));
            walk = walk_growing(units, lines, diagnostics, body_h);
            check = BandCheck{};
            bands = footnotes::bands(walk, lines, body_h, &check, true);
        }
        if (check.late) {
            // A note does not begin on the page of its call. Another walk
            // may begin every note there: the one reserving as it goes,
            // then the loop's, latest first. Without one, this walk stays.
            const auto sound = [&](std::vector<walk::PagePlacements>& other) {
                BandCheck other_check;
                std::vector<FootnoteBand> other_bands =
                    footnotes::bands(other, lines, body_h, &other_check, true);
                if (other_check.late) return false;
                walk = std::move(other);
                bands = std::move(other_bands);
                check = other_check;
                return true;
            };
            bool found = false;
            if (!growing) {
                std::vector<walk::PagePlacements> reserving =
                    walk_growing(units, lines, diagnostics, body_h);
                found = sound(reserving);
            }
            for (auto it = earlier.rbegin(); !found && it != earlier.rend(); ++it) found = sound(*it);
        }
        if (check.late) {
            diagnostics.push(error::LintCode::FootnoteConvergence,
                             "footnote/body layout did not converge: a footnote called on page " +
                                 std::to_string(*check.late + 1) + " does not begin on that page");
        }
        // Pages after the last that show only footnote lines carried on.
        walk.resize(bands.size());
    }
    // A trailing page left empty by a final forced break goes, once.
    if (walk.size() >= 2 && walk.back().empty() && bands.back().fragments.empty()) {
        walk.pop_back();
        bands.pop_back();
    }

    // Placements still to come of each fragment (only repeated rows have more
    // than one), by fragment address.
    using Remaining = std::pair<const Fragment*, std::uint32_t>;
    const auto by_address = [](const Remaining& a, const Fragment* b) {
        return std::less<const Fragment*>()(a.first, b);
    };
    std::vector<Remaining> remaining;
    if (consume) {
        std::vector<const Fragment*> placed;
        std::size_t count = 0;
        for (const walk::PagePlacements& page : walk) count += page.size();
        placed.reserve(count);
        for (const walk::PagePlacements& page : walk) {
            for (const walk::Placement& p : page) {
                if (p.places()) placed.push_back(p.fragment);
            }
        }
        std::sort(placed.begin(), placed.end(), std::less<const Fragment*>());
        remaining.reserve(placed.size());
        for (const Fragment* f : placed) {
            if (remaining.empty() || remaining.back().first != f) {
                remaining.emplace_back(f, 1);
            } else {
                ++remaining.back().second;
            }
        }
    }
    const auto last_placement = [&](const Fragment* f) {
        const auto it = std::lower_bound(remaining.begin(), remaining.end(), f, by_address);
        return --it->second == 0;
    };

    // The caller gave up the tree: its nodes are ours to move.
    const slices::Take take = [&](const walk::Placement& p) {
        return consume && last_placement(p.fragment)
                   ? std::move(*const_cast<Fragment*>(p.fragment))
                   : Fragment(*p.fragment);
    };
    slices::Numbering numbers;
    std::unordered_map<std::uint32_t, std::uint32_t> note_numbers;  // by call, from 1
    std::vector<Page> pages;
    pages.reserve(walk.size());
    const float body_top = geometry.margin_top + geometry.header_height;
    for (std::size_t i = 0; i < walk.size(); ++i) {
        Page page;
        const float band_top = geometry.height - geometry.margin_bottom - geometry.footer_height -
                               bands[i].height;
        // A slice the page's foot cuts reaches down to the foot of the body,
        // above the footnote band.
        page.body = slices::body(walk[i], slices::Frame{geometry.margin_left, body_top, band_top},
                                 numbers, take);
        for (Fragment& f : bands[i].fragments) {
            f.translate(geometry.margin_left, band_top);
            // A note's boxes are numbered by its call: the body's boxes
            // take the numbers before and among them.
            if (auto* box = std::get_if<layout::fragment::BoxContent>(&f.content);
                box != nullptr && box->slice_of != 0) {
                std::uint32_t& number = note_numbers[box->slice_of];
                if (number == 0) number = numbers.next();
                box->slice_of = number;
            }
            page.footnotes.push_back(std::move(f));
        }
        page.geometry = geometry;
        page.number = static_cast<std::uint32_t>(i + 1);
        page.side = i == 0 ? PageSide::First : (i % 2 == 1 ? PageSide::Left : PageSide::Right);
        pages.push_back(std::move(page));
    }
    return pages;
}

}  // namespace

std::vector<Page> paginate_with_footnotes(const layout::fragment::Fragment& root,
                                          const PageGeometry& geometry,
                                          const std::vector<footnotes::Note>& notes,
                                          error::Diagnostics& diagnostics) {
    return paginate_impl(root, geometry, notes, diagnostics, false);
}

std::vector<Page> paginate_with_footnotes(layout::fragment::Fragment&& root,
                                          const PageGeometry& geometry,
                                          const std::vector<footnotes::Note>& notes,
                                          error::Diagnostics& diagnostics) {
    std::vector<Page> pages = paginate_impl(root, geometry, notes, diagnostics, true);
    root = layout::fragment::Fragment{};
    return pages;
}

}  // namespace vellum::paginate
