/*
 * Tests CSS selectors against elements in two forms: a reference form, where an element is the
 * last entry of a chain of Ctx values from the root and each Ctx carries its preceding siblings,
 * and an indexed form, where fast::ElemRec records in one table point to their parent and previous
 * sibling by index. Both forms share one compound test, written as templates over small views
 * (CtxView, RecView) that expose tag, id, classes, attributes, position and emptiness. Full
 * selectors are matched right to left. The subject compound is tested first, then each combinator
 * walks to a parent or a sibling. fast::Matcher first tries a plain backtracking walk with a step
 * budget and, if the budget runs out, redoes the match with searches memoised per selector step
 * and element.
 */
#include "matching.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "rule_index.hpp"
#include "text.hpp"

namespace vellum::style::cascade {
namespace {

using selector::AttrOp;

// Name equality that settles most mismatches on the length and the first
// and last bytes without a library call: names are compared for every
// candidate rule, and related names often share a prefix.
inline bool same_name(std::string_view a, std::string_view b) {
    // Case-sensitive. The full comparison runs only after the sizes and both end bytes agree.
    return a.size() == b.size() &&
           (a.empty() || (a[0] == b[0] && a.back() == b.back() && a == b));
}
using selector::Compound;
using selector::Pseudo;

// Attribute names are compared ignoring ASCII case, unlike attr_holds, which compares them
// exactly.
bool has_attr_named(const std::vector<node::Attr>& attrs, std::string_view name) {
    return std::any_of(attrs.begin(), attrs.end(),
                       [&](const node::Attr& a) { return text::ascii_ieq(a.name, name); });
}

bool words_contain(std::string_view s, std::string_view word) {
    // An empty word never matches, so `[a~=""]` fails even when the attribute is present.
    if (word.empty()) return false;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = 0;
        while (i < s.size() && text::ws_at(s, i, len)) i += len;
        const std::size_t start = i;
        while (i < s.size() && !text::ws_at(s, i, len)) i += len;
        // `i > start` ignores the empty stretch left after trailing whitespace. Words are compared
        // byte for byte.
        if (i > start && s.substr(start, i - start) == word) return true;
    }
    return false;
}

bool attr_holds(const selector::AttrSel& sel, const std::vector<node::Attr>& attrs) {
    const node::Attr* found = nullptr;
    for (const node::Attr& a : attrs) {
        // Only the first attribute with exactly this name is examined.
        if (same_name(a.name, sel.name)) {
            found = &a;
            break;
        }
    }
    if (!found) return false;
    const std::string_view a = found->value;
    const std::string_view v = sel.value;
    switch (sel.op) {
        case AttrOp::Exists:
            return true;
        case AttrOp::Equals:
            return same_name(a, v);
        case AttrOp::Includes:
            return words_contain(a, v);
        case AttrOp::DashMatch:
            // `lang|="en"` holds for "en" and "en-US" but not for "english", because the byte
            // after the prefix must be '-'.
            return a == v || (a.size() > v.size() && a.starts_with(v) && a[v.size()] == '-');
        case AttrOp::Prefix:
            return a.starts_with(v);
        case AttrOp::Suffix:
            return a.ends_with(v);
        case AttrOp::Substring:
            return a.find(v) != std::string_view::npos;
    }
    return false;
}

// an+b, exactly: p - offset must be a non-negative whole multiple of step.
bool nth_holds(std::int32_t step, std::int32_t offset, std::uint32_t p) {
    // Widened to 64 bits so that subtracting a negative offset from a large position cannot
    // overflow.
    const std::int64_t diff = static_cast<std::int64_t>(p) - offset;
    if (step == 0) return diff == 0;
    // A negative step also works. For -n+3 at p=2, diff is -1 and -1 / -1 = 1 >= 0, so it holds.
    // At p=4, diff is 1 and 1 / -1 = -1, so it fails.
    if (diff % step != 0) return false;
    return diff / step >= 0;
}

// The compound test over any element view E offering tag(), id(),
// has_class(), attrs(), position() and empty().
template <class E>
bool compound_holds(const Compound& c, const E& e, bool names = true);

// One pseudo-class without an argument list (:not() and :is() are the
// caller's), over the element view E of compound_holds_with().
template <class E>
[[gnu::noinline]] bool simple_pseudo_holds(const Pseudo& p, const E& e, const std::string* tag,
                         const std::vector<node::Attr>& attrs) {
    // Positions are 1-based and counted over element siblings only (see sibling_positions).
    const Position& pos = e.position();
    bool ok = false;
    switch (p.kind) {
        case Pseudo::Kind::FirstChild:
            ok = pos.index == 1;
            break;
        case Pseudo::Kind::LastChild:
            ok = pos.index == pos.sibling_count;
            break;
        case Pseudo::Kind::OnlyChild:
            ok = pos.sibling_count == 1;
            break;
        case Pseudo::Kind::FirstOfType:
            ok = pos.of_type_index == 1;
            break;
        case Pseudo::Kind::LastOfType:
            ok = pos.of_type_index == pos.of_type_count;
            break;
        case Pseudo::Kind::OnlyOfType:
            ok = pos.of_type_count == 1;
            break;
        case Pseudo::Kind::NthChild:
            ok = nth_holds(p.step, p.offset, pos.index);
            break;
        case Pseudo::Kind::NthOfType:
            ok = nth_holds(p.step, p.offset, pos.of_type_index);
            break;
        case Pseudo::Kind::Root:
            // Only an element whose name is the string "html" counts. An element with no string
            // tag never matches.
            ok = tag && *tag == "html";
            break;
        case Pseudo::Kind::Empty:
            ok = e.empty();
            break;
        case Pseudo::Kind::Checked:
            ok = has_attr_named(attrs, "checked");
            break;
        case Pseudo::Kind::Enabled:
            // Only these five form tags can be enabled, while :disabled below accepts any element
            // carrying the attribute.
            ok = tag &&
                 (*tag == "button" || *tag == "select" || *tag == "option" ||
                  *tag == "input" || *tag == "textarea") &&
                 !has_attr_named(attrs, "disabled");
            break;
        case Pseudo::Kind::Disabled:
            ok = has_attr_named(attrs, "disabled");
            break;
        case Pseudo::Kind::Link:
            // has_attr looks for an href attribute, so an anchor without one is not a link.
            ok = tag && (*tag == "a" || *tag == "area" || *tag == "link") && has_attr(attrs);
            break;
        case Pseudo::Kind::Not:
        // Their argument lists need the selector's compounds, so compound_holds_with handles them
        // through `nested`. Reaching this case gives false.
        case Pseudo::Kind::Is:  // argument lists: tested by the caller
        case Pseudo::Kind::Never:
            ok = false;
            break;
    }
    return ok;
}

// The compound test over any element view E offering tag(), id(),
// has_class(), attrs(), position() and empty(). With `names` false the tag,
// id and classes are taken as already checked. `nested(i, p)` tests the
// argument list of the Not/Is pseudo-class at index i and says whether any
// compound of it holds.
template <class E, class Nested>
bool compound_holds_with(const Compound& c, const E& e, bool names, Nested&& nested) {
    // The tests run cheapest first: names, then attributes, then pseudo-classes. The first failure
    // ends the test.
    const std::string* tag = e.tag();
    if (names) {
        if (c.tag && (!tag || !same_name(*tag, *c.tag))) return false;
        if (c.id) {
            const std::string* id = e.id();
            if (!id || !same_name(*id, *c.id)) return false;
        }
        for (const std::string& cls : c.classes) {
            if (!e.has_class(cls)) return false;
        }
    }
    // Fetched once and reused for every attribute selector and every pseudo-class.
    const std::vector<node::Attr>& attrs = e.attrs();
    for (const selector::AttrSel& a : c.attrs) {
        if (!attr_holds(a, attrs)) return false;
    }
    // The index is passed to `nested` so that callers keeping per-list data (such as
    // AtomCompound::lists in holds_general) can find the list that belongs to this pseudo-class.
    for (std::size_t i = 0; i < c.pseudos.size(); ++i) {
        const Pseudo& p = c.pseudos[i];
        bool ok = false;
        switch (p.kind) {
            case Pseudo::Kind::Not:
                ok = !nested(i, p);
                break;
            case Pseudo::Kind::Is:
                ok = nested(i, p);
                break;
            default:
                ok = simple_pseudo_holds(p, e, tag, attrs);
                break;
        }
        if (!ok) return false;
    }
    return true;
}

template <class E>
bool compound_holds(const Compound& c, const E& e, bool names) {
    // Each compound of a :not()/:is() list is tested in full on the same element, names included.
    // Recursion depth follows the selector's nesting.
    return compound_holds_with(c, e, names, [&](std::size_t, const Pseudo& p) {
        return std::any_of(p.list.begin(), p.list.end(),
                           [&](const Compound& x) { return compound_holds(x, e); });
    });
}

// A shared empty list, so that views over an element with a null attribute pointer can still
// return a reference.
const std::vector<node::Attr> NO_ATTRS;

// View over a reference-path context. Class lookup is exact equality on the stored class list.
struct CtxView {
    const Ctx& c;
    const std::string* tag() const { return c.tag ? &*c.tag : nullptr; }
    const std::string* id() const { return c.id ? &*c.id : nullptr; }
    bool has_class(std::string_view cls) const {
        return std::find(c.classes.begin(), c.classes.end(), cls) != c.classes.end();
    }
    const std::vector<node::Attr>& attrs() const { return c.attrs ? *c.attrs : NO_ATTRS; }
    const Position& position() const { return c.position; }
    bool empty() const { return c.empty; }
};

// View over an indexed record. The tag, id and class views point into the element and are valid
// only while it lives.
struct RecView {
    const fast::ElemRec& r;
    const std::string* tag() const { return r.tag; }
    const std::string* id() const { return r.id; }
    bool has_class(std::string_view cls) const {
        for (const std::string_view have : r.classes) {
            if (same_name(have, cls)) return true;
        }
        return false;
    }
    const std::vector<node::Attr>& attrs() const { return r.attrs ? *r.attrs : NO_ATTRS; }
    const Position& position() const { return r.position; }
    bool empty() const { return r.empty; }
};

// The words are views into `s`, so the string must outlive the result.
std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> out;
    text::for_each_word(s, [&](std::string_view w) { out.push_back(w); });
    return out;
}

bool match_sibling(const selector::Selector& sel, std::size_t k, const std::vector<Ctx>& chain,
                   std::size_t c, std::size_t j) {
    // `p` holds chain[c]'s preceding element siblings in document order, so p[j] is one of the
    // siblings before the current element.
    const std::vector<Ctx>& p = chain[c].preceding;
    if (!compound_matches(sel.compounds[k - 1], p[j])) return false;
    // A new chain is built with the sibling standing in for chain[c] at the same depth. Its
    // `preceding` keeps only the siblings before it, so a further sibling combinator looks only
    // earlier. Each call copies the ancestors.
    std::vector<Ctx> next(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(c));
    Ctx sib = p[j];
    sib.preceding.assign(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(j));
    next.push_back(std::move(sib));
    return match_ancestors(sel, k - 1, next, c);
}

}  // namespace

// For a TKind name the display name serves as the key, so of-type counting groups these elements
// like tags.
std::string_view type_key(const node::Element& el) {
    if (const auto* s = std::get_if<std::string>(&el.name)) return *s;
    return node::t_display_name(std::get<node::TKind>(el.name));
}

// Convenience form that allocates its own buffers. The overload below lets callers reuse `out` and
// `keys` across sibling lists.
std::vector<Position> sibling_positions(const std::vector<node::Node>& siblings) {
    std::vector<Position> out;
    std::vector<std::string_view> keys;
    sibling_positions(siblings, out, keys);
    return out;
}

void sibling_positions(const std::vector<node::Node>& siblings, std::vector<Position>& out,
                       std::vector<std::string_view>& keys) {
    // `keys` are views into the elements' names, valid only while `siblings` lives. Text and other
    // non-element nodes are skipped, so positions count elements only.
    keys.clear();
    for (const node::Node& n : siblings) {
        if (n.is_element()) keys.push_back(type_key(n.as_element()));
    }
    const auto count = static_cast<std::uint32_t>(keys.size());
    out.assign(keys.size(), Position{});
    for (std::uint32_t i = 0; i < count; ++i) {
        // Example for siblings p, div, p: index 1,2,3; of_type_index 1,1,2; of_type_count 2,1,2.
        out[i].index = i + 1;
        out[i].sibling_count = count;
    }
    if (count <= 32) {
        // Short lists: each key against the distinct keys seen so far (a
        // list's elements are mostly of a few types).
        std::array<std::string_view, 32> distinct;
        // There are at most 32 distinct types here, so a type number fits in a uint8 and
        // `distinct` cannot overflow.
        std::array<std::uint32_t, 32> totals{};
        std::array<std::uint8_t, 32> type_of{};
        std::uint32_t types = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t t = 0;
            while (t < types && distinct[t] != keys[i]) ++t;
            if (t == types) distinct[types++] = keys[i];
            type_of[i] = static_cast<std::uint8_t>(t);
            out[i].of_type_index = ++totals[t];
        }
        for (std::uint32_t i = 0; i < count; ++i) out[i].of_type_count = totals[type_of[i]];
        return;
    }
    // Longer lists count per key with hash maps, one pass for the totals and one for the running
    // index.
    std::unordered_map<std::string_view, std::uint32_t> totals;
    for (const std::string_view k : keys) ++totals[k];
    std::unordered_map<std::string_view, std::uint32_t> seen;
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i].of_type_index = ++seen[keys[i]];
        out[i].of_type_count = totals[keys[i]];
    }
}

// Builds one reference-path context. `preceding` is the element's earlier siblings, already built
// by the caller.
Ctx ctx_of(const node::Element& el, Position position, std::vector<Ctx> preceding) {
    Ctx c;
    if (const std::string* cls = el.attr("class")) {
        for (std::string_view w : split_ws(*cls)) c.classes.emplace_back(w);
    }
    c.preceding = std::move(preceding);
    c.element = &el;
    c.attrs = &el.attrs;
    // Only string names become the tag, so a compound naming a tag never matches a TKind element
    // here.
    if (const auto* s = std::get_if<std::string>(&el.name)) c.tag = *s;
    if (const std::string* id = el.attr("id")) c.id = *id;
    c.position = position;
    c.empty = el.children.empty();
    return c;
}

bool compound_matches(const selector::Compound& compound, const Ctx& ctx) {
    return compound_holds(compound, CtxView{ctx});
}

// `k` compounds are still to be matched to the left. Compound k-1 is the next one, linked to
// compound k by combinator k-1. chain[c] is the element that matched compound k.
bool match_ancestors(const selector::Selector& sel, std::size_t k, const std::vector<Ctx>& chain,
                     std::size_t c) {
    if (k == 0) return true;
    const selector::Combinator comb = sel.combinators[k - 1];
    const Compound& x = sel.compounds[k - 1];
    switch (comb) {
        case selector::Combinator::Child:
            // The root has no parent.
            if (c == 0) return false;
            return compound_matches(x, chain[c - 1]) && match_ancestors(sel, k - 1, chain, c - 1);
        case selector::Combinator::Descendant:
            // Tries ancestors from the nearest outward and backtracks into the rest of the
            // selector for each, so `a b > c` can pass over an outer `a` that fails.
            for (std::size_t n = c; n-- > 0;) {
                if (compound_matches(x, chain[n]) && match_ancestors(sel, k - 1, chain, n)) {
                    return true;
                }
            }
            return false;
        case selector::Combinator::NextSibling: {
            // Adjacency: only the last preceding sibling can match.
            const std::vector<Ctx>& p = chain[c].preceding;
            if (p.empty()) return false;
            return match_sibling(sel, k, chain, c, p.size() - 1);
        }
        case selector::Combinator::SubsequentSibling: {
            const std::vector<Ctx>& p = chain[c].preceding;
            // Searches preceding siblings from the nearest backwards, trying the rest of the
            // selector from each.
            for (std::size_t j = p.size(); j-- > 0;) {
                if (match_sibling(sel, k, chain, c, j)) return true;
            }
            return false;
        }
    }
    return false;
}

// The chain's last entry is the subject. An empty chain or an empty selector never matches.
bool selector_matches(const selector::Selector& sel, const std::vector<Ctx>& chain) {
    if (chain.empty() || sel.compounds.empty()) return false;
    const std::size_t n = sel.compounds.size();
    // The rightmost compound is tested on the subject first, then the rest from index n-1.
    return compound_matches(sel.compounds[n - 1], chain.back()) &&
           match_ancestors(sel, n - 1, chain, chain.size() - 1);
}

bool has_attr(const std::vector<node::Attr>& attrs) {
    return std::any_of(attrs.begin(), attrs.end(), [](const node::Attr& a) {
        // The size check rejects most names before the case-insensitive comparison.
        return a.name.size() == 4 && text::ascii_ieq(a.name, "href");
    });
}

namespace fast {

// `parent` and `prev` are indices into the same record table that Matcher walks.
ElemRec make_rec(const node::Element& el, std::uint32_t parent, std::uint32_t prev,
                 Position position) {
    ElemRec r;
    r.el = &el;
    r.parent = parent;
    r.prev = prev;
    // Null for a TKind name, so type selectors and :root fail for such records.
    r.tag = std::get_if<std::string>(&el.name);
    r.id = el.attr("id");
    // Class views point into the element's class attribute string.
    if (const std::string* cls = el.attr("class")) r.classes = split_ws(*cls);
    r.attrs = &el.attrs;
    r.position = position;
    r.empty = el.children.empty();
    return r;
}

bool compound_matches(const selector::Compound& compound, const ElemRec& rec) {
    return compound_holds(compound, RecView{rec});
}

// Steps a plain match may take before it is redone with memoised searches.
constexpr std::size_t PLAIN_STEP_BUDGET = 512;
// The memo is cleared before a memoised match once it holds more than this many entries (2^22).
constexpr std::size_t MAX_MEMO_ENTRIES = std::size_t{1} << 22;

// Tag, id and classes are not tested here. Attributes come first, then pseudo-classes in order.
// The argument lists of :not() and :is() are tested through holds_numbered with the AtomCompound
// that a.lists gives for the same pseudo-class and list position.
bool holds_general(const Compound& c, const AtomCompound& a, const ElemRec& r) {
    // As in compound_holds_with(), with the argument lists of :not() and
    // :is() tested here.
    if (!c.attrs.empty()) {
        const std::vector<node::Attr>& attrs = r.attrs ? *r.attrs : NO_ATTRS;
        for (const selector::AttrSel& s : c.attrs) {
            if (!attr_holds(s, attrs)) return false;
        }
    }
    for (std::size_t i = 0; i < c.pseudos.size(); ++i) {
        const Pseudo& p = c.pseudos[i];
        if (p.kind == Pseudo::Kind::Not || p.kind == Pseudo::Kind::Is) {
            const std::vector<AtomCompound>& list = a.lists[i];
            bool any = false;
            for (std::size_t j = 0; j < p.list.size() && !any; ++j) {
                any = holds_numbered(p.list[j], list[j], r);
            }
            // :is() needs some list compound to hold, and :not() needs none to.
            if (any != (p.kind == Pseudo::Kind::Is)) return false;
        } else if (!simple_pseudo_holds(p, RecView{r}, r.tag,
                                        r.attrs ? *r.attrs : NO_ATTRS)) {
            return false;
        }
    }
    return true;
}

// Called for every candidate selector: kept inline.
[[gnu::always_inline]] inline bool Matcher::holds(const selector::Selector& sel, std::size_t k,
                                                  std::uint32_t e) const {
    // `atoms_` is indexed by compound. Without it, the plain compound test is used.
    const ElemRec& r = recs_[e];
    if (!atoms_) return fast::compound_matches(sel.compounds[k], r);
    return holds_numbered(sel.compounds[k], (*atoms_)[k], r);
}

bool Matcher::matches(const selector::Selector& sel, std::uint64_t slot, std::uint32_t e,
                      const std::vector<AtomCompound>* atoms) {
    if (sel.compounds.empty()) return false;
    // Set here so that every holds() call made during this match uses the same atoms.
    atoms_ = atoms;
    const std::size_t n = sel.compounds.size();
    if (!holds(sel, n - 1, e)) return false;
    // A one-compound selector is fully decided by the subject test.
    return n == 1 || rest_of_match(sel, slot, e);
}

// Kept out of line so the common one-compound test above stays lean.
[[gnu::noinline]] bool Matcher::rest_of_match(const selector::Selector& sel,
                                              std::uint64_t slot, std::uint32_t e) {
    // The plain pass runs first: it allocates nothing and usually finishes within the budget.
    const std::size_t n = sel.compounds.size();
    memoise_ = false;
    exhausted_ = false;
    steps_ = 0;
    const bool plain = rest(sel, slot, n - 1, e);
    // A plain pass that hit the budget may have returned false without finishing, so its result is
    // trusted only when not exhausted.
    if (!exhausted_) return plain;
    // The memo is a cache: dropping it between matches bounds its memory and
    // leaves each match polynomial.
    if (memo_.size() > MAX_MEMO_ENTRIES) memo_.clear();
    memoise_ = true;
    return rest(sel, slot, n - 1, e);
}

bool Matcher::matches_memoised(const selector::Selector& sel, std::uint64_t slot,
                               std::uint32_t e) {
    if (sel.compounds.empty()) return false;
    const std::size_t n = sel.compounds.size();
    // No atoms are used, so compounds go through the plain compound test. steps_ is not reset
    // because the memoised search never counts steps.
    atoms_ = nullptr;
    if (memo_.size() > MAX_MEMO_ENTRIES) memo_.clear();
    memoise_ = true;
    exhausted_ = false;
    return holds(sel, n - 1, e) && rest(sel, slot, n - 1, e);
}

// `e` is the element that matched compound k. Returns whether compounds 0..k-1 match leftwards
// from it.
bool Matcher::rest(const selector::Selector& sel, std::uint64_t slot, std::size_t k,
                   std::uint32_t e) {
    // Child and next-sibling steps are followed in a loop; the two searching
    // combinators go through the memoised search.
    while (k > 0) {
        switch (sel.combinators[k - 1]) {
            case selector::Combinator::Child:
            case selector::Combinator::NextSibling: {
                // Both of these combinators have a single candidate. NONE means there is no parent
                // or previous sibling.
                const std::uint32_t next = sel.combinators[k - 1] == selector::Combinator::Child
                                               ? recs_[e].parent
                                               : recs_[e].prev;
                if (next == NONE || !holds(sel, k - 1, next)) return false;
                e = next;
                --k;
                break;
            }
            case selector::Combinator::Descendant:
                // A search starts at the parent or the previous sibling, since the element itself
                // is not its own ancestor or sibling.
                return search(sel, slot, k, recs_[e].parent, true);
            case selector::Combinator::SubsequentSibling:
                return search(sel, slot, k, recs_[e].prev, false);
        }
    }
    return true;
}

bool Matcher::search(const selector::Selector& sel, std::uint64_t slot, std::size_t k,
                     std::uint32_t start, bool along_parents) {
    // found(a) = (compound k-1 holds at a and the rest matches from a) or
    // found(next(a)); memoised per (selector, k, element), so each element is
    // examined once per selector step however many elements search through it.
    if (!memoise_) {
        for (std::uint32_t a = start; a != NONE;
             a = along_parents ? recs_[a].parent : recs_[a].prev) {
            // Once any nested search exhausts the budget, each enclosing search also returns false
            // at once, unwinding the whole plain pass.
            if (exhausted_ || ++steps_ > PLAIN_STEP_BUDGET) {
                exhausted_ = true;
                return false;
            }
            if (holds(sel, k - 1, a) && rest(sel, slot, k - 1, a)) return true;
        }
        return false;
    }
    // The key puts slot + k in the upper 32 bits and the element index in the lower. For example,
    // slot 10, k 2 and element 7 give (12 << 32) | 7.
    const std::uint64_t base = (slot + k) << 32;
    std::vector<std::uint32_t> visited;
    bool result = false;
    for (std::uint32_t a = start; a != NONE;
         a = along_parents ? recs_[a].parent : recs_[a].prev) {
        // A stored result for this element already settles found() from here on, so the walk
        // stops.
        const auto it = memo_.find(base | a);
        if (it != memo_.end()) {
            result = it->second;
            break;
        }
        // Every element walked before the stop leads to the same answer: each reaches the element
        // where a match was found, or the whole walk failed. So all of them share `result`.
        visited.push_back(a);
        if (holds(sel, k - 1, a) && rest(sel, slot, k - 1, a)) {
            result = true;
            break;
        }
    }
    // emplace leaves entries that nested searches already stored.
    for (const std::uint32_t v : visited) memo_.emplace(base | v, result);
    return result;
}

}  // namespace fast

}  // namespace vellum::style::cascade
