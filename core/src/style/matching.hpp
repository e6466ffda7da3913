#pragma once
// Selector matching, right to left. Two forms share the compound test:
// the plain form over context chains (Ctx), kept as the reference, and the
// fast form over one element table with parent and previous-sibling links
// and memoised searches (used by style_tree).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../node.hpp"
#include "rule_index.hpp"
#include "selector.hpp"

namespace vellum::style::cascade {

// Position of an element among its element siblings (text nodes do not count).
struct Position {
    std::uint32_t index = 1;           // 1-based
    std::uint32_t of_type_index = 1;   // 1-based among siblings of its type key
    std::uint32_t of_type_count = 1;   // siblings of its type key, itself included
    std::uint32_t sibling_count = 1;   // element siblings, itself included
};

// The matching context of one element.
struct Ctx {
    std::vector<std::string> classes;
    std::vector<Ctx> preceding;  // preceding element siblings, in document order
    const node::Element* element = nullptr;  // borrowed
    const std::vector<node::Attr>* attrs = nullptr;
    std::optional<std::string> tag;  // absent for a `t:` element
    std::optional<std::string> id;
    Position position;
    bool empty = true;
};

// The type key of an element for the *-of-type counts: its name, or the
// display name of its `t:` kind.
std::string_view type_key(const node::Element& el);
// Position counts for the element siblings of one list, in order.
std::vector<Position> sibling_positions(const std::vector<node::Node>& siblings);
// The same into `out`, with `keys` as scratch space (both reused by callers
// that walk many lists).
void sibling_positions(const std::vector<node::Node>& siblings, std::vector<Position>& out,
                       std::vector<std::string_view>& keys);

Ctx ctx_of(const node::Element& el, Position position, std::vector<Ctx> preceding);
bool compound_matches(const selector::Compound& compound, const Ctx& ctx);
bool match_ancestors(const selector::Selector& sel, std::size_t k, const std::vector<Ctx>& chain,
                     std::size_t c);
// Whether the whole selector matches the element at the end of `chain`.
bool selector_matches(const selector::Selector& sel, const std::vector<Ctx>& chain);
// An attribute named "href" (ASCII case-insensitive).
bool has_attr(const std::vector<node::Attr>& attrs);

namespace fast {

inline constexpr std::uint32_t NONE = 0xFFFFFFFFu;

// One element of the table.
struct ElemRec {
    const node::Element* el = nullptr;
    std::uint32_t parent = NONE;
    std::uint32_t prev = NONE;  // nearest preceding element sibling
    const std::string* tag = nullptr;  // null for a `t:` element
    const std::string* id = nullptr;
    // The class words, from make_rec (style_tree's table is numbered as it
    // is built and keeps only the numbers).
    std::vector<std::string_view> classes;
    const std::vector<node::Attr>* attrs = nullptr;
    Position position;
    bool empty = true;
    // Numbered names (see rule_index.hpp), when the table was numbered; the
    // class numbers are held by the table's owner.
    std::uint32_t tag_atom = UNKNOWN_ATOM;
    std::uint32_t id_atom = UNKNOWN_ATOM;
    std::span<const std::uint32_t> class_atoms;
};

// Fills tag, id, classes, attrs and empty from the element.
ElemRec make_rec(const node::Element& el, std::uint32_t parent, std::uint32_t prev,
                 Position position);

bool compound_matches(const selector::Compound& compound, const ElemRec& rec);

// Whether the record's class numbers include `cls`.
inline bool has_class_atom(const ElemRec& r, std::uint32_t cls) {
    bool found = false;
    for (const std::uint32_t have : r.class_atoms) found = found || have == cls;
    return found;
}

// The tag, id and class numbers of a compound hold for a numbered record.
inline bool names_hold(const AtomCompound& a, const ElemRec& r) {
    if (a.tag != NO_ATOM && a.tag != r.tag_atom) return false;
    if (a.id != NO_ATOM && a.id != r.id_atom) return false;
    for (const std::uint32_t cls : a.classes) {
        if (!has_class_atom(r, cls)) return false;
    }
    return true;
}

// The whole match of a selector of SelRef::QUICK_NAMES or QUICK_NAMES_NOT.
inline bool quick_holds(const SelRef& q, const ElemRec& r) {
    const auto& n = q.names;
    if (n[0] != NO_ATOM && n[0] != r.tag_atom) return false;
    if (n[1] != NO_ATOM && n[1] != r.id_atom) return false;
    if (n[2] != NO_ATOM && !has_class_atom(r, n[2])) return false;
    if (n[3] != NO_ATOM && !has_class_atom(r, n[3])) return false;
    if (q.quick == SelRef::QUICK_NAMES) return true;
    const auto& x = q.not_names;
    return (x[0] != NO_ATOM && x[0] != r.tag_atom) || (x[1] != NO_ATOM && x[1] != r.id_atom) ||
           (x[2] != NO_ATOM && !has_class_atom(r, x[2]));
}

// holds_numbered() past the names, for compounds of AtomCompound::GENERAL.
bool holds_general(const selector::Compound& compound, const AtomCompound& atoms,
                   const ElemRec& rec);

// The compound test with numbered names (the record must be numbered),
// nested :not()/:is() lists included. Inline: it runs for every candidate
// selector, and most compounds are names, or names with :not()/:is() lists
// of names.
inline bool holds_numbered(const selector::Compound& c, const AtomCompound& a,
                           const ElemRec& r) {
    if (!names_hold(a, r)) return false;
    switch (a.rest) {
        case AtomCompound::NAMES_ONLY:
            return true;
        case AtomCompound::NAME_LISTS:
            for (std::size_t i = 0; i < a.lists.size(); ++i) {
                bool any = false;
                for (const AtomCompound& x : a.lists[i]) {
                    if (names_hold(x, r)) {
                        any = true;
                        break;
                    }
                }
                if (any != (c.pseudos[i].kind == selector::Pseudo::Kind::Is)) return false;
            }
            return true;
        case AtomCompound::GENERAL:
            break;
    }
    return holds_general(c, a, r);
}

// Matches selectors against elements of one table. `slot` identifies the
// selector for the memo: slots of different selectors must differ by at least
// their compound counts (slot + k is used for compound k).
class Matcher {
public:
    explicit Matcher(const std::vector<ElemRec>& recs) : recs_(recs) {}
    // Whether the selector's rightmost compound holds for element `e` and the
    // rest matches leftwards. Searches first run plainly under a step budget;
    // a match that exhausts it runs again with memoised searches, which bound
    // it to one visit per element and selector step.
    // With `atoms` (the selector's numbered names, one per compound) names
    // are compared as numbers; the table's records must then be numbered.
    bool matches(const selector::Selector& sel, std::uint64_t slot, std::uint32_t e,
                 const std::vector<AtomCompound>* atoms = nullptr);
    // The same with memoised searches from the start.
    bool matches_memoised(const selector::Selector& sel, std::uint64_t slot, std::uint32_t e);

private:
    // matches() past the rightmost compound.
    bool rest_of_match(const selector::Selector& sel, std::uint64_t slot, std::uint32_t e);
    bool rest(const selector::Selector& sel, std::uint64_t slot, std::size_t k,
              std::uint32_t e);
    // Some element reached from `start` along parent (or prev) links holds for
    // compound k - 1 and the rest of the selector from it.
    bool search(const selector::Selector& sel, std::uint64_t slot, std::size_t k,
                std::uint32_t start, bool along_parents);
    bool holds(const selector::Selector& sel, std::size_t k, std::uint32_t e) const;

    const std::vector<ElemRec>& recs_;
    std::unordered_map<std::uint64_t, bool> memo_;
    const std::vector<AtomCompound>* atoms_ = nullptr;
    bool memoise_ = false;
    bool exhausted_ = false;
    std::size_t steps_ = 0;
};

}  // namespace fast

}  // namespace vellum::style::cascade
