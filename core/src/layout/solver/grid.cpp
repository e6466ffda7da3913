// The grid algorithm of CSS Grid Layout for one container whose items are
// measured leaves: placement (§8, row auto-flow, sparse packing), track
// sizing (§11.4–§11.8), content distribution and item alignment (§10).
// Implicit tracks are auto.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "grid.hpp"

namespace vellum::layout::solver::detail {

namespace {

// Marks a growth limit that has not been set yet. The sizing steps test `limit == INF` to tell an
// unset limit from a real one, and §11.5 step 5 replaces every INF that is left with the base.
constexpr float INF = std::numeric_limits<float>::infinity();

// Lines and spans are kept within these bounds so that a stray large number
// cannot make the grid (and the work on it) enormous.
constexpr std::int32_t LINE_LIMIT = static_cast<std::int32_t>(MAX_TRACKS);
constexpr std::int32_t SPAN_LIMIT = static_cast<std::int32_t>(MAX_TRACKS);

// One axis placement in origin-zero lines (line 1 of the explicit grid is 0):
// a definite start or none (auto-placed), and a span of at least 1.
struct AxisPlacement {
    // Origin-zero lines can be negative. A line before the explicit grid, such as one reached by a
    // negative line number or by an end line minus a span, gets a start below 0.
    std::optional<std::int32_t> start;
    std::int32_t span = 1;
};

std::int32_t origin_zero(std::int32_t line, std::int32_t explicit_count) {
    const std::int32_t oz = line > 0 ? line - 1 : explicit_count + 1 + line;
    return std::clamp(oz, -LINE_LIMIT, explicit_count + LINE_LIMIT);
}

std::int32_t clamp_span(std::int32_t n) { return std::clamp(n, 1, SPAN_LIMIT); }

// CSS Grid §8.3 and §8.3.1: line 0 is invalid and counts as auto; a span
// against span keeps the start's; an end before the start swaps them.
AxisPlacement resolve_axis(const GridLine& line, std::int32_t explicit_count) {
    GridPlacement start = line.start;
    GridPlacement end = line.end;
    if (start.kind == GridPlacement::Kind::Line && start.value == 0) start = {};
    if (end.kind == GridPlacement::Kind::Line && end.value == 0) end = {};
    using K = GridPlacement::Kind;
    AxisPlacement out;
    // Both lines are definite. For example, with 4 explicit tracks, start 3 and end 1 give s = 2
    // and e = 0, which are swapped to start 0 with span 2. Equal lines give span 1.
    if (start.kind == K::Line && end.kind == K::Line) {
        std::int32_t s = origin_zero(start.value, explicit_count);
        std::int32_t e = origin_zero(end.value, explicit_count);
        if (e < s) std::swap(s, e);
        out.start = s;
        out.span = clamp_span(e == s ? 1 : e - s);
    } else if (start.kind == K::Line) {
        out.start = origin_zero(start.value, explicit_count);
        out.span = end.kind == K::Span ? clamp_span(end.value) : 1;
    } else if (end.kind == K::Line) {
        const std::int32_t e = origin_zero(end.value, explicit_count);
        out.span = start.kind == K::Span ? clamp_span(start.value) : 1;
        out.start = e - out.span;
    } else {
        out.span = start.kind == K::Span ? clamp_span(start.value)
                   : end.kind == K::Span ? clamp_span(end.value)
                                         : 1;
    }
    return out;
}

// Working state for one in-flow item. `col` and `row` hold the resolved placement. place_items
// sets `col_start` and `row_start`, first as origin-zero lines and, at its end, shifted to track
// indices. The size arrays are indexed by axis (0 width, 1 height), and an empty optional means
// there is no definite value.
struct GridItem {
    std::size_t index = 0;
    const Style* style = nullptr;
    Margins margin;
    AxisPlacement col;
    AxisPlacement row;
    std::int32_t col_start = 0;  // track indices after placement
    std::int32_t row_start = 0;
    std::optional<float> size[2];
    std::optional<float> min[2];
    std::optional<float> max[2];
    AlignItems justify = AlignItems::Stretch;
    AlignItems align = AlignItems::Stretch;
    float width = 0;  // used border-box width, once columns are sized
    // Filled by align_items and copied into the output at the item's input index.
    Layout layout;

    std::int32_t start(int axis) const { return axis == 0 ? col_start : row_start; }
    std::int32_t span(int axis) const { return axis == 0 ? col.span : row.span; }
};

// `base` grows through the sizing steps and ends as the track's used size. `limit` is the growth
// limit and stays INF while unset. `offset` is the track's start position, set by position_tracks.
struct GridTrack {
    TrackMin min;
    TrackMax max;
    float base = 0;
    float limit = INF;
    float offset = 0;
};

// Shared by every pass. `tracks` start as the explicit templates, and place_items rebuilds them to
// cover the implicit tracks too. After that, every index into them is a track index rather than a
// line.
struct GridState {
    const ContainerInput* in = nullptr;
    const Style* style = nullptr;
    // The definite inner size for each axis, or empty when indefinite. It decides how percentages
    // resolve, how much free space there is, and whether track sizing takes its constrained paths.
    std::optional<float> inner[2];
    float gap[2] = {0, 0};  // between columns, between rows
    std::vector<GridItem> items;  // in-flow items in order
    std::vector<GridTrack> tracks[2];
    float container[2] = {0, 0};
    // Both are kept after rebuilding so that the lines of absolute items can still be mapped to
    // track indices.
    std::int32_t explicit_count[2] = {0, 0};
    std::int32_t origin[2] = {0, 0};  // the origin-zero line of track 0
};

// ---------------------------------------------------------------------------
// Placement (§8.5)

// Occupied cells as column intervals per row, rows counted from `row_min`.
class Occupancy {
public:
    // Rows are stored from `row_min` upward. Callers never pass a row below it, because
    // place_items sets it to the smallest definite row start and starts its cursor there.
    explicit Occupancy(std::int32_t row_min) : row_min_(row_min) {}

    // The end of the furthest occupied interval overlapping the area, or
    // nothing when the area is free.
    std::optional<std::int32_t> conflict(std::int32_t row, std::int32_t rows, std::int32_t col,
                                         std::int32_t cols) const {
        // Intervals are half-open [a, b). For example, an occupied [2, 5) against an area at
        // column 3 of width 1 overlaps (2 < 4 and 3 < 5), so 5 is returned and the caller moves
        // there. Any returned end lies past `col`, so repeated jumps always move right. Rows past
        // the stored ones hold nothing, hence the break.
        std::optional<std::int32_t> end;
        for (std::int32_t r = row; r < row + rows; ++r) {
            const std::size_t i = static_cast<std::size_t>(r - row_min_);
            if (i >= rows_.size()) break;
            for (const auto& [a, b] : rows_[i]) {
                if (a < col + cols && col < b) end = std::max(end.value_or(b), b);
            }
        }
        return end;
    }

    // Intervals are appended as they come and are never merged or checked for overlap. The row
    // list grows to reach the last row.
    void occupy(std::int32_t row, std::int32_t rows, std::int32_t col, std::int32_t cols) {
        for (std::int32_t r = row; r < row + rows; ++r) {
            const std::size_t i = static_cast<std::size_t>(r - row_min_);
            if (i >= rows_.size()) rows_.resize(i + 1);
            rows_[i].emplace_back(col, col + cols);
        }
    }

private:
    std::int32_t row_min_;
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> rows_;
};

// Places every in-flow item, then rebuilds both track lists over the full extent of the placed
// items. The first pass resolves lines and finds the column range and the smallest row. Placement
// then handles definite items, then row-locked items, then the rest in order, and each step sees
// the cells occupied by earlier ones.
void place_items(GridState& s) {
    const std::int32_t explicit_cols = static_cast<std::int32_t>(s.tracks[0].size());
    const std::int32_t explicit_rows = static_cast<std::int32_t>(s.tracks[1].size());
    // The range starts as the explicit grid, so those tracks always exist, and it only widens.
    std::int32_t col_min = 0;
    std::int32_t col_max = explicit_cols;
    std::int32_t row_min = 0;
    for (GridItem& item : s.items) {
        item.col = resolve_axis(item.style->grid_column, explicit_cols);
        item.row = resolve_axis(item.style->grid_row, explicit_rows);
        if (item.col.start) {
            col_min = std::min(col_min, *item.col.start);
            col_max = std::max(col_max, *item.col.start + item.col.span);
        } else {
            // col_min may still drop for later items, so this bound is taken again once the start
            // of the range is final.
            col_max = std::max(col_max, col_min + item.col.span);
        }
        // Only definite row starts lower the row range. Auto-placed items go at or after row_min.
        if (item.row.start) row_min = std::min(row_min, *item.row.start);
    }
    // Auto-placed items with a long span widen the grid from its start.
    for (const GridItem& item : s.items) {
        if (!item.col.start) col_max = std::max(col_max, col_min + item.col.span);
    }

    Occupancy occ(row_min);
    // 1. Items with both positions definite.
    for (GridItem& item : s.items) {
        if (item.col.start && item.row.start) {
            item.col_start = *item.col.start;
            item.row_start = *item.row.start;
            occ.occupy(item.row_start, item.row.span, item.col_start, item.col.span);
        }
    }
    // 2. Items locked to a row: the first free columns past earlier ones of
    //    this step in the same row.
    std::map<std::int32_t, std::int32_t> row_cursor;  // row → next column
    for (GridItem& item : s.items) {
        if (item.col.start || !item.row.start) continue;
        const std::int32_t row = *item.row.start;
        std::int32_t col = col_min;
        if (const auto it = row_cursor.find(row); it != row_cursor.end()) col = it->second;
        // Each conflict returns an end beyond the current column, so this loop ends once the item
        // is past every overlapping interval. For example, two row-locked items in row 0 with
        // column span 2 and nothing occupied land at columns 0 and 2, the second via the cursor.
        while (const std::optional<std::int32_t> end =
                   occ.conflict(row, item.row.span, col, item.col.span)) {
            col = *end;
        }
        item.row_start = row;
        item.col_start = col;
        occ.occupy(row, item.row.span, col, item.col.span);
        row_cursor[row] = col + item.col.span;
        // A row-locked item can be pushed past the current column range, which then widens to fit
        // it.
        col_max = std::max(col_max, col + item.col.span);
    }
    // 3. The rest, in order, behind a cursor that only moves forward.
    std::int32_t cursor_row = row_min;
    std::int32_t cursor_col = col_min;
    for (GridItem& item : s.items) {
        if (item.row.start) continue;
        // The item has a definite column but an auto row. If that column lies behind the cursor,
        // the cursor first moves to the next row, then goes down until the area is free. For
        // example, with the cursor at column 3, an item fixed at column 1 moves to the next row.
        if (item.col.start) {
            if (*item.col.start < cursor_col) ++cursor_row;
            cursor_col = *item.col.start;
            while (occ.conflict(cursor_row, item.row.span, cursor_col, item.col.span)) {
                ++cursor_row;
            }
        } else {
            for (;;) {
                // Wrapping cannot loop forever. Every auto column span was already fitted from
                // col_min within col_max, so a row with nothing in it always takes the item.
                if (cursor_col + item.col.span > col_max) {
                    ++cursor_row;
                    cursor_col = col_min;
                    continue;
                }
                const std::optional<std::int32_t> end =
                    occ.conflict(cursor_row, item.row.span, cursor_col, item.col.span);
                if (!end) break;
                cursor_col = *end;
            }
        }
        item.row_start = cursor_row;
        item.col_start = cursor_col;
        occ.occupy(cursor_row, item.row.span, cursor_col, item.col.span);
        // Only fully auto items advance the column. After a fixed-column item, the next auto item
        // starts on that item's cells, and conflict moves it past them.
        if (!item.col.start) cursor_col += item.col.span;
    }

    // Track lists over the whole grid: explicit tracks where the template
    // has them, implicit auto tracks elsewhere; item starts become indices.
    std::int32_t row_max = explicit_rows;
    // Rows grow to reach the last placed item, and columns again take the maximum over every
    // placed item.
    for (const GridItem& item : s.items) {
        row_max = std::max(row_max, item.row_start + item.row.span);
        col_max = std::max(col_max, item.col_start + item.col.span);
    }
    // Builds a list covering origin-zero lines lo to hi. Explicit tracks are copied where they
    // exist and default-constructed (implicit) tracks fill the rest. For example, lo -1, hi 3 and
    // 2 explicit tracks give [implicit, explicit 0, explicit 1, implicit].
    auto rebuild = [](std::vector<GridTrack>& tracks, std::int32_t lo, std::int32_t hi) {
        std::vector<GridTrack> out(static_cast<std::size_t>(hi - lo));
        for (std::int32_t i = lo; i < hi; ++i) {
            if (i >= 0 && i < static_cast<std::int32_t>(tracks.size())) {
                out[static_cast<std::size_t>(i - lo)] = tracks[static_cast<std::size_t>(i)];
            }
        }
        tracks = std::move(out);
    };
    s.explicit_count[0] = explicit_cols;
    s.explicit_count[1] = explicit_rows;
    s.origin[0] = col_min;
    s.origin[1] = row_min;
    rebuild(s.tracks[0], col_min, col_max);
    rebuild(s.tracks[1], row_min, row_max);
    // From here on, starts are indices into the rebuilt lists.
    for (GridItem& item : s.items) {
        item.col_start -= col_min;
        item.row_start -= row_min;
    }
}

// ---------------------------------------------------------------------------
// Track sizing (§11.4–§11.8)

bool intrinsic_min(const GridTrack& t) { return t.min.kind != TrackMin::Kind::Length; }
bool intrinsic_max(const GridTrack& t) {
    return t.max.kind == TrackMax::Kind::Auto || t.max.kind == TrackMax::Kind::MinContent ||
           t.max.kind == TrackMax::Kind::MaxContent;
}
bool flexible(const GridTrack& t) { return t.max.kind == TrackMax::Kind::Fr; }

// §11.4: percentages against a definite container size become lengths,
// against an indefinite one auto.
void initialize_track_sizes(GridState& s, int axis) {
    for (GridTrack& t : s.tracks[axis]) {
        if (t.min.kind == TrackMin::Kind::Percent) {
            t.min = s.inner[axis] ? TrackMin{TrackMin::Kind::Length, t.min.value * *s.inner[axis]}
                                  : TrackMin{};
        }
        if (t.max.kind == TrackMax::Kind::Percent) {
            t.max = s.inner[axis] ? TrackMax{TrackMax::Kind::Length, t.max.value * *s.inner[axis]}
                                  : TrackMax{};
        }
        t.min.value = std::max(finite_or(t.min.value, 0), 0.0f);
        t.max.value = std::max(finite_or(t.max.value, 0), 0.0f);
        t.base = t.min.kind == TrackMin::Kind::Length ? t.min.value : 0.0f;
        t.limit = t.max.kind == TrackMax::Kind::Length ? t.max.value : INF;
        if (t.limit < t.base) t.limit = t.base;
    }
}

// The current size of an item's tracks, including the gaps between them. For example, bases 10, 20
// and 30 with gap 5 give 70. §11.5 subtracts this from what a spanning item wants, to find the
// extra still to share.
float span_size(const GridState& s, int axis, std::int32_t start, std::int32_t span) {
    float sum = s.gap[axis] * static_cast<float>(span - 1);
    for (std::int32_t i = start; i < start + span; ++i) {
        sum += s.tracks[axis][static_cast<std::size_t>(i)].base;
    }
    return sum;
}

struct Contributions {
    float minimum = 0;  // the smallest outer size (§11.5 "minimum contribution")
    float min_content = 0;
    float max_content = 0;
};

// The item's outer contributions in an axis; rows are measured at the item's
// used width.
Contributions contributions(const GridState& s, const GridItem& item, int axis) {
    const float margins = axis == 0 ? item.margin.horizontal() : item.margin.vertical();
    Contributions c;
    if (item.size[axis]) {
        const float v = clamp_size(*item.size[axis], item.min[axis], item.max[axis]) + margins;
        c = {v, v, v};
    } else if (axis == 0) {
        const float lo = s.in->measure(item.index, std::nullopt, std::nullopt,
                                       AvailableSpace::min_content(), AvailableSpace::max_content())
                             .width;
        const float hi = s.in->measure(item.index, std::nullopt, std::nullopt,
                                       AvailableSpace::max_content(), AvailableSpace::max_content())
                             .width;
        c.min_content = clamp_size(lo, item.min[0], item.max[0]) + margins;
        c.max_content = clamp_size(hi, item.min[0], item.max[0]) + margins;
    } else {
        const float h = s.in->measure(item.index, item.width, std::nullopt,
                                      AvailableSpace::definite(item.width),
                                      AvailableSpace::max_content())
                            .height;
        c.min_content = c.max_content = clamp_size(h, item.min[1], item.max[1]) + margins;
    }
    // Items default to a zero minimum size, so their minimum contribution is
    // that minimum; an auto minimum is content-based.
    if (!item.size[axis]) {
        c.minimum = item.min[axis] ? *item.min[axis] + margins : c.min_content;
    }
    return c;
}

// Shares `extra` equally among the tracks `pick` selects, in `field`.
template <class Pick, class Field>
void share_equally(std::vector<GridTrack>& tracks, std::int32_t start, std::int32_t span,
                   float extra, Pick pick, Field field) {
    if (!(extra > 0)) return;
    std::int32_t n = 0;
    for (std::int32_t i = start; i < start + span; ++i) {
        if (pick(tracks[static_cast<std::size_t>(i)])) ++n;
    }
    if (n == 0) return;
    const float share = extra / static_cast<float>(n);
    for (std::int32_t i = start; i < start + span; ++i) {
        GridTrack& t = tracks[static_cast<std::size_t>(i)];
        if (pick(t)) field(t) += share;
    }
}

// Items are split into span-1 items, wider items and items crossing a flexible track, which are
// handled in that order. Each group reads the bases and limits the earlier groups left.
// Contributions are computed once per item here.
void resolve_intrinsic_track_sizes(GridState& s, int axis) {
    std::vector<GridTrack>& tracks = s.tracks[axis];
    // Under a min- or max-content constraint an auto minimum takes the
    // items' min-content contributions.
    const bool constrained = !s.inner[axis];
    std::vector<std::pair<const GridItem*, Contributions>> spanning;
    std::vector<std::pair<const GridItem*, Contributions>> crossing_flexible;

    // §11.5 step 2: items of span 1 in non-flexible tracks.
    for (const GridItem& item : s.items) {
        const std::int32_t start = item.start(axis);
        const std::int32_t span = item.span(axis);
        bool crosses_fr = false;
        for (std::int32_t i = start; i < start + span; ++i) {
            crosses_fr = crosses_fr || flexible(tracks[static_cast<std::size_t>(i)]);
        }
        const Contributions c = contributions(s, item, axis);
        if (crosses_fr) {
            crossing_flexible.emplace_back(&item, c);
            continue;
        }
        if (span > 1) {
            spanning.emplace_back(&item, c);
            continue;
        }
        // A span-1 item raises the base by the contribution that matches the track's minimum kind,
        // while fixed minimums keep their base. A limit still at INF is replaced by the first
        // item's value, and later items take the larger. For example, an auto/auto track under a
        // constraint, with items of min-content 40 and 60 and max-content 100 and 80, ends with
        // base 60 and limit 100.
        GridTrack& t = tracks[static_cast<std::size_t>(start)];
        switch (t.min.kind) {
            case TrackMin::Kind::MinContent: t.base = std::max(t.base, c.min_content); break;
            case TrackMin::Kind::MaxContent: t.base = std::max(t.base, c.max_content); break;
            case TrackMin::Kind::Auto:
                t.base = std::max(t.base, constrained ? c.min_content : c.minimum);
                break;
            default: break;
        }
        if (intrinsic_max(t)) {
            const float v =
                t.max.kind == TrackMax::Kind::MinContent ? c.min_content : c.max_content;
            t.limit = t.limit == INF ? v : std::max(t.limit, v);
        }
        // A fixed minimum can exceed a content-based maximum, such as base 200 with limit 50, so
        // the limit is raised.
        if (t.limit < t.base) t.limit = t.base;
    }

    // §11.5 step 3: spanning items, shortest spans first, grow the intrinsic
    // tracks they cross.
    std::stable_sort(spanning.begin(), spanning.end(), [&](const auto& a, const auto& b) {
        return a.first->span(axis) < b.first->span(axis);
    });
    for (const auto& [item, c] : spanning) {
        const std::int32_t start = item->start(axis);
        const std::int32_t span = item->span(axis);
        const float want = constrained ? c.min_content : c.minimum;
        share_equally(tracks, start, span, want - span_size(s, axis, start, span), intrinsic_min,
                      [](GridTrack& t) -> float& { return t.base; });
        // Summed after the bases have grown. INF limits count as their base, so the sum stays
        // finite.
        float limits = s.gap[axis] * static_cast<float>(span - 1);
        for (std::int32_t i = start; i < start + span; ++i) {
            const GridTrack& t = tracks[static_cast<std::size_t>(i)];
            limits += t.limit == INF ? t.base : t.limit;
        }
        // Unset limits of content-sized maximums start from the base, so the share below adds to a
        // finite number. For example, take two such tracks at base 20, no gap and an item with
        // max-content 100. The limits become 20 each, the extra is 60, and each ends at 50.
        for (std::int32_t i = start; i < start + span; ++i) {
            GridTrack& t = tracks[static_cast<std::size_t>(i)];
            if (t.limit == INF && intrinsic_max(t)) t.limit = t.base;
        }
        share_equally(tracks, start, span, c.max_content - limits, intrinsic_max,
                      [](GridTrack& t) -> float& { return t.limit; });
        for (std::int32_t i = start; i < start + span; ++i) {
            GridTrack& t = tracks[static_cast<std::size_t>(i)];
            if (t.limit < t.base) t.limit = t.base;
        }
    }

    // §11.5 step 4: items crossing flexible tracks grow those tracks' bases,
    // by their min-content contributions (the automatic minimum of CSS Grid
    // §6.6), so that the free space auto tracks take in §11.6 never leaves a
    // flexible track narrower than its content's longest unbreakable piece.
    for (const auto& [item, c] : crossing_flexible) {
        const std::int32_t start = item->start(axis);
        const std::int32_t span = item->span(axis);
        const float want = c.min_content;
        share_equally(tracks, start, span, want - span_size(s, axis, start, span),
                      [](const GridTrack& t) { return flexible(t) && intrinsic_min(t); },
                      [](GridTrack& t) -> float& { return t.base; });
    }

    // §11.5 step 5: tracks still without a limit take their base size.
    for (GridTrack& t : tracks) {
        if (t.limit == INF || t.limit < t.base) t.limit = t.base;
    }
}

// The empty check avoids subtracting 1 from a zero size_t count, which would wrap to a huge gap
// total.
float tracks_sum(const GridState& s, int axis) {
    const std::vector<GridTrack>& tracks = s.tracks[axis];
    float sum = tracks.empty() ? 0.0f : s.gap[axis] * static_cast<float>(tracks.size() - 1);
    for (const GridTrack& t : tracks) sum += t.base;
    return sum;
}

// Whether the container is sized under a min-content constraint in `axis`:
// it then has no free space to hand out.
bool min_content_sized(const GridState& s, int axis) {
    const AvailableSpace& a = axis == 0 ? s.in->available_width : s.in->available_height;
    return !s.inner[axis] && a.kind == AvailableSpace::Kind::MinContent;
}

// §11.6: free space grows the bases up to their limits; without a definite
// size, under a max-content constraint every track takes its limit and
// under a min-content constraint each keeps its base.
void maximize_tracks(GridState& s, int axis) {
    std::vector<GridTrack>& tracks = s.tracks[axis];
    if (min_content_sized(s, axis)) return;
    if (!s.inner[axis]) {
        for (GridTrack& t : tracks) {
            if (!flexible(t)) t.base = t.limit;
        }
        return;
    }
    float free = *s.inner[axis] - tracks_sum(s, axis);
    // Equal shares; tracks that reach their limit drop out.
    for (std::size_t round = 0; round <= tracks.size() && free > 0.0001f; ++round) {
        std::size_t open = 0;
        for (const GridTrack& t : tracks) {
            if (!flexible(t) && t.base < t.limit) ++open;
        }
        if (open == 0) break;
        const float share = free / static_cast<float>(open);
        for (GridTrack& t : tracks) {
            if (flexible(t) || t.base >= t.limit) continue;
            const float grow = std::min(share, t.limit - t.base);
            t.base += grow;
            free -= grow;
        }
    }
}

// §11.7: the size of one fr, then every flexible track at its share.
void expand_flexible_tracks(GridState& s, int axis) {
    std::vector<GridTrack>& tracks = s.tracks[axis];
    std::vector<bool> flex(tracks.size());
    bool any = false;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        flex[i] = flexible(tracks[i]);
        any = any || flex[i];
    }
    // §11.7: under a min-content constraint the flex fraction is zero.
    if (!any || min_content_sized(s, axis)) return;
    float fr = 0;
    if (s.inner[axis]) {
        // §11.7.1 find the size of an fr, treating tracks whose base exceeds
        // their share as inflexible.
        for (std::size_t round = 0; round <= tracks.size(); ++round) {
            // Recomputed from scratch each round: the inner size, minus the gaps and the bases of
            // tracks no longer flexible, is divided by the flexible factors, with a total below 1
            // counted as 1. For example, with inner 300 and two 1fr tracks, one of base 200, fr is
            // 150. That is below 200, so the track drops out, and the next round's leftover of 100
            // gives fr 100.
            float leftover = *s.inner[axis] -
                             s.gap[axis] * static_cast<float>(tracks.size() - 1);
            float factors = 0;
            for (std::size_t i = 0; i < tracks.size(); ++i) {
                if (flex[i]) {
                    factors += tracks[i].max.value;
                } else {
                    leftover -= tracks[i].base;
                }
            }
            fr = std::max(leftover, 0.0f) / std::max(factors, 1.0f);
            bool changed = false;
            for (std::size_t i = 0; i < tracks.size(); ++i) {
                if (flex[i] && tracks[i].base > fr * tracks[i].max.value) {
                    flex[i] = false;
                    changed = true;
                }
            }
            if (!changed) break;
        }
    } else {
        // With an indefinite size, fr is the largest of two kinds of value. One is each flexible
        // track's base divided by its factor, with factors up to 1 using the base itself. The
        // other is, for each item crossing flexible tracks, its max-content contribution minus the
        // fixed part, divided by its factors. For example, an item of max-content 300 across a 1fr
        // and a 2fr track, with no gap, gives fr 100.
        for (const GridTrack& t : tracks) {
            if (!flexible(t)) continue;
            fr = std::max(fr, t.max.value > 1 ? t.base / t.max.value : t.base);
        }
        for (const GridItem& item : s.items) {
            const std::int32_t start = item.start(axis);
            const std::int32_t span = item.span(axis);
            float factors = 0;
            float fixed = s.gap[axis] * static_cast<float>(span - 1);
            for (std::int32_t i = start; i < start + span; ++i) {
                const GridTrack& t = tracks[static_cast<std::size_t>(i)];
                if (flexible(t)) {
                    factors += t.max.value;
                } else {
                    fixed += t.base;
                }
            }
            if (factors == 0) continue;
            const float want = contributions(s, item, axis).max_content;
            fr = std::max(fr, (want - fixed) / std::max(factors, 1.0f));
        }
    }
    fr = std::max(finite_or(fr, 0), 0.0f);
    // Bases only grow, so a track dropped as inflexible keeps its larger base.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (flexible(tracks[i])) {
            tracks[i].base = std::max(tracks[i].base, fr * tracks[i].max.value);
        }
    }
}

// §11.8: with normal or stretch content distribution, auto tracks share the
// remaining definite free space.
void stretch_auto_tracks(GridState& s, int axis) {
    const std::optional<AlignContent> mode =
        axis == 0 ? s.style->justify_content : s.style->align_content;
    if (mode && *mode != AlignContent::Stretch) return;
    if (!s.inner[axis]) return;
    const float free = *s.inner[axis] - tracks_sum(s, axis);
    if (!(free > 0)) return;
    std::size_t n = 0;
    for (const GridTrack& t : s.tracks[axis]) {
        if (t.max.kind == TrackMax::Kind::Auto) ++n;
    }
    if (n == 0) return;
    for (GridTrack& t : s.tracks[axis]) {
        if (t.max.kind == TrackMax::Kind::Auto) t.base += free / static_cast<float>(n);
    }
}

// The order matters, because each step starts from the bases and limits the previous one left.
void size_tracks(GridState& s, int axis) {
    initialize_track_sizes(s, axis);         // §11.4
    resolve_intrinsic_track_sizes(s, axis);  // §11.5
    maximize_tracks(s, axis);                // §11.6
    expand_flexible_tracks(s, axis);         // §11.7
    stretch_auto_tracks(s, axis);            // §11.8
}

// The container's size in an axis and the track offsets (§10.5 content
// distribution).
void position_tracks(GridState& s, int axis) {
    const AvailableSpace avail = axis == 0 ? s.in->available_width : s.in->available_height;
    const std::optional<float> basis = avail.as_definite();
    s.container[axis] =
        s.inner[axis] ? *s.inner[axis]
                      : std::max(clamp_size(tracks_sum(s, axis),
                                            s.style->min_size[axis].resolve(basis),
                                            s.style->max_size[axis].resolve(basis)),
                                 0.0f);
    std::vector<GridTrack>& tracks = s.tracks[axis];
    const std::optional<AlignContent> mode =
        axis == 0 ? s.style->justify_content : s.style->align_content;
    const auto [lead, between] = distribute(mode.value_or(AlignContent::Start),
                                            s.container[axis] - tracks_sum(s, axis),
                                            tracks.size());
    float cursor = lead;
    for (GridTrack& t : tracks) {
        t.offset = cursor;
        cursor += t.base + s.gap[axis] + between;
    }
}

// ---------------------------------------------------------------------------
// Item alignment (§10.3, §10.4)

float area_offset(const GridState& s, int axis, std::int32_t start) {
    return s.tracks[axis][static_cast<std::size_t>(start)].offset;
}

// Runs from the first track's offset to the last track's end, so gaps and distributed spacing
// inside the area count. position_tracks must have run for that axis first.
float area_size(const GridState& s, int axis, std::int32_t start, std::int32_t span) {
    const GridTrack& first = s.tracks[axis][static_cast<std::size_t>(start)];
    const GridTrack& last = s.tracks[axis][static_cast<std::size_t>(start + span - 1)];
    return last.offset + last.base - first.offset;
}

// Start, stretch and every other value give 0. When the item is larger than its area, the free
// space is negative, and End or Center shift it before the area's start.
float align_offset(AlignItems align, float free) {
    switch (align) {
        case AlignItems::End:
        case AlignItems::FlexEnd: return free;
        case AlignItems::Center: return free / 2;
        default: return 0;
    }
}

// The used width of every item, from its column area (needed to measure
// its height for the row sizing).
void size_item_widths(GridState& s) {
    for (GridItem& item : s.items) {
        const float area = std::max(area_size(s, 0, item.col_start, item.col.span), 0.0f);
        const float room = std::max(area - item.margin.horizontal(), 0.0f);
        float w = 0;
        if (item.size[0]) {
            w = *item.size[0];
        } else if (item.justify == AlignItems::Stretch) {
            w = room;
        } else {
            w = s.in->measure(item.index, std::nullopt, std::nullopt,
                              AvailableSpace::definite(room), AvailableSpace::max_content())
                    .width;
        }
        item.width = std::max(clamp_size(finite_or(w, 0), item.min[0], item.max[0]), 0.0f);
    }
}

// Heights follow the same order as widths: a definite height first, then stretch to the area less
// margins, otherwise a measurement at the item's width. The position is the area's offset plus the
// leading margin plus the alignment offset. For example, with area width 100, item width 60, no
// margins and centering, x is the area offset plus 20.
void align_items(GridState& s) {
    for (GridItem& item : s.items) {
        const float area_w = area_size(s, 0, item.col_start, item.col.span);
        const float area_h = area_size(s, 1, item.row_start, item.row.span);
        float h = 0;
        if (item.size[1]) {
            h = *item.size[1];
        } else if (item.align == AlignItems::Stretch) {
            h = area_h - item.margin.vertical();
        } else {
            h = s.in->measure(item.index, item.width, std::nullopt,
                              AvailableSpace::definite(item.width), AvailableSpace::max_content())
                    .height;
        }
        h = std::max(clamp_size(finite_or(h, 0), item.min[1], item.max[1]), 0.0f);
        Layout& l = item.layout;
        l.width = item.width;
        l.height = h;
        l.x = area_offset(s, 0, item.col_start) + item.margin.left +
              align_offset(item.justify, area_w - item.margin.horizontal() - item.width);
        l.y = area_offset(s, 1, item.row_start) + item.margin.top +
              align_offset(item.align, area_h - item.margin.vertical() - h);
    }
}

// CSS Grid §9.1: an absolutely positioned item's containing block is the
// area between its definite lines; a line that is auto, a span, or outside
// the grid is the container's edge.
Layout place_absolute_item(const GridState& s, std::size_t index, const Style& item) {
    float lo[2] = {0, 0};
    float hi[2] = {s.container[0], s.container[1]};
    for (int axis = 0; axis < 2; ++axis) {
        const GridLine& line = axis == 0 ? item.grid_column : item.grid_row;
        const std::vector<GridTrack>& tracks = s.tracks[axis];
        const auto track_index = [&](const GridPlacement& p) -> std::optional<std::int32_t> {
            if (p.kind != GridPlacement::Kind::Line || p.value == 0) return std::nullopt;
            const std::int32_t i = origin_zero(p.value, s.explicit_count[axis]) - s.origin[axis];
            if (i < 0 || i > static_cast<std::int32_t>(tracks.size())) return std::nullopt;
            return i;
        };
        if (const std::optional<std::int32_t> i = track_index(line.start)) {
            if (*i < static_cast<std::int32_t>(tracks.size())) {
                lo[axis] = tracks[static_cast<std::size_t>(*i)].offset;
            }
        }
        if (const std::optional<std::int32_t> i = track_index(line.end)) {
            if (*i > 0) {
                const GridTrack& t = tracks[static_cast<std::size_t>(*i - 1)];
                hi[axis] = t.offset + t.base;
            }
        }
        // Reversed lines collapse to an empty area at the start line.
        if (hi[axis] < lo[axis]) hi[axis] = lo[axis];
    }
    // place_absolute receives the area's size, and its result is then moved by the area's start.
    Layout l = place_absolute(item, index, {hi[0] - lo[0], hi[1] - lo[1]}, s.in->measure);
    l.x += lo[0];
    l.y += lo[1];
    return l;
}

// Sets up the inner sizes, and the gaps, where unresolved or negative gaps become 0. It also
// builds the explicit tracks from the templates, cut to MAX_TRACKS, and one GridItem per in-flow
// item with its resolved margins, sizes and alignment. Absolutely positioned items are skipped
// here and laid out last.
GridState init_state(const ContainerInput& in) {
    GridState s;
    s.in = &in;
    s.style = in.style;
    const Style& st = *in.style;
    s.inner[0] = container_inner_width(st, in.available_width);
    s.inner[1] = definite_container_size(st, 1, in.available_height);
    s.gap[0] = std::max(st.gap[0].resolve(s.inner[0]).value_or(0.0f), 0.0f);
    s.gap[1] = std::max(st.gap[1].resolve(s.inner[1]).value_or(0.0f), 0.0f);
    const std::vector<Track>* templates[2] = {&st.grid_template_columns, &st.grid_template_rows};
    for (int axis = 0; axis < 2; ++axis) {
        const std::size_t n = std::min(templates[axis]->size(), MAX_TRACKS);
        for (std::size_t i = 0; i < n; ++i) {
            GridTrack t;
            t.min = (*templates[axis])[i].min;
            t.max = (*templates[axis])[i].max;
            s.tracks[axis].push_back(t);
        }
    }
    const AlignItems justify_default = st.justify_items.value_or(AlignItems::Stretch);
    const AlignItems align_default = st.align_items.value_or(AlignItems::Stretch);
    for (std::size_t i = 0; i < in.items.size(); ++i) {
        const Style& is = *in.items[i];
        if (is.position == Position::Absolute) continue;
        GridItem item;
        item.index = i;
        item.style = &is;
        item.margin = resolve_margins(is, s.inner[0]);
        for (int axis = 0; axis < 2; ++axis) {
            item.size[axis] = item_size(is, is.size[axis], axis, s.inner[axis]);
            // Only the preferred size is floored at 0 here; min and max are kept as resolved.
            if (item.size[axis]) item.size[axis] = std::max(*item.size[axis], 0.0f);
            item.min[axis] = item_size(is, is.min_size[axis], axis, s.inner[axis]);
            item.max[axis] = item_size(is, is.max_size[axis], axis, s.inner[axis]);
        }
        item.justify = is.justify_self.value_or(justify_default);
        item.align = is.align_self.value_or(align_default);
        s.items.push_back(item);
    }
    return s;
}

}  // namespace

// Columns are sized and positioned before item widths are taken, and rows are sized only
// afterwards, because row contributions are measured at those widths. The output keeps one entry
// per input item at its input index, and absolute items are placed last against the final grid.
ContainerOutput layout_grid(const ContainerInput& in) {
    GridState s = init_state(in);
    place_items(s);          // §8.5
    size_tracks(s, 0);       // §11.3 step 1: columns
    position_tracks(s, 0);
    size_item_widths(s);
    size_tracks(s, 1);       // §11.3 step 2: rows, at the items' widths
    position_tracks(s, 1);
    align_items(s);          // §10.3, §10.4

    ContainerOutput out;
    out.size = {s.container[0], s.container[1]};
    out.items.resize(in.items.size());
    for (const GridItem& item : s.items) out.items[item.index] = item.layout;
    for (std::size_t i = 0; i < in.items.size(); ++i) {
        if (in.items[i]->position == Position::Absolute) {
            out.items[i] = place_absolute_item(s, i, *in.items[i]);
        }
    }
    return out;
}

}  // namespace vellum::layout::solver::detail
