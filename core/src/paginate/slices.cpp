#include "slices.hpp"

#include <algorithm>
#include <cmath>

#include "../error.hpp"

namespace vellum::paginate::slices {

using layout::fragment::BoxContent;
using layout::fragment::Fragment;
using layout::fragment::FragmentFields;
using layout::fragment::Role;
using walk::Mark;

const Numbering::Entry& Numbering::of(const Fragment* box) {
    const auto [it, added] = entries_.try_emplace(box);
    if (added) {
        it->second.number = next();
        for (const Fragment& d : box->children) {
            if (d.decoration && d.box() != nullptr) it->second.decorations.push_back(&d);
        }
    }
    return it->second;
}

namespace {

constexpr int TOP = 0;
constexpr int BOTTOM = 2;

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// A slice in the making: the box, its slice so far (without its own
// height), and whether the box begins on this page.
struct Open {
    const Fragment* box = nullptr;
    const std::vector<const Fragment*>* decorations = nullptr;
    Fragment slice;
    bool first = false;
};

// The fields of `box` for a slice at page y `top`, numbered `number`.
Fragment slice_of(const Fragment& box, std::uint32_t number, float left, float top) {
    Fragment slice(static_cast<const FragmentFields&>(box));
    if (slice.box() == nullptr) slice.content = BoxContent{};
    std::get<BoxContent>(slice.content).slice_of = number;
    slice.decoration = false;
    slice.x = finite_or_zero(box.x) + left;
    slice.y = top;
    return slice;
}

// The parts of the box's decoration children (the table box below its
// captions) that lie within its slice from `top` to `bottom`, placed as the
// slice places the box: its top is at `top` on the page where it begins,
// its end at `bottom` on the page where it ends. Images are left out: a
// part of one would need clipping.
void decoration_parts(const Open& open, bool last, float left, float top, float bottom,
                      std::vector<Fragment>& out) {
    const Fragment& box = *open.box;
    const float first_dy = top - finite_or_zero(box.y);
    const float last_dy = bottom - (finite_or_zero(box.y) + finite_or_zero(box.height));
    for (const Fragment* decoration : *open.decorations) {
        const Fragment& d = *decoration;
        const float d_top = finite_or_zero(d.y);
        const float d_bottom = d_top + std::max(finite_or_zero(d.height), 0.0f);
        const float from = open.first ? std::max(top, d_top + first_dy) : top;
        const float to = last ? std::min(bottom, d_bottom + last_dy) : bottom;
        if (!(to > from)) continue;
        Fragment part(static_cast<const FragmentFields&>(d));
        part.decoration = false;
        part.x = finite_or_zero(d.x) + left;
        part.y = from;
        part.height = to - from;
        auto& borders = std::get<BoxContent>(part.content).borders;
        if (!(open.first && d_top + first_dy >= top)) borders[TOP].width = 0;
        if (!(last && d_bottom + last_dy <= bottom)) borders[BOTTOM].width = 0;
        out.push_back(std::move(part));
    }
}

bool is_cell(const Fragment& f) {
    return f.role == Role::HeaderCell || f.role == Role::DataCell;
}

// Ends a slice at page y `bottom`; `last`: the box ends there.
Fragment close(Open open, bool last, float left, float bottom) {
    Fragment& slice = open.slice;
    slice.height = std::max(bottom - slice.y, 0.0f);
    auto& box = std::get<BoxContent>(slice.content);
    if (!open.first) box.borders[TOP].width = 0;
    if (!last) box.borders[BOTTOM].width = 0;
    // The cells of a row end where the row does, as they do where it is
    // not cut (the row's height is its tallest cell's).
    if (last && slice.role == Role::TableRow) {
        for (Fragment& cell : slice.children) {
            const BoxContent* content = cell.box();
            if (content == nullptr || content->slice_of == 0 || !is_cell(cell)) continue;
            cell.height = std::max(cell.height, bottom - cell.y);
        }
    }
    std::vector<Fragment> parts;
    decoration_parts(open, last, left, slice.y, slice.y + slice.height, parts);
    if (!parts.empty()) {
        // Painted over the box and below what it holds.
        parts.insert(parts.end(), std::make_move_iterator(slice.children.begin()),
                     std::make_move_iterator(slice.children.end()));
        slice.children = std::move(parts);
    }
    return std::move(open.slice);
}

}  // namespace

std::vector<Fragment> body(const walk::PagePlacements& page, const Frame& frame,
                           Numbering& numbers, const Take& take) {
    std::vector<Fragment> out;
    out.reserve(page.size());
    std::vector<Open> open;
    const auto add = [&](Fragment&& f) {
        (open.empty() ? out : open.back().slice.children).push_back(std::move(f));
    };
    for (const walk::Placement& p : page) {
        switch (p.mark) {
            case Mark::Placed:
            case Mark::Repeated: {
                Fragment f = take(p);
                f.translate(frame.left, frame.top + p.dy);
                if (p.mark == Mark::Repeated) {
                    if (auto* box = std::get_if<BoxContent>(&f.content)) box->repeated = true;
                }
                add(std::move(f));
                break;
            }
            case Mark::Opens:
            case Mark::Continues: {
                const Numbering::Entry& entry = numbers.of(p.fragment);
                open.push_back(Open{p.fragment, &entry.decorations,
                                    slice_of(*p.fragment, entry.number, frame.left,
                                             frame.top + p.bottom),
                                    p.mark == Mark::Opens});
                break;
            }
            case Mark::Breaks:
            case Mark::Closes: {
                if (open.empty() || open.back().box != p.fragment)
                    throw error::InternalError("a slice closes the slice last opened");
                Open o = std::move(open.back());
                open.pop_back();
                const bool last = p.mark == Mark::Closes;
                add(close(std::move(o), last, frame.left, last ? frame.top + p.bottom : frame.foot));
                break;
            }
        }
    }
    if (!open.empty()) throw error::InternalError("every slice a page opens is closed");
    return out;
}

}  // namespace vellum::paginate::slices
