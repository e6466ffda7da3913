#pragma once
// Rules bucketed by the rightmost compound of each of their selectors, so an
// element is tested only against selectors that can match it. Tag, id and
// class names used by selectors are numbered (atoms), so the hot tests
// compare numbers rather than text.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../hash_table.hpp"
#include "cascade.hpp"
#include "text.hpp"

namespace vellum::style::cascade {

// No such name in the compound.
inline constexpr std::uint32_t NO_ATOM = 0xFFFFFFFFu;
// An element name no selector uses.
inline constexpr std::uint32_t UNKNOWN_ATOM = 0xFFFFFFFEu;

// The numbered names of one compound; `lists` holds, at the index of each
// Not/Is pseudo-class, the numbered names of its argument compounds.
struct AtomCompound {
    std::uint32_t tag = NO_ATOM;
    std::uint32_t id = NO_ATOM;
    std::vector<std::uint32_t> classes;
    std::vector<std::vector<AtomCompound>> lists;
    // What the compound tests beyond its names, so the common forms skip the
    // general test: nothing (NAMES_ONLY); only :not()/:is() lists of
    // names-only compounds (NAME_LISTS); anything else (GENERAL).
    enum Rest : std::uint8_t { NAMES_ONLY, NAME_LISTS, GENERAL };
    Rest rest = GENERAL;
};
using AtomSelector = std::vector<AtomCompound>;

// A 512-bit set of atoms: the names of an element's ancestors, or the names
// a selector needs among them.
using Bloom = std::array<std::uint64_t, 8>;

inline void bloom_add(Bloom& bloom, std::uint32_t atom) {
    if (atom >= UNKNOWN_ATOM) return;
    const std::uint32_t bit = atom % 512;
    bloom[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

struct SelRef {
    std::uint32_t rule = 0;      // index into Cascade::rules
    std::uint32_t selector = 0;  // index into the rule's selectors
    std::uint32_t atoms = 0;     // index into RuleIndex::atom_selectors
    std::uint64_t slot = 0;      // memo slot of the selector
    // The place of the selector's (level, specificity, position) among all
    // such triples of the index (see RuleIndex::source_rank): equal triples
    // share a rank, so ranks compare as the triples do.
    std::uint32_t rank = 0;
    // The selector and its numbered names, for the hot loop (valid while the
    // index and the rules it was built for stay as they are).
    const selector::Selector* sel = nullptr;
    const AtomSelector* atom_sel = nullptr;
    // Names every match needs among the element's ancestors (those of each
    // compound followed by a descendant or child combinator), as bloom bit
    // numbers, rarest kinds first (ids, classes, tags). At most
    // MAX_NEED_BITS are kept: a weaker test, never a wrong one.
    static constexpr std::size_t MAX_NEED_BITS = 4;
    std::uint8_t need_count = 0;
    std::array<std::uint16_t, MAX_NEED_BITS> need_bits{};

    // Selectors of one compound in the commonest forms are tested from the
    // record alone, without reaching the selector: names (a tag, an id, at
    // most two classes), optionally with one :not() of one compound of such
    // names with at most one class.
    enum Quick : std::uint8_t { NOT_QUICK, QUICK_NAMES, QUICK_NAMES_NOT };
    Quick quick = NOT_QUICK;
    std::array<std::uint32_t, 4> names{NO_ATOM, NO_ATOM, NO_ATOM, NO_ATOM};  // tag, id, classes
    std::array<std::uint32_t, 3> not_names{NO_ATOM, NO_ATOM, NO_ATOM};      // tag, id, class

    // Sets `quick` and the names from the selector's numbered names.
    void set_quick(const selector::Selector& sel, const AtomSelector& atoms);

    // `atoms` in order of preference.
    void set_need(const std::vector<std::uint32_t>& atoms) {
        need_count = 0;
        for (const std::uint32_t atom : atoms) {
            if (atom >= UNKNOWN_ATOM) continue;
            const auto bit = static_cast<std::uint16_t>(atom % 512);
            const auto end = need_bits.begin() + need_count;
            if (std::find(need_bits.begin(), end, bit) != end) continue;
            if (need_count == MAX_NEED_BITS) break;
            need_bits[need_count++] = bit;
        }
    }
    bool may_match(const Bloom& ancestors) const {
        for (std::uint8_t i = 0; i < need_count; ++i) {
            const std::uint16_t bit = need_bits[i];
            if (((ancestors[bit / 64] >> (bit % 64)) & 1) == 0) return false;
        }
        return true;
    }
};

// The selectors of one bucket. Those that need names among the ancestors
// are grouped by the bloom bit of their first needed name (when the bucket
// is large), so an element whose ancestors lack that bit skips the whole
// group with one test instead of testing each selector.
struct Bucket {
    std::vector<SelRef> refs;  // the ungrouped ones first, then the groups by key bit
    std::uint32_t plain = 0;   // the number of ungrouped ones
    struct Groups {
        Bloom keys{};  // the key bits of the groups
        // By key bit: the number of its group.
        std::array<std::uint16_t, 512> group_of{};
        // Where each group starts in refs, and the end of the last one.
        std::vector<std::uint32_t> at;
    };
    std::unique_ptr<const Groups> groups;  // null when not grouped

    // Buckets with fewer selectors that need names are not grouped.
    static constexpr std::size_t GROUP_MIN = 8;

    // Calls f(first, last) for the ungrouped selectors and for each group
    // whose key bit is among `ancestors`.
    template <class F>
    void for_candidates(const Bloom& ancestors, F&& f) const {
        const SelRef* base = refs.data();
        if (plain > 0) f(base, base + plain);
        if (!groups) return;
        const Groups& g = *groups;
        for (std::size_t w = 0; w < 8; ++w) {
            std::uint64_t bits = g.keys[w] & ancestors[w];
            while (bits != 0) {
                const auto bit = static_cast<std::size_t>(__builtin_ctzll(bits));
                const std::size_t k = g.group_of[w * 64 + bit];
                f(base + g.at[k], base + g.at[k + 1]);
                bits &= bits - 1;
            }
        }
    }
    // Sorts `refs` into the layout above.
    void finish();
};

// Names to numbers, found by a cheap hash of the name: every element's tag,
// id and class words are looked up here.
class NameAtoms {
public:
    // The number of `name`, or UNKNOWN_ATOM.
    std::uint32_t find(std::string_view name) const {
        const std::uint32_t* entry = entry_of(name, hash(name));
        return entry ? entries_[*entry].second : UNKNOWN_ATOM;
    }
    // The number of `name`, which gets `value` when new; and whether it was.
    std::pair<std::uint32_t, bool> try_emplace(std::string_view name, std::uint32_t value);
    std::size_t size() const { return entries_.size(); }
    // Names and numbers, in the order they were added.
    const std::vector<std::pair<std::string, std::uint32_t>>& entries() const { return entries_; }

private:
    static std::uint64_t hash(std::string_view name) {
        return text::mix_text(0x2545F4914F6CDD1Dull, name);
    }
    // The index of `name` in entries_, or null.
    const std::uint32_t* entry_of(std::string_view name, std::uint64_t h) const {
        return slots_.find(h, [&](std::uint32_t i) { return entries_[i].first == name; });
    }

    std::vector<std::pair<std::string, std::uint32_t>> entries_;
    hash_table::HashTable<std::uint32_t> slots_;  // indexes into entries_
};

struct RuleIndex {
    // The rule list it was built for (a copied cascade gets a fresh index).
    const LeveledRule* rules_data = nullptr;
    std::size_t rule_count = 0;
    // One numbering across the three kinds.
    NameAtoms tag_atoms;
    NameAtoms id_atoms;
    NameAtoms class_atoms;
    std::uint32_t atom_count = 0;
    std::vector<AtomSelector> atom_selectors;
    // Indexed by atom: selectors whose rightmost compound has that id; else
    // that (first) class; else that tag.
    std::vector<Bucket> by_id;
    std::vector<Bucket> by_class;
    std::vector<Bucket> by_tag;
    // Selectors whose rightmost compound has no id or class but an exact
    // attribute value ([name=value]), by attr_key() of its first such test;
    // they go here rather than under their tag. attr_names lists the
    // attribute names these tests use.
    NameAtoms attr_buckets;
    std::vector<Bucket> by_attr;
    std::vector<std::string> attr_names;
    Bucket universal;  // everything else
    // The rank (as SelRef::rank) of (level, no specificity, position 0), the
    // place of declarations that come from no rule, by level.
    std::array<std::uint32_t, 5> source_rank{};
    // The rules' declarations as numbers: decl_atoms[decl_first[r] + i] is
    // declaration i of rule r, its property numbered apart from the selector
    // names. Kept flat so the cascade reads declarations only when they win.
    struct DeclAtom {
        std::uint32_t prop = 0;
        // The number of its property and value text together: declarations
        // with equal numbers give equal entries.
        std::uint32_t value = 0;
        bool important = false;
    };
    NameAtoms prop_atoms;
    NameAtoms value_atoms;  // keyed by the property number's bytes and the value
    std::vector<std::uint32_t> prop_rank;  // by property number: its place by name
    std::vector<DeclAtom> decl_atoms;
    std::vector<std::uint32_t> decl_first;  // one per rule, and the end
    std::vector<std::uint8_t> multi_selector;  // by rule: 1 when it has several selectors
    // No two rules share a position number (as build_cascade makes them), so
    // no two rules share a rank.
    bool unique_orders = true;

    // The key of one attribute name and value in attr_buckets (the length
    // first, so no two pairs share a key).
    static void attr_key(std::string& out, std::string_view name, std::string_view value) {
        const auto n = static_cast<std::uint32_t>(name.size());
        out.assign(reinterpret_cast<const char*>(&n), sizeof n);
        out.append(name);
        out.append(value);
    }

    static std::uint32_t lookup(const NameAtoms& atoms, std::string_view name) {
        return atoms.find(name);
    }
};

RuleIndex build_index(const std::vector<LeveledRule>& rules);

}  // namespace vellum::style::cascade
