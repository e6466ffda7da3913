#pragma once
// Shorthands and their longhands among one element's winning declarations.
//
// The computed style keeps declarations as written, a shorthand beside its
// longhands, and layout reads the shorthand first and lets a present
// longhand override it. But a shorthand sets each of its longhands, which
// then cascade one by one (CSS Cascade 4 §1.2): when a shorthand beats one
// of its longhands, the longhand is dropped here, so layout reads the
// shorthand for it. Where two properties share a longhand and neither
// covers the other's (border-top against border-color or border-width),
// layout's fixed order cannot express every outcome: the one layout reads
// last, when it loses, is replaced by the longhands it still decides.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vellum::style::cascade {

// Which longhands of a family one property sets, one bit each (family 0:
// none of the families layout reads together).
struct ShorthandPart {
    std::uint8_t family = 0;
    std::uint16_t covers = 0;
};
ShorthandPart shorthand_part(std::string_view property);

// What settling changes among the winners.
struct ShorthandEdits {
    std::vector<std::size_t> dropped;  // indices of winners to leave out
    // Longhands to add: a name (static text) and the index of the winner
    // whose value it takes.
    std::vector<std::pair<std::string_view, std::size_t>> added;

    bool empty() const { return dropped.empty() && added.empty(); }
};

// The edits for winners whose properties set `parts` (one winner per
// property). `beats(i, j)`: whether winner i's cascade key is greater than
// winner j's.
template <class Beats>
ShorthandEdits settle_shorthands(std::span<const ShorthandPart> parts, Beats&& beats);

namespace detail {

// No more members than the families have properties.
inline constexpr std::size_t MAX_MEMBERS = 64;

struct Member {
    std::size_t index;  // among the winners
    ShorthandPart part;
};

// Two members that share longhands without either covering the other's:
// layout reads the one covering more after the other.
struct Overlap {
    std::size_t narrow;  // member indices
    std::size_t wide;
};

// Drops each wide member that lost to a narrow one, adding one longhand with
// its value for each longhand it still decides. Only border-width and
// border-color overlap (with border-<side>), and layout reads their whole
// value as one width or colour, as it reads the side longhands.
void restate(std::span<const Member> members, std::uint64_t& dropped,
             std::span<const Overlap> lost, ShorthandEdits& out);

}  // namespace detail

template <class Beats>
ShorthandEdits settle_shorthands(std::span<const ShorthandPart> parts, Beats&& beats) {
    ShorthandEdits out;
    std::array<detail::Member, detail::MAX_MEMBERS> members;
    std::size_t count = 0;
    for (std::size_t i = 0; i < parts.size() && count < members.size(); ++i) {
        if (parts[i].family != 0) members[count++] = {i, parts[i]};
    }
    const auto contains = [](const ShorthandPart& big, const ShorthandPart& small) {
        return big.family == small.family && (big.covers & small.covers) == small.covers &&
               big.covers != small.covers;
    };
    // A property loses each longhand it sets to a shorthand that sets it too
    // (and more) and beats it: it is dropped.
    std::uint64_t dropped = 0;
    for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = 0; b < count; ++b) {
            if (contains(members[b].part, members[a].part) &&
                beats(members[b].index, members[a].index)) {
                dropped |= std::uint64_t{1} << a;
                break;
            }
        }
    }
    std::vector<detail::Overlap> lost;
    for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = 0; b < count; ++b) {
            const ShorthandPart& narrow = members[a].part;
            const ShorthandPart& wide = members[b].part;
            if (((dropped >> a) & 1) != 0 || ((dropped >> b) & 1) != 0 ||
                narrow.family != wide.family) {
                continue;
            }
            const unsigned shared = narrow.covers & wide.covers;
            const bool overlap = shared != 0 && shared != narrow.covers && shared != wide.covers;
            if (overlap && std::popcount(narrow.covers) < std::popcount(wide.covers) &&
                beats(members[a].index, members[b].index)) {
                lost.push_back({a, b});
            }
        }
    }
    if (!lost.empty()) {
        detail::restate(std::span<const detail::Member>(members.data(), count), dropped, lost, out);
    }
    for (std::size_t m = 0; m < count; ++m) {
        if (((dropped >> m) & 1) != 0) out.dropped.push_back(members[m].index);
    }
    return out;
}

}  // namespace vellum::style::cascade
