#include "footnotes.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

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
    f.row_group = layout::fragment::row_group::BODY;
    f.role = layout::fragment::role::NONE;
    return Fragment(std::move(f));
}

// The runs of one footnote line share its rectangle; they are stacked as one.
struct Line {
    std::vector<const Fragment*> runs;
    float height = 0;
};

std::vector<Line> lines_of(const Note& note) {
    std::vector<Line> lines;
    const Fragment* prev = nullptr;
    for (const Fragment& run : note.lines) {
        if (prev != nullptr && run.y == prev->y && run.height == prev->height) {
            lines.back().runs.push_back(&run);
        } else {
            lines.push_back(Line{{&run}, run.height});
        }
        prev = &run;
    }
    return lines;
}

const Note* note_with_index(const std::vector<Note>& notes, std::uint32_t index) {
    if (index < notes.size() && notes[index].index == index) return &notes[index];
    for (const Note& n : notes) {
        if (n.index == index) return &n;
    }
    return nullptr;
}

std::vector<std::uint32_t> markers_on(const walk::PagePlacements& page) {
    std::vector<std::uint32_t> indices;
    for (const walk::Placement& p : page) collect_marker_indices(*p.fragment, indices);
    return indices;
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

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

std::vector<float> measure_reservation(const std::vector<walk::PagePlacements>& pages,
                                       const std::vector<Note>& notes, float body_h) {
    // Without notes no page reserves anything: the markers need no walk.
    if (notes.empty()) return std::vector<float>(pages.size(), 0.0f);
    std::vector<float> reserve;
    reserve.reserve(pages.size());
    float carry = 0;
    for (const walk::PagePlacements& page : pages) {
        float need = 0;
        int count = 0;
        for (std::uint32_t index : markers_on(page)) {
            const Note* note = note_with_index(notes, index);
            if (note == nullptr) continue;
            need += finite_or_zero(note->height) + (count > 0 ? NOTE_GAP : 0.0f);
            ++count;
        }
        const float total = carry + need;
        if (total <= 0) {
            reserve.push_back(0);
            carry = 0;
        } else if (total + SEPARATOR_BAND <= body_h) {
            reserve.push_back(total + SEPARATOR_BAND);
            carry = 0;
        } else {
            reserve.push_back(body_h);
            carry = total - std::max(body_h - SEPARATOR_BAND, 0.0f);
        }
    }
    return reserve;
}

std::vector<FootnoteBand> assemble(const std::vector<walk::PagePlacements>& pages,
                                   const std::vector<Note>& notes, float body_h) {
    if (notes.empty()) return std::vector<FootnoteBand>(pages.size());
    std::vector<FootnoteBand> bands;
    bands.reserve(pages.size());
    std::vector<Line> carried;
    const float room = std::max(body_h - SEPARATOR_BAND, 0.0f);
    for (const walk::PagePlacements& page : pages) {
        std::vector<Line> lines = std::move(carried);
        carried.clear();
        for (std::uint32_t index : markers_on(page)) {
            if (const Note* note = note_with_index(notes, index)) {
                std::vector<Line> more = lines_of(*note);
                lines.insert(lines.end(), more.begin(), more.end());
            }
        }
        FootnoteBand band;
        if (!lines.empty()) {
            // Whole lines while they fit, and always at least one.
            std::size_t keep = 0;
            float used = 0;
            while (keep < lines.size() && (keep == 0 || used + lines[keep].height <= room)) {
                used += lines[keep].height;
                ++keep;
            }
            band.fragments.push_back(separator_box());
            float y = SEPARATOR_BAND;
            for (std::size_t i = 0; i < keep; ++i) {
                // The line goes flush left; runs of one line keep their spacing.
                float left = lines[i].runs.front()->x;
                for (const Fragment* run : lines[i].runs) left = std::min(left, run->x);
                for (const Fragment* run : lines[i].runs) {
                    Fragment copy = *run;
                    copy.translate(-left, y - run->y);
                    band.fragments.push_back(std::move(copy));
                }
                y += lines[i].height;
            }
            band.height = SEPARATOR_BAND + used;
            carried.assign(lines.begin() + static_cast<std::ptrdiff_t>(keep), lines.end());
        }
        bands.push_back(std::move(band));
    }
    return bands;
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
    std::vector<walk::PagePlacements> walk = walk_pass(units, {}, diagnostics, body_h);
    std::vector<float> reserved = measure_reservation(walk, notes, body_h);
    bool converged = false;
    // Nothing reserved: the second walk would be the first one again (no
    // reservation and zero reservations are the same walk) and would
    // converge; its lints are the first walk's, repeated.
    if (std::all_of(reserved.begin(), reserved.end(), [](float r) { return r == 0.0f; })) {
        const std::size_t lints_after = diagnostics.lints.size();
        diagnostics.lints.reserve(lints_after + (lints_after - lints_before));
        for (std::size_t i = lints_before; i < lints_after; ++i) {
            diagnostics.lints.push_back(diagnostics.lints[i]);
        }
        converged = true;
    }
    for (int k = 2; !converged && k <= MAX_WALKS; ++k) {
        walk = walk_pass(units, reserved, diagnostics, body_h);
        std::vector<float> next = measure_reservation(walk, notes, body_h);
        converged = next == reserved;
        reserved = std::move(next);
        if (converged) break;
    }
    if (!converged) {
        diagnostics.push(error::LintCode::FootnoteConvergence,
                         "footnote/body layout did not converge within the iteration cap");
    }

    std::vector<FootnoteBand> bands = assemble(walk, notes, body_h);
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
            for (const walk::Placement& p : page) placed.push_back(p.fragment);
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

    std::vector<Page> pages;
    pages.reserve(walk.size());
    const float body_top = geometry.margin_top + geometry.header_height;
    for (std::size_t i = 0; i < walk.size(); ++i) {
        Page page;
        page.body.reserve(walk[i].size());
        for (const walk::Placement& p : walk[i]) {
            // The caller gave up the tree: its nodes are ours to move.
            Fragment& placed =
                consume && last_placement(p.fragment)
                    ? page.body.emplace_back(std::move(*const_cast<Fragment*>(p.fragment)))
                    : page.body.emplace_back(*p.fragment);
            placed.translate(geometry.margin_left, body_top + p.dy);
        }
        const float band_top = geometry.height - geometry.margin_bottom - geometry.footer_height -
                               bands[i].height;
        for (Fragment& f : bands[i].fragments) {
            f.translate(geometry.margin_left, band_top);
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
