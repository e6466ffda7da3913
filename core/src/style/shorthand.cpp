#include "shorthand.hpp"

#include <array>

namespace vellum::style::cascade {
namespace {

enum Family : std::uint8_t {
    NONE,
    MARGIN,
    PADDING,
    BORDER,
    BACKGROUND,
    FLEX,
    GAP,
    GRID,
    OVERFLOW,
    MASK,
    WEBKIT_MASK,
    LIST,
};

// Longhand bits of the edge families: top, right, bottom, left.
constexpr std::uint16_t T = 1, R = 2, B = 4, L = 8;
constexpr std::uint16_t EDGES = T | R | B | L;
// The border family: widths in the low four bits, colours in the next four,
// each in edge order.
constexpr std::uint16_t WIDTHS = EDGES;
constexpr std::uint16_t COLORS = EDGES << 4;

struct Entry {
    std::string_view name;
    Family family;
    std::uint16_t covers;
};

// Every property read together with a shorthand of it (list-style-type by
// the report of list markers, the others by layout). The logical
// margin and padding longhands cover the same side as the physical ones;
// layout orders those two itself.
constexpr std::array<Entry, 57> TABLE = {{
    {"margin", MARGIN, EDGES},
    {"margin-top", MARGIN, T},
    {"margin-right", MARGIN, R},
    {"margin-bottom", MARGIN, B},
    {"margin-left", MARGIN, L},
    {"margin-block-start", MARGIN, T},
    {"margin-block-end", MARGIN, B},
    {"margin-inline-start", MARGIN, L},
    {"margin-inline-end", MARGIN, R},
    {"padding", PADDING, EDGES},
    {"padding-top", PADDING, T},
    {"padding-right", PADDING, R},
    {"padding-bottom", PADDING, B},
    {"padding-left", PADDING, L},
    {"padding-block-start", PADDING, T},
    {"padding-block-end", PADDING, B},
    {"padding-inline-start", PADDING, L},
    {"padding-inline-end", PADDING, R},
    {"border", BORDER, WIDTHS | COLORS},
    {"border-top", BORDER, T | (T << 4)},
    {"border-right", BORDER, R | (R << 4)},
    {"border-bottom", BORDER, B | (B << 4)},
    {"border-left", BORDER, L | (L << 4)},
    {"border-width", BORDER, WIDTHS},
    {"border-color", BORDER, COLORS},
    {"border-top-width", BORDER, T},
    {"border-right-width", BORDER, R},
    {"border-bottom-width", BORDER, B},
    {"border-left-width", BORDER, L},
    {"border-top-color", BORDER, T << 4},
    {"border-right-color", BORDER, R << 4},
    {"border-bottom-color", BORDER, B << 4},
    {"border-left-color", BORDER, L << 4},
    {"background", BACKGROUND, 3},
    {"background-color", BACKGROUND, 1},
    {"background-image", BACKGROUND, 2},
    {"flex", FLEX, 7},
    {"flex-grow", FLEX, 1},
    {"flex-shrink", FLEX, 2},
    {"flex-basis", FLEX, 4},
    {"gap", GAP, 3},
    {"row-gap", GAP, 1},
    {"column-gap", GAP, 2},
    // `grid` also sets the auto-flow properties, which layout does not read.
    {"grid", GRID, 15},
    {"grid-template", GRID, 7},
    {"grid-template-rows", GRID, 1},
    {"grid-template-columns", GRID, 2},
    {"grid-template-areas", GRID, 4},
    {"overflow", OVERFLOW, 3},
    {"overflow-x", OVERFLOW, 1},
    {"overflow-y", OVERFLOW, 2},
    // The mask shorthands set more than the image, the one part layout reads.
    {"mask", MASK, 3},
    {"mask-image", MASK, 1},
    {"-webkit-mask", WEBKIT_MASK, 3},
    {"-webkit-mask-image", WEBKIT_MASK, 1},
    // `list-style` also sets the marker's position and image, which nothing reads.
    {"list-style", LIST, 3},
    {"list-style-type", LIST, 1},
}};
// Winners name each property once.
static_assert(TABLE.size() <= detail::MAX_MEMBERS);

}  // namespace

ShorthandPart shorthand_part(std::string_view property) {
    // Every family's names begin with one of these letters.
    if (property.empty()) return {};
    switch (property[0]) {
        case 'm': case 'p': case 'b': case 'f': case 'g': case 'r': case 'c': case 'o': case '-':
        case 'l':
            break;
        default: return {};
    }
    for (const Entry& e : TABLE) {
        if (e.name == property) return {e.family, e.covers};
    }
    return {};
}

namespace detail {

void restate(std::span<const Member> members, std::uint64_t& dropped,
             std::span<const Overlap> lost, ShorthandEdits& out) {
    std::uint64_t done = 0;
    for (const Overlap& p : lost) {
        const std::size_t wide = p.wide;
        if (((done >> wide) & 1) != 0) continue;
        done |= std::uint64_t{1} << wide;
        const ShorthandPart& w = members[wide].part;
        for (unsigned bit = 1; bit <= w.covers; bit <<= 1) {
            if ((w.covers & bit) == 0) continue;
            // Decided by a narrower property that beat it, or by a longhand
            // of its own (one still present beat it).
            bool elsewhere = false;
            for (const Overlap& q : lost) {
                if (q.wide == wide && (members[q.narrow].part.covers & bit) != 0) elsewhere = true;
            }
            for (std::size_t m = 0; m < members.size(); ++m) {
                const ShorthandPart& other = members[m].part;
                if (((dropped >> m) & 1) == 0 && other.family == w.family && other.covers == bit) {
                    elsewhere = true;
                }
            }
            if (elsewhere) continue;
            // The longhand of that one bit: the physical one comes first.
            for (const Entry& e : TABLE) {
                if (e.family == w.family && e.covers == bit) {
                    out.added.emplace_back(e.name, members[wide].index);
                    break;
                }
            }
        }
        dropped |= std::uint64_t{1} << wide;
    }
}

}  // namespace detail
}  // namespace vellum::style::cascade
