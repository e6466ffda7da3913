#include "walk.hpp"

#include <algorithm>
#include <cmath>

namespace vellum::paginate::walk {

using layout::fragment::Fragment;
namespace row_group = layout::fragment::row_group;
namespace break_rule = layout::fragment::break_rule;
using Repeat = std::vector<const Fragment*>;

namespace {

// Positions in one layout are exact copies for the runs of one line; a small
// tolerance absorbs rounding for boxes that sit within a line.
constexpr float LINE_SLACK = 0.01f;

bool forces_page(std::uint8_t rule) { return rule == break_rule::PAGE; }

}  // namespace

bool has_forced_break_inside(const Fragment& fragment) {
    // The walk asks this of every fragment it places, so the search keeps its
    // stack off the heap (see any_descendant).
    return layout::fragment::any_descendant(fragment, [](const Fragment& c) {
        return forces_page(c.break_before) || forces_page(c.break_after);
    });
}

std::optional<std::vector<Unit>> group_lines(const Fragment& paragraph) {
    std::vector<Unit> lines;
    // Text runs of one line share the line's rectangle.
    for (const Fragment& child : paragraph.children) {
        if (child.text() == nullptr) continue;
        auto same = std::find_if(lines.begin(), lines.end(), [&](const Unit& u) {
            return u.y == child.y && u.height == child.height;
        });
        if (same == lines.end()) {
            lines.push_back(Unit{{&child}, child.y, child.height});
        } else {
            same->parts.push_back(&child);
        }
    }
    if (lines.empty()) return std::nullopt;
    // Anything else travels with the line whose vertical extent holds it.
    for (const Fragment& child : paragraph.children) {
        if (child.text() != nullptr) continue;
        if (!child.children.empty() || forces_page(child.break_before) ||
            forces_page(child.break_after)) {
            return std::nullopt;
        }
        auto host = std::find_if(lines.begin(), lines.end(), [&](const Unit& u) {
            return child.y >= u.y - LINE_SLACK &&
                   child.y + child.height <= u.y + u.height + LINE_SLACK;
        });
        if (host == lines.end()) return std::nullopt;
        host->parts.push_back(&child);
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Unit& a, const Unit& b) { return a.y < b.y; });
    return lines;
}

Walker::Walker(float body_height, ReserveFn reserve)
    : pages_(1), reserve_(std::move(reserve)),
      body_height_(std::isfinite(body_height) ? std::max(body_height, 0.0f) : 0.0f) {}

float Walker::gap_before(float y) const {
    if (!placed_any_ || after_repeat_) return 0;
    return std::max(y - last_bottom_, 0.0f);
}

float Walker::available(std::size_t page_index) const {
    const float reserved = reserve_ ? reserve_(page_index) : 0.0f;
    return body_height_ - (std::isfinite(reserved) ? reserved : 0.0f);
}

void Walker::emit(std::span<const Fragment* const> parts, float y, float height) {
    const float top = cursor_ + gap_before(y);
    const float dy = top - y;
    for (const Fragment* part : parts) pages_.back().push_back(Placement{part, dy});
    cursor_ = top + height;
    placed_any_ = true;
    last_bottom_ = y + height;
    has_content_ = true;
    after_repeat_ = false;
}

void Walker::emit(const Fragment& f) {
    const Fragment* part = &f;
    emit(std::span<const Fragment* const>(&part, 1), f.y, f.height);
}

void Walker::start_page(const Repeat& repeat) {
    // Pages of one document hold similar numbers of placements: room for
    // as many as the last one saves growing the list step by step.
    const std::size_t last = pages_.back().size();
    pages_.emplace_back().reserve(last);
    cursor_ = 0;
    placed_any_ = false;
    has_content_ = false;
    after_repeat_ = false;
    for (const Fragment* row : repeat) {
        const float top = cursor_ + (placed_any_ ? std::max(row->y - last_bottom_, 0.0f) : 0.0f);
        pages_.back().push_back(Placement{row, top - row->y});
        cursor_ = top + row->height;
        placed_any_ = true;
        last_bottom_ = row->y + row->height;
    }
    after_repeat_ = !repeat.empty();
}

void Walker::place_one(const Fragment& fragment, const Repeat& repeat,
                       error::Diagnostics& diagnostics) {
    // Forced break before, even on an empty page.
    if (forces_page(fragment.break_before)) start_page(repeat);

    if (!has_forced_break_inside(fragment)) {
        // Fits on this page.
        if (cursor_ + gap_before(fragment.y) + fragment.height <= available(pages_.size() - 1)) {
            emit(fragment);
        } else {
            // Fits on a fresh page below the repeated rows.
            float needed = fragment.height;
            for (const Fragment* row : repeat) needed += row->height;
            if (needed <= available(pages_.size())) {
                start_page(repeat);
                emit(fragment);
            } else {
                fragment.children.empty() ? place_oversized_leaf(fragment, repeat, diagnostics)
                                          : split(fragment, repeat, diagnostics);
            }
        }
    } else {
        split_container(fragment, repeat, diagnostics);
    }

    if (forces_page(fragment.break_after)) start_page(repeat);
}

void Walker::split(const Fragment& fragment, const Repeat& repeat,
                   error::Diagnostics& diagnostics) {
    if (auto lines = group_lines(fragment)) {
        split_lines(fragment, *lines, repeat, diagnostics);
    } else {
        split_container(fragment, repeat, diagnostics);
    }
}

void Walker::place_oversized_leaf(const Fragment& f, const Repeat& repeat,
                                  error::Diagnostics& diagnostics) {
    if (has_content_) start_page(repeat);
    emit(f);
    diagnostics.push(error::LintCode::RegionOverflow, "content taller than the page body was clipped");
}

void Walker::split_lines(const Fragment& paragraph, const std::vector<Unit>& lines,
                         const Repeat& repeat, error::Diagnostics& diagnostics) {
    const std::size_t d = lines.size();
    const std::size_t orphans = paragraph.orphans;
    const std::size_t widows = paragraph.widows;
    std::size_t f = 0;
    while (true) {
        const float avail = available(pages_.size() - 1);
        // Lines from f on that fit.
        std::size_t w = 0;
        float bottom = cursor_ + gap_before(lines[f].y) + lines[f].height;
        if (bottom <= avail) {
            w = 1;
            while (f + w < d) {
                const Unit& prev = lines[f + w - 1];
                const Unit& line = lines[f + w];
                const float gap = std::max(line.y - (prev.y + prev.height), 0.0f);
                if (bottom + gap + line.height > avail) break;
                bottom += gap + line.height;
                ++w;
            }
        }
        if (w == 0 && !has_content_) {
            diagnostics.push(error::LintCode::RegionOverflow, "a single line is taller than the page body");
            w = 1;
        }
        if (f + w < d) {
            const std::size_t left = d - f - w;
            std::size_t h = w;
            if (widows > left) h = w >= widows - left ? w - (widows - left) : 0;
            if (h >= orphans) {
                if (!(h == 0 && !has_content_)) w = h;
            } else if (has_content_) {
                w = 0;
            }
        }
        for (std::size_t i = 0; i < w; ++i) emit(lines[f + i]);
        f += w;
        if (f >= d) break;
        start_page(repeat);
    }
}

void Walker::split_container(const Fragment& container, const Repeat& repeat,
                             error::Diagnostics& diagnostics) {
    Repeat header_rows;
    for (const Fragment& child : container.children) {
        if (child.row_group == row_group::HEADER) header_rows.push_back(&child);
    }
    if (!header_rows.empty()) {
        // Header rows that do not fit below content start the table on a new page.
        if (has_content_) {
            float bottom = cursor_;
            bool first = true;
            float prev_bottom = last_bottom_;
            for (const Fragment* row : header_rows) {
                const float gap = (first && after_repeat_) ? 0.0f : std::max(row->y - prev_bottom, 0.0f);
                bottom += gap + row->height;
                prev_bottom = row->y + row->height;
                first = false;
            }
            if (bottom > available(pages_.size() - 1)) start_page(repeat);
        }
        for (const Fragment* row : header_rows) emit(*row);
    }
    const Repeat& child_repeat = header_rows.empty() ? repeat : header_rows;
    for (const Fragment& child : container.children) {
        if (child.row_group != row_group::HEADER) place_one(child, child_repeat, diagnostics);
    }
}

}  // namespace vellum::paginate::walk
