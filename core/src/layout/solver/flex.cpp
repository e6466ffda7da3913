// The flexbox algorithm of CSS Flexible Box Layout §9 for one container
// whose items are measured leaves. Sizes are border-box sizes; the
// container's record carries no padding or border, so its box is its
// content box.
//
// Not modelled: `order`, and real text baselines: a measured leaf has none,
// so baseline alignment uses the baseline synthesized from the item's
// bottom border edge (CSS Box Alignment §9.1).
#include <algorithm>
#include <cmath>
#include <limits>

#include "flex.hpp"

namespace vellum::layout::solver::detail {

namespace {

// This is the working record of one in-flow item. generate_flex_items fills it, and each later
// step of layout_flex writes its own fields in turn. All positions are logical until main_pos and
// cross_pos flip them for reversed directions.
struct FlexItem {
    std::size_t index = 0;
    const Style* style = nullptr;
    Margins margin;
    // Logical margins: main start / end follow the direction, cross start /
    // end the wrap direction.
    float main_start = 0;
    float main_end = 0;
    float cross_start = 0;
    float cross_end = 0;
    // §8.1: which of those margins are auto. They count as 0 until the
    // free space of the line is shared out, before justify-content and
    // align-self.
    bool auto_main_start = false;
    bool auto_main_end = false;
    bool auto_cross_start = false;
    bool auto_cross_end = false;
    // These are indexed by physical axis (0 width, 1 height) and hold border-box values. An entry
    // is empty when it does not resolve against the container's inner size.
    std::optional<float> size[2];
    std::optional<float> min[2];
    std::optional<float> max[2];
    AlignItems align = AlignItems::Stretch;

    // The flex base size, floored at 0 and kept finite by determine_flex_base_sizes.
    float flex_basis = 0;
    float min_main = 0;  // the used minimum main size, the automatic one included
    // The base size clamped by min_main and the main max. resolve_flexible_lengths starts every
    // item from here.
    float hypothetical_main = 0;
    // The item's main size as resolved by §9.7, and the value used in the final layout.
    float target_main = 0;
    // frozen and violation are working state of resolve_flexible_lengths. They are reset on every
    // call for the line's items.
    bool frozen = false;
    float violation = 0;
    float hypothetical_cross = 0;
    float target_cross = 0;
    float baseline = 0;  // from the outer cross start edge
    float main_pos = 0;   // physical, border box
    float cross_pos = 0;

    float outer_main_margins() const { return main_start + main_end; }
    float outer_cross_margins() const { return cross_start + cross_end; }
};

// A line is the contiguous range [first, last) of FlexState::items. collect_items_into_lines
// guarantees at least one line, possibly an empty one.
struct FlexLine {
    std::size_t first = 0;  // item range [first, last)
    std::size_t last = 0;
    float cross_size = 0;
    // This is the line's logical offset from the cross start, set by align_cross_axis before any
    // wrap-reverse flip.
    float cross_offset = 0;
    // This takes only baseline-aligned items into account; it stays 0 when there are none.
    float max_baseline = 0;
};

// This is the state shared by all steps of layout_flex. `main` and `cross` index the per-axis
// arrays here and in FlexItem, so each step is written once for row and column containers.
struct FlexState {
    const ContainerInput* in = nullptr;
    const Style* style = nullptr;
    int main = 0;  // 0: width, 1: height
    int cross = 1;
    bool reverse_main = false;
    bool wrap_reverse = false;
    bool single_line = true;
    // inner[0] comes from container_inner_width, and inner[1] only from a definite height.
    std::optional<float> inner[2];  // definite container sizes
    float gap_main = 0;
    float gap_cross = 0;
    // Absolutely positioned inputs are skipped, so a position here can differ from
    // FlexItem::index, which points back into in.items.
    std::vector<FlexItem> items;  // in-flow items in order
    std::vector<FlexLine> lines;
    float container_main = 0;
    float container_cross = 0;
};

// The default case covers BOTTOM, and also maps any value other than the three named sides to TOP.
int opposite(int side) {
    switch (side) {
        case LEFT: return RIGHT;
        case RIGHT: return LEFT;
        case TOP: return BOTTOM;
        default: return TOP;
    }
}

float margin_at(const Margins& m, int side) {
    switch (side) {
        case LEFT: return m.left;
        case RIGHT: return m.right;
        case TOP: return m.top;
        default: return m.bottom;
    }
}

AlignItems used_align(const Style& container, const Style& item) {
    // The item's align-self wins, then the container's align-items, then stretch.
    return item.align_self.value_or(container.align_items.value_or(AlignItems::Stretch));
}

// Item measure in logical axes: the size in `axis` given known sizes.
Size measure_item(const FlexState& s, const FlexItem& item, std::optional<float> known_w,
                  std::optional<float> known_h, AvailableSpace aw, AvailableSpace ah) {
    return s.in->measure(item.index, known_w, known_h, aw, ah);
}

AvailableSpace definite_or_max(std::optional<float> v) {
    // A definite value below 0 is floored to 0. An unknown value becomes a max-content constraint.
    return v ? AvailableSpace::definite(std::max(*v, 0.0f)) : AvailableSpace::max_content();
}

// The item's cross size known before the main size is (its own size, or the
// stretched line of a single-line container with a definite cross size).
std::optional<float> known_cross_for_content(const FlexState& s, const FlexItem& item) {
    // A definite cross size of the item's own comes first.
    if (item.size[s.cross]) return item.size[s.cross];
    // Stretching is only predictable before line breaking in a single-line container with a
    // definite cross size, where the line equals the container. For example, a cross size of 200
    // with margins 10 + 10 gives 180, within the item's limits.
    if (item.align == AlignItems::Stretch && s.inner[s.cross] && s.single_line) {
        return std::max(
            clamp_size(*s.inner[s.cross] - item.outer_cross_margins(), item.min[s.cross],
                       item.max[s.cross]),
            0.0f);
    }
    return std::nullopt;
}

// The item's content size in the main axis under a min- or max-content
// constraint (row) or at its cross size (column).
float content_main_size(const FlexState& s, const FlexItem& item, AvailableSpace constraint) {
    const std::optional<float> cross = known_cross_for_content(s, item);
    // In a row, the constraint becomes the available width, and a known cross size is passed as
    // the height.
    if (s.main == 0) {
        return measure_item(s, item, std::nullopt, cross, constraint, definite_or_max(s.inner[1]))
            .width;
    }
    // In a column, a known cross size is both the known width and the available width. The height
    // is then measured at max-content.
    const AvailableSpace aw = cross ? AvailableSpace::definite(*cross) : definite_or_max(s.inner[0]);
    return measure_item(s, item, cross, std::nullopt, aw, AvailableSpace::max_content()).height;
}

// ---------------------------------------------------------------------------
// §9.1 Initial setup

FlexState init_state(const ContainerInput& in) {
    FlexState s;
    s.in = &in;
    s.style = in.style;
    const Style& st = *in.style;
    // Both row directions make width the main axis; both column directions make height the main
    // axis.
    const bool row = st.flex_direction == FlexDirection::Row ||
                     st.flex_direction == FlexDirection::RowReverse;
    s.main = row ? 0 : 1;
    s.cross = 1 - s.main;
    s.reverse_main = st.flex_direction == FlexDirection::RowReverse ||
                     st.flex_direction == FlexDirection::ColumnReverse;
    s.wrap_reverse = st.flex_wrap == FlexWrap::WrapReverse;
    s.single_line = st.flex_wrap == FlexWrap::NoWrap;
    // The width may fall back to the available width within its limits, but the height is used
    // only when it is definite.
    s.inner[0] = container_inner_width(st, in.available_width);
    s.inner[1] = definite_container_size(st, 1, in.available_height);
    // Gaps: column-gap runs between columns (the main axis of a row).
    const float column_gap = std::max(st.gap[0].resolve(s.inner[0]).value_or(0.0f), 0.0f);
    const float row_gap = std::max(st.gap[1].resolve(s.inner[1]).value_or(0.0f), 0.0f);
    s.gap_main = row ? column_gap : row_gap;
    s.gap_cross = row ? row_gap : column_gap;
    return s;
}

void generate_flex_items(FlexState& s) {
    for (std::size_t i = 0; i < s.in->items.size(); ++i) {
        const Style& st = *s.in->items[i];
        // Absolutely positioned items take no part in flex layout; layout_flex places them at the
        // end.
        if (st.position == Position::Absolute) continue;
        FlexItem item;
        item.index = i;
        item.style = &st;
        // Percentage margins on every side resolve against the container's inner width.
        item.margin = resolve_margins(st, s.inner[0]);
        const Margins& m = item.margin;
        bool is_auto[4];
        for (int side = 0; side < 4; ++side) is_auto[side] = st.margin[side].is_auto();
        // Logical sides as physical ones: main start, main end, cross
        // start, cross end.
        int sides[4];
        // For example, row-reverse with wrap-reverse gives main start RIGHT, main end LEFT, cross
        // start BOTTOM and cross end TOP.
        if (s.main == 0) {
            sides[0] = s.reverse_main ? RIGHT : LEFT;
            sides[2] = s.wrap_reverse ? BOTTOM : TOP;
        } else {
            sides[0] = s.reverse_main ? BOTTOM : TOP;
            sides[2] = s.wrap_reverse ? RIGHT : LEFT;
        }
        sides[1] = opposite(sides[0]);
        sides[3] = opposite(sides[2]);
        item.main_start = margin_at(m, sides[0]);
        item.main_end = margin_at(m, sides[1]);
        item.cross_start = margin_at(m, sides[2]);
        item.cross_end = margin_at(m, sides[3]);
        item.auto_main_start = is_auto[sides[0]];
        item.auto_main_end = is_auto[sides[1]];
        item.auto_cross_start = is_auto[sides[2]];
        item.auto_cross_end = is_auto[sides[3]];
        for (int axis = 0; axis < 2; ++axis) {
            item.size[axis] = item_size(st, st.size[axis], axis, s.inner[axis]);
            item.min[axis] = item_size(st, st.min_size[axis], axis, s.inner[axis]);
            item.max[axis] = item_size(st, st.max_size[axis], axis, s.inner[axis]);
            // Only the size is floored at 0 here. The min and max stay as resolved.
            if (item.size[axis]) item.size[axis] = std::max(*item.size[axis], 0.0f);
        }
        item.align = used_align(*s.style, st);
        // Auto cross margins take the item out of stretching and baseline
        // alignment (§8.1, §9.4 step 11): it keeps its own cross size.
        if (item.auto_cross_start || item.auto_cross_end) item.align = AlignItems::FlexStart;
        s.items.push_back(item);
    }
}

// ---------------------------------------------------------------------------
// §9.2 Line length determination

void determine_flex_base_sizes(FlexState& s) {
    for (FlexItem& item : s.items) {
        const Style& st = *item.style;
        // A flex-basis that resolves to nothing falls back to the item's main size, then to its
        // max-content size.
        std::optional<float> basis = item_size(st, st.flex_basis, s.main, s.inner[s.main]);
        if (!basis) basis = item.size[s.main];
        if (!basis) basis = content_main_size(s, item, AvailableSpace::max_content());
        // A non-finite or negative basis becomes 0.
        item.flex_basis = std::max(finite_or(*basis, 0), 0.0f);

        // §4.5: an auto minimum is the content-based minimum size, limited
        // by a definite specified size.
        if (item.min[s.main]) {
            // An explicit minimum is used as is, floored at 0.
            item.min_main = std::max(*item.min[s.main], 0.0f);
        } else {
            // For example, a min-content of 300 with a width of 200 gives an automatic minimum of
            // 200. A max of 150 would lower it to 150.
            float content = content_main_size(s, item, AvailableSpace::min_content());
            std::optional<float> specified = item.size[s.main];
            if (!specified) specified = item_size(st, st.specified_main, s.main, s.inner[s.main]);
            if (specified) content = std::min(content, *specified);
            if (item.max[s.main]) content = std::min(content, *item.max[s.main]);
            item.min_main = std::max(finite_or(content, 0), 0.0f);
        }
        item.hypothetical_main =
            std::max(clamp_size(item.flex_basis, item.min_main, item.max[s.main]), 0.0f);
    }
}

// ---------------------------------------------------------------------------
// §9.3 Main size determination

void collect_items_into_lines(FlexState& s) {
    // The line limit is the inner main size, else the definite available main space. Without
    // either, every item stays on one line.
    const std::optional<float> limit =
        s.inner[s.main] ? s.inner[s.main]
                        : (s.main == 0 ? s.in->available_width : s.in->available_height)
                              .as_definite();
    FlexLine line;
    float used = 0;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        const FlexItem& item = s.items[i];
        const float outer = item.hypothetical_main + item.outer_main_margins();
        const bool empty = line.last == line.first;
        // A line breaks only when it already holds an item, so an item wider than the limit gets a
        // line of its own. For example, with limit 300, gap 10 and outer sizes of 120: 120, then
        // 250, then 250 + 10 + 120 = 380 > 300, so a new line starts.
        if (!s.single_line && limit && !empty && used + s.gap_main + outer > *limit) {
            s.lines.push_back(line);
            line = FlexLine{i, i};
            used = 0;
        }
        // The gap is added only between items on the same line.
        used += (line.last == line.first ? 0 : s.gap_main) + outer;
        line.last = i + 1;
    }
    // There is always at least one line, even with no items, because later steps use
    // lines.front().
    if (line.last > line.first || s.lines.empty()) s.lines.push_back(line);
}

float line_gaps(const FlexState& s, const FlexLine& line) {
    const std::size_t n = line.last - line.first;
    // A line of n items has n - 1 gaps, and none when it has zero or one item.
    return n > 1 ? s.gap_main * static_cast<float>(n - 1) : 0.0f;
}

// §9.9.1: without a definite main size the container takes its max-content
// size: each line as long as it must be for every item to reach its
// max-content contribution when the line's free space is shared by the
// grow factors (so a `flex: 1` item with a zero basis still shows its
// content).
void determine_main_size(FlexState& s) {
    if (s.inner[s.main]) {
        // A definite main size is used as is; lines do not change it.
        s.container_main = *s.inner[s.main];
        return;
    }
    float longest = 0;
    for (const FlexLine& line : s.lines) {
        // The largest flex fraction of the line.
        float fraction = 0;
        for (std::size_t i = line.first; i < line.last; ++i) {
            const FlexItem& item = s.items[i];
            const float content = std::max(
                clamp_size(content_main_size(s, item, AvailableSpace::max_content()),
                           item.min_main, item.max[s.main]),
                item.hypothetical_main);
            const float grow = item.style->flex_grow;
            const float desired = content - item.flex_basis;
            if (desired > 0 && grow > 0) {
                // Each item needs (content - basis) / grow per unit of grow to reach its content.
                // A grow below 1 multiplies instead. For example, content 200, basis 0 and grow 2
                // give 100, while desired 100 with grow 0.5 gives 50.
                fraction = std::max(fraction, grow >= 1 ? desired / grow : desired * grow);
            }
        }
        float sum = line_gaps(s, line);
        for (std::size_t i = line.first; i < line.last; ++i) {
            const FlexItem& item = s.items[i];
            // With a fraction of 100, an item of grow 2 and basis 0 grows to 200 within its
            // limits. No item is shorter than its hypothetical size, and items that do not grow
            // keep that size.
            const float grown =
                clamp_size(item.flex_basis + fraction * item.style->flex_grow, item.min_main,
                           item.max[s.main]);
            const float size = item.style->flex_grow > 0 ? std::max(grown, item.hypothetical_main)
                                                         : item.hypothetical_main;
            sum += finite_or(size, 0) + item.outer_main_margins();
        }
        longest = std::max(longest, sum);
    }
    const AvailableSpace avail = s.main == 0 ? s.in->available_width : s.in->available_height;
    const std::optional<float> basis = avail.as_definite();
    // The longest line, with its margins and gaps, is clamped by the container's min and max,
    // which resolve against the definite available main space.
    s.container_main = std::max(clamp_size(finite_or(longest, 0),
                                           s.style->min_size[s.main].resolve(basis),
                                           s.style->max_size[s.main].resolve(basis)),
                                0.0f);
}

// ---------------------------------------------------------------------------
// §9.7 Resolving flexible lengths

void resolve_flexible_lengths(FlexState& s, const FlexLine& line) {
    float hypothetical_sum = line_gaps(s, line);
    for (std::size_t i = line.first; i < line.last; ++i) {
        hypothetical_sum += s.items[i].hypothetical_main + s.items[i].outer_main_margins();
    }
    // An equal sum counts as shrinking, with no free space, so the targets stay at their
    // hypothetical sizes.
    const bool growing = hypothetical_sum < s.container_main;

    // Size inflexible items.
    for (std::size_t i = line.first; i < line.last; ++i) {
        FlexItem& item = s.items[i];
        const float factor = growing ? item.style->flex_grow : item.style->flex_shrink;
        item.target_main = item.hypothetical_main;
        // Items with no usable factor are frozen at their hypothetical size. So are items whose
        // basis was clamped against the direction of flexing, such as a max that cuts the basis
        // while growing. The negated test also freezes a NaN factor.
        item.frozen = !(factor > 0) || (growing && item.flex_basis > item.hypothetical_main) ||
                      (!growing && item.flex_basis < item.hypothetical_main);
    }

    // Frozen items count at their target and unfrozen items at their base size, so this gives the
    // space still left to share.
    auto free_space = [&] {
        float used = line_gaps(s, line);
        for (std::size_t i = line.first; i < line.last; ++i) {
            const FlexItem& item = s.items[i];
            used += (item.frozen ? item.target_main : item.flex_basis) + item.outer_main_margins();
        }
        return s.container_main - used;
    };
    const float initial_free = free_space();

    // Every round freezes at least one item.
    for (std::size_t round = 0; round <= line.last - line.first; ++round) {
        bool all_frozen = true;
        float factor_sum = 0;
        float scaled_shrink_sum = 0;
        for (std::size_t i = line.first; i < line.last; ++i) {
            const FlexItem& item = s.items[i];
            if (item.frozen) continue;
            all_frozen = false;
            factor_sum += growing ? item.style->flex_grow : item.style->flex_shrink;
            scaled_shrink_sum += item.style->flex_shrink * item.flex_basis;
        }
        if (all_frozen) break;

        float remaining = free_space();
        // A factor sum below 1 shares out only that fraction of the initial free space when that
        // is smaller. For example, 100 free with a single grow of 0.5 gives 50.
        if (factor_sum < 1) {
            const float scaled = initial_free * factor_sum;
            if (std::fabs(scaled) < std::fabs(remaining)) remaining = scaled;
        }
        for (std::size_t i = line.first; i < line.last; ++i) {
            FlexItem& item = s.items[i];
            if (item.frozen) continue;
            float target = item.flex_basis;
            if (remaining != 0 && std::isfinite(remaining)) {
                if (growing && factor_sum > 0) {
                    // Growth is shared in proportion to the grow factors.
                    target += remaining * (item.style->flex_grow / factor_sum);
                } else if (!growing && scaled_shrink_sum > 0) {
                    // Shrinking is weighted by shrink × basis. For example, -60 free with bases
                    // 100 and 200, both of shrink 1, takes 20 and 40.
                    const float ratio = item.style->flex_shrink * item.flex_basis / scaled_shrink_sum;
                    target -= std::fabs(remaining) * ratio;
                }
            }
            // A non-finite target falls back to the base size.
            item.target_main = finite_or(target, item.flex_basis);
        }

        // Fix min and max violations.
        float total_violation = 0;
        for (std::size_t i = line.first; i < line.last; ++i) {
            FlexItem& item = s.items[i];
            if (item.frozen) continue;
            const float clamped =
                std::max(clamp_size(item.target_main, item.min_main, item.max[s.main]), 0.0f);
            // A positive violation means the minimum raised the target; a negative one means the
            // maximum lowered it.
            item.violation = clamped - item.target_main;
            item.target_main = clamped;
            total_violation += item.violation;
        }
        for (std::size_t i = line.first; i < line.last; ++i) {
            FlexItem& item = s.items[i];
            if (item.frozen) continue;
            // When the clamps cancel out, every item is frozen. Otherwise only the items clamped
            // in the direction of the total are frozen, and the rest are shared out again next
            // round.
            if (total_violation == 0 || (total_violation > 0 && item.violation > 0) ||
                (total_violation < 0 && item.violation < 0)) {
                item.frozen = true;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// §9.4 Cross size determination

void determine_hypothetical_cross_sizes(FlexState& s) {
    for (FlexItem& item : s.items) {
        float cross = 0;
        if (item.size[s.cross]) {
            cross = *item.size[s.cross];
        } else if (s.main == 0) {
            // In a row, the item's resolved main size is both its known width and its available
            // width. The height is measured against the definite inner height, or else
            // max-content.
            cross = measure_item(s, item, item.target_main, std::nullopt,
                                 AvailableSpace::definite(item.target_main),
                                 definite_or_max(s.inner[1]))
                        .height;
        } else {
            // In a column, the available width is the inner width less the item's cross margins.
            const std::optional<float> avail =
                s.inner[0] ? std::optional<float>(
                                 std::max(*s.inner[0] - item.outer_cross_margins(), 0.0f))
                           : std::nullopt;
            cross = measure_item(s, item, std::nullopt, item.target_main, definite_or_max(avail),
                                 AvailableSpace::definite(item.target_main))
                        .width;
        }
        item.hypothetical_cross =
            std::max(clamp_size(finite_or(cross, 0), item.min[s.cross], item.max[s.cross]), 0.0f);
        // A measured leaf has no text baseline: synthesize it from the
        // border box's bottom edge.
        item.baseline = item.cross_start + item.hypothetical_cross;
    }
}

bool baseline_aligned(const FlexState& s, const FlexItem& item) {
    // Baseline alignment applies only in row containers. In a column, a baseline item sits at the
    // cross start.
    return s.main == 0 && item.align == AlignItems::Baseline;
}

void calculate_line_cross_sizes(FlexState& s) {
    // A single line in a container of definite cross size takes that size. Only the baseline
    // maximum is still computed here.
    if (s.single_line && s.inner[s.cross]) {
        s.lines.front().cross_size = *s.inner[s.cross];
        for (FlexLine& line : s.lines) {
            for (std::size_t i = line.first; i < line.last; ++i) {
                if (baseline_aligned(s, s.items[i])) {
                    line.max_baseline = std::max(line.max_baseline, s.items[i].baseline);
                }
            }
        }
        return;
    }
    for (FlexLine& line : s.lines) {
        float largest = 0;
        float max_descent = 0;
        for (std::size_t i = line.first; i < line.last; ++i) {
            const FlexItem& item = s.items[i];
            if (baseline_aligned(s, item)) {
                // A baseline item reaches below the shared baseline only by its cross-end margin,
                // because its baseline is its bottom border edge. For example, baselines 50 and 70
                // with cross-end margins of 5 and 10 give 70 + 10 = 80 to compare with the other
                // items.
                line.max_baseline = std::max(line.max_baseline, item.baseline);
                max_descent = std::max(max_descent, item.cross_end);
            } else {
                largest = std::max(largest, item.hypothetical_cross + item.outer_cross_margins());
            }
        }
        line.cross_size = std::max(largest, line.max_baseline + max_descent);
    }
    // An indefinite single line is clamped by the container's own cross min and max.
    if (s.single_line) {
        const AvailableSpace avail = s.cross == 0 ? s.in->available_width : s.in->available_height;
        const std::optional<float> basis = avail.as_definite();
        FlexLine& line = s.lines.front();
        line.cross_size = std::max(clamp_size(line.cross_size,
                                              s.style->min_size[s.cross].resolve(basis),
                                              s.style->max_size[s.cross].resolve(basis)),
                                   0.0f);
    }
}

float lines_cross_sum(const FlexState& s) {
    // Lines are separated by the cross gap, which means n - 1 gaps for n lines.
    float sum = s.lines.size() > 1 ? s.gap_cross * static_cast<float>(s.lines.size() - 1) : 0.0f;
    for (const FlexLine& line : s.lines) sum += line.cross_size;
    return sum;
}

void determine_container_cross_size(FlexState& s) {
    if (s.inner[s.cross]) {
        // A definite cross size wins over the size of the lines.
        s.container_cross = *s.inner[s.cross];
        return;
    }
    const AvailableSpace avail = s.cross == 0 ? s.in->available_width : s.in->available_height;
    const std::optional<float> basis = avail.as_definite();
    s.container_cross = std::max(clamp_size(lines_cross_sum(s),
                                            s.style->min_size[s.cross].resolve(basis),
                                            s.style->max_size[s.cross].resolve(basis)),
                                 0.0f);
}

AlignContent used_align_content(const FlexState& s) {
    return s.style->align_content.value_or(AlignContent::Stretch);
}

// §9.4 step 9: align-content stretch shares the free cross space among lines.
void stretch_lines(FlexState& s) {
    if (s.single_line || used_align_content(s) != AlignContent::Stretch) return;
    // For example, 60 free over 3 lines adds 20 to each. Negative or NaN free space changes
    // nothing.
    const float free = s.container_cross - lines_cross_sum(s);
    if (!(free > 0)) return;
    const float share = free / static_cast<float>(s.lines.size());
    for (FlexLine& line : s.lines) line.cross_size += share;
}

// §9.4 step 11: stretched items take the line's cross size.
void determine_used_cross_sizes(FlexState& s) {
    for (const FlexLine& line : s.lines) {
        for (std::size_t i = line.first; i < line.last; ++i) {
            FlexItem& item = s.items[i];
            item.target_cross = item.hypothetical_cross;
            // Items with a definite cross size keep their hypothetical size. Items with auto cross
            // margins were switched from stretch in generate_flex_items.
            if (item.align == AlignItems::Stretch && !item.size[s.cross]) {
                item.target_cross = std::max(
                    clamp_size(line.cross_size - item.outer_cross_margins(), item.min[s.cross],
                               item.max[s.cross]),
                    0.0f);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// §9.5 Main-axis alignment

void distribute_main_axis(FlexState& s) {
    // justify-content defaults to flex-start.
    const AlignContent mode = s.style->justify_content.value_or(AlignContent::FlexStart);
    for (const FlexLine& line : s.lines) {
        float used = line_gaps(s, line);
        std::size_t autos = 0;
        for (std::size_t i = line.first; i < line.last; ++i) {
            used += s.items[i].target_main + s.items[i].outer_main_margins();
            autos += static_cast<std::size_t>(s.items[i].auto_main_start) +
                     static_cast<std::size_t>(s.items[i].auto_main_end);
        }
        const float free = s.container_main - used;
        // §9.5 step 12: positive free space goes to the auto margins first,
        // leaving none for justify-content.
        const bool to_margins = autos > 0 && free > 0;
        if (to_margins) {
            // For example, 90 free with three auto margins in the line gives each margin 30.
            const float share = free / static_cast<float>(autos);
            for (std::size_t i = line.first; i < line.last; ++i) {
                FlexItem& item = s.items[i];
                if (item.auto_main_start) item.main_start += share;
                if (item.auto_main_end) item.main_end += share;
            }
        }
        // When the auto margins took the free space, justify-content adds no offsets.
        const auto [lead, between] = to_margins ? std::pair<float, float>{0, 0}
                                                 : distribute(mode, free, line.last - line.first);
        float cursor = lead;
        for (std::size_t i = line.first; i < line.last; ++i) {
            FlexItem& item = s.items[i];
            const float logical = cursor + item.main_start;
            // Reversing mirrors the logical position inside the container. For example, 500 - 10 -
            // 100 = 390.
            item.main_pos =
                s.reverse_main ? s.container_main - logical - item.target_main : logical;
            // The cursor moves past the item's margins, its size, the gap and the justify spacing.
            cursor += item.outer_main_margins() + item.target_main + s.gap_main + between;
        }
    }
}

// ---------------------------------------------------------------------------
// §9.6 Cross-axis alignment

// How far past its cross-start margin an item sits in its line.
float cross_offset(const FlexState& s, const FlexLine& line, const FlexItem& item) {
    // Slack is the room left beside the item. For example, a line of 100, a target of 60 and
    // margins of 10 + 10 leave 20.
    const float slack = line.cross_size - item.target_cross - item.outer_cross_margins();
    if (item.auto_cross_start || item.auto_cross_end) {
        // §9.6 step 13: the auto margins share the room left in the line;
        // without room the item sits at the cross start.
        if (!item.auto_cross_start || !(slack > 0)) return 0;
        return item.auto_cross_end ? slack / 2 : slack;
    }
    switch (item.align) {
        case AlignItems::End:
        case AlignItems::FlexEnd: return slack;
        case AlignItems::Center: return slack / 2;
        case AlignItems::Baseline:
            // This lines up the synthesized baselines. For example, a line maximum of 70 and an
            // item baseline of 50 push the item 20 down.
            return baseline_aligned(s, item) ? line.max_baseline - item.baseline : 0;
        case AlignItems::Start:
        case AlignItems::FlexStart:
        case AlignItems::Stretch: break;
    }
    return 0;
}

void align_cross_axis(FlexState& s) {
    const float free = s.container_cross - lines_cross_sum(s);
    const AlignContent mode = used_align_content(s);
    // A single line ignores align-content. Stretch gives no offsets here, since stretch_lines
    // already gave the space to the lines.
    const auto [lead, between] =
        s.single_line ? std::pair<float, float>{0, 0} : distribute(mode, free, s.lines.size());
    float cursor = lead;
    for (FlexLine& line : s.lines) {
        line.cross_offset = cursor;
        cursor += line.cross_size + s.gap_cross + between;
        for (std::size_t i = line.first; i < line.last; ++i) {
            FlexItem& item = s.items[i];
            const float logical = line.cross_offset + item.cross_start + cross_offset(s, line, item);
            item.cross_pos =
                s.wrap_reverse ? s.container_cross - logical - item.target_cross : logical;
        }
    }
}

}  // namespace

ContainerOutput layout_flex(const ContainerInput& in) {
    // The steps must run in this order, because each reads fields set by an earlier one. For
    // example, determine_main_size needs the lines, and the cross sizes need target_main.
    FlexState s = init_state(in);
    generate_flex_items(s);                                   // §9.1
    determine_flex_base_sizes(s);                             // §9.2
    collect_items_into_lines(s);                              // §9.3
    determine_main_size(s);                                   // §9.3
    for (const FlexLine& line : s.lines) resolve_flexible_lengths(s, line);  // §9.7
    determine_hypothetical_cross_sizes(s);                    // §9.4
    calculate_line_cross_sizes(s);                            // §9.4
    determine_container_cross_size(s);                        // §9.4
    stretch_lines(s);                                         // §9.4
    determine_used_cross_sizes(s);                            // §9.4
    distribute_main_axis(s);                                  // §9.5
    align_cross_axis(s);                                      // §9.6

    ContainerOutput out;
    out.size = s.main == 0 ? Size{s.container_main, s.container_cross}
                           : Size{s.container_cross, s.container_main};
    // There is one layout per input, indexed by FlexItem::index. The slots of absolute items are
    // filled below.
    out.items.resize(in.items.size());
    for (const FlexItem& item : s.items) {
        Layout& l = out.items[item.index];
        if (s.main == 0) {
            // A row maps the main axis to x and width; a column maps it to y and height.
            l = {item.main_pos, item.cross_pos, item.target_main, item.target_cross};
        } else {
            l = {item.cross_pos, item.main_pos, item.target_cross, item.target_main};
        }
    }
    for (std::size_t i = 0; i < in.items.size(); ++i) {
        if (in.items[i]->position == Position::Absolute) {
            // Absolute items are placed last, against the container size just determined.
            out.items[i] = place_absolute(*in.items[i], i, out.size, in.measure);
        }
    }
    return out;
}

}  // namespace vellum::layout::solver::detail
