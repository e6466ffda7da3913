/*
 * Builds the index the fast styling path looks selectors up in. It numbers every declaration's
 * property and property-value pair, then every selector name, and makes one record per selector
 * holding its memo slot, the names its ancestors must have and, for simple selectors, a quick
 * form. Each record's (level, specificity, position) is then ranked among all of them, and the
 * record is filed into a bucket chosen by its rightmost compound. build_index runs these steps in
 * the only workable order: ranks need the records, and the buckets need the final name and
 * attribute counts.
 */
#include "rule_index.hpp"

#include <algorithm>

#include "../error.hpp"

namespace vellum::style::cascade {
namespace {

// Tags, ids and classes live in separate maps but draw from the one counter atom_count, so a
// number never means two names. If "a" is interned as a tag and then as a class, the two get
// different numbers. A name already present keeps its first number.
std::uint32_t intern(RuleIndex& idx, NameAtoms& atoms, const std::string& name) {
    const auto [atom, inserted] = atoms.try_emplace(name, idx.atom_count);
    if (inserted) ++idx.atom_count;
    return atom;
}

// Recurses into :not()/:is() lists. lists is sized to match pseudos, so lists[i] belongs to
// pseudos[i], as holds_numbered expects. For example, "a.x:not(.y)" is NAME_LISTS, but
// "a:not([href])" is GENERAL, because the inner compound has an attribute.
AtomCompound atoms_of(RuleIndex& idx, const selector::Compound& c) {
    AtomCompound a;
    if (c.tag) a.tag = intern(idx, idx.tag_atoms, *c.tag);
    if (c.id) a.id = intern(idx, idx.id_atoms, *c.id);
    for (const std::string& cls : c.classes) a.classes.push_back(intern(idx, idx.class_atoms, cls));
    a.lists.resize(c.pseudos.size());
    bool name_lists = c.attrs.empty();
    for (std::size_t i = 0; i < c.pseudos.size(); ++i) {
        const selector::Pseudo& p = c.pseudos[i];
        name_lists = name_lists && (p.kind == selector::Pseudo::Kind::Not ||
                                    p.kind == selector::Pseudo::Kind::Is);
        for (const selector::Compound& x : p.list) {
            a.lists[i].push_back(atoms_of(idx, x));
            name_lists = name_lists && a.lists[i].back().rest == AtomCompound::NAMES_ONLY;
        }
    }
    a.rest = c.attrs.empty() && c.pseudos.empty() ? AtomCompound::NAMES_ONLY
             : name_lists                         ? AtomCompound::NAME_LISTS
                                                  : AtomCompound::GENERAL;
    return a;
}

// What orders declarations of equal importance: level, specificity, position.
struct Place {
    std::uint8_t level;
    selector::Specificity specificity;
    std::uint64_t position;
    // The defaulted comparison goes in member order: level first, then specificity, then position.
    friend auto operator<=>(const Place&, const Place&) = default;
};

// The bucket of a selector: that of its rightmost compound's id, else of its
// first class, else of its first exact attribute value, else of its tag, else
// the universal one.
enum class BucketKind : std::uint8_t { Id, Class, Tag, Universal, Attr };

// A selector's record waiting for its rank and its bucket (`atom` numbers
// the bucket of its kind).
struct Pending {
    SelRef ref;
    BucketKind kind;
    std::uint32_t atom;
};

// Numbers every rule's declarations: their properties, and each property
// with its value.
void number_declarations(RuleIndex& idx, const std::vector<LeveledRule>& rules) {
    // The property number's four raw bytes come before the value, so the same value under two
    // properties gets two numbers. Because the prefix has a fixed width, a key cannot be read two
    // ways.
    std::string value_key;
    for (const LeveledRule& rule : rules) {
        // One entry per rule, plus the closing one pushed after the loop, so rule r's declarations
        // are decl_atoms[decl_first[r]] up to decl_first[r + 1].
        idx.decl_first.push_back(static_cast<std::uint32_t>(idx.decl_atoms.size()));
        for (const parser::Declaration& d : rule.rule.declarations) {
            const std::uint32_t prop = idx.prop_atoms
                                           .try_emplace(d.property, static_cast<std::uint32_t>(
                                                                        idx.prop_atoms.size()))
                                           .first;
            value_key.assign(reinterpret_cast<const char*>(&prop), sizeof prop);
            value_key.append(d.value);
            const std::uint32_t value =
                idx.value_atoms
                    .try_emplace(value_key, static_cast<std::uint32_t>(idx.value_atoms.size()))
                    .first;
            idx.decl_atoms.push_back({prop, value, d.important});
        }
    }
    idx.decl_first.push_back(static_cast<std::uint32_t>(idx.decl_atoms.size()));
}

// The names every match of `sel` needs among the element's ancestors: those
// of each compound followed by a descendant or child combinator, rarest kinds
// first (ids, classes, tags).
std::vector<std::uint32_t> needed_atoms(const selector::Selector& sel, const AtomSelector& atoms) {
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> classes;
    std::vector<std::uint32_t> tags;
    // Compound i is the one before combinators[i]. Only descendant and child steps lead to
    // ancestors. The rightmost compound, the element itself, is never taken. Example: for "#a .b >
    // p" the result is [a, b].
    for (std::size_t i = sel.combinators.size(); i-- > 0;) {
        const selector::Combinator comb = sel.combinators[i];
        if (comb != selector::Combinator::Descendant && comb != selector::Combinator::Child) {
            continue;
        }
        if (atoms[i].id != NO_ATOM) ids.push_back(atoms[i].id);
        classes.insert(classes.end(), atoms[i].classes.begin(), atoms[i].classes.end());
        if (atoms[i].tag != NO_ATOM) tags.push_back(atoms[i].tag);
    }
    ids.insert(ids.end(), classes.begin(), classes.end());
    ids.insert(ids.end(), tags.begin(), tags.end());
    return ids;
}

// The record of `ref` with the bucket its rightmost compound chooses; an
// exact attribute value gets its bucket numbered here.
Pending choose_bucket(RuleIndex& idx, const selector::Selector& sel, const AtomCompound& last,
                      const SelRef& ref) {
    // The priority is id, then first class, then first exact attribute, then tag, then universal.
    // "div.note[type=x]" goes to the class bucket of note, and "div[type=x]" goes to an attribute
    // bucket. The attribute bucket is numbered only when that case is reached.
    const auto& last_attrs = sel.compounds.back().attrs;
    const auto exact = std::find_if(last_attrs.begin(), last_attrs.end(), [](const auto& a) {
        return a.op == selector::AttrOp::Equals;
    });
    if (last.id != NO_ATOM) return {ref, BucketKind::Id, last.id};
    if (!last.classes.empty()) return {ref, BucketKind::Class, last.classes.front()};
    if (exact != last_attrs.end()) {
        std::string key;
        RuleIndex::attr_key(key, exact->name, exact->value);
        const std::uint32_t bucket =
            idx.attr_buckets
                .try_emplace(key, static_cast<std::uint32_t>(idx.attr_buckets.size()))
                .first;
        if (std::find(idx.attr_names.begin(), idx.attr_names.end(), exact->name) ==
            idx.attr_names.end()) {
            // attr_names keeps each attribute name once, in first-seen order.
            idx.attr_names.push_back(exact->name);
        }
        return {ref, BucketKind::Attr, bucket};
    }
    if (last.tag != NO_ATOM) return {ref, BucketKind::Tag, last.tag};
    return {ref, BucketKind::Universal, 0};
}

// Numbers the names of every selector and makes its record, in rule and
// selector order; each selector gets memo slots for its compounds and one
// more.
std::vector<Pending> number_selectors(RuleIndex& idx, const std::vector<LeveledRule>& rules) {
    std::vector<Pending> pending;
    // Slots advance even for selectors with no compounds, which get no record. Each selector owns
    // compounds + 1 slots, so selectors of 2 and 3 compounds get slots 0 and 3, as Matcher's slot
    // + k use requires.
    std::uint64_t slot = 0;
    for (std::size_t r = 0; r < rules.size(); ++r) {
        const auto& sels = rules[r].rule.selectors;
        // One flag per rule, set when the rule has more than one selector.
        idx.multi_selector.push_back(sels.size() > 1 ? 1 : 0);
        for (std::size_t s = 0; s < sels.size(); ++s) {
            const selector::Selector& sel = sels[s];
            SelRef ref;
            ref.rule = static_cast<std::uint32_t>(r);
            ref.selector = static_cast<std::uint32_t>(s);
            ref.slot = slot;
            slot += sel.compounds.size() + 1;
            if (sel.compounds.empty()) continue;
            AtomSelector atoms;
            for (const selector::Compound& c : sel.compounds) atoms.push_back(atoms_of(idx, c));
            ref.set_need(needed_atoms(sel, atoms));
            ref.set_quick(sel, atoms);
            // This is read before the push below, so it is the index the atoms are about to
            // occupy.
            ref.atoms = static_cast<std::uint32_t>(idx.atom_selectors.size());
            pending.push_back(choose_bucket(idx, sel, atoms.back(), ref));
            idx.atom_selectors.push_back(std::move(atoms));
        }
    }
    return pending;
}

// Whether no two rules share a position number.
bool orders_unique(const std::vector<LeveledRule>& rules) {
    // Sorting puts equal orders side by side, so one adjacent pair is enough to find a repeat. An
    // empty rule list counts as unique.
    std::vector<std::uint64_t> orders;
    orders.reserve(rules.size());
    for (const LeveledRule& r : rules) orders.push_back(r.order);
    std::sort(orders.begin(), orders.end());
    return std::adjacent_find(orders.begin(), orders.end()) == orders.end();
}

// Each property number's place in the order of the property names.
void rank_properties_by_name(RuleIndex& idx) {
    // prop_rank[number] is the name's place in sorted order. If color is 0 and border is 1,
    // sorting gives border then color, so prop_rank[1] = 0 and prop_rank[0] = 1. Names are
    // distinct, so the number never decides the sort.
    std::vector<std::pair<std::string_view, std::uint32_t>> by_name(
        idx.prop_atoms.entries().begin(), idx.prop_atoms.entries().end());
    std::sort(by_name.begin(), by_name.end());
    idx.prop_rank.resize(by_name.size());
    for (std::size_t i = 0; i < by_name.size(); ++i) {
        idx.prop_rank[by_name[i].second] = static_cast<std::uint32_t>(i);
    }
}

// Ranks of the (level, specificity, position) triples of the selectors and
// of the declarations of no rule.
void rank_places(RuleIndex& idx, const std::vector<LeveledRule>& rules,
                 std::vector<Pending>& pending) {
    // One place per record comes first, then one per entry of source_rank for that level's
    // declarations outside any rule (zero specificity, position 0). Duplicates are removed, so
    // equal places share a rank and ranks are dense from 0. For example, positions 7, 3 and 7 at
    // equal level and specificity get ranks 1, 0 and 1.
    std::vector<Place> places;
    places.reserve(pending.size() + idx.source_rank.size());
    for (const Pending& p : pending) {
        const LeveledRule& r = rules[p.ref.rule];
        places.push_back({r.level, r.rule.selectors[p.ref.selector].specificity, r.order});
    }
    for (std::size_t level = 0; level < idx.source_rank.size(); ++level) {
        places.push_back({static_cast<std::uint8_t>(level), {0, 0, 0}, 0});
    }
    std::vector<Place> sorted = places;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // The cascade packs a rank into 31 bits of its declaration keys.
    if (sorted.size() >= (std::size_t{1} << 31)) {
        throw error::InternalError("too many selectors to rank");
    }
    const auto rank_of = [&](const Place& place) {
        return static_cast<std::uint32_t>(
            std::lower_bound(sorted.begin(), sorted.end(), place) - sorted.begin());
    };
    for (std::size_t i = 0; i < pending.size(); ++i) pending[i].ref.rank = rank_of(places[i]);
    for (std::size_t level = 0; level < idx.source_rank.size(); ++level) {
        idx.source_rank[level] = rank_of(places[pending.size() + level]);
    }
}

// Puts each record in its bucket, pointing at its selector and its numbered
// names, and sorts every bucket for the lookup.
void fill_buckets(RuleIndex& idx, const std::vector<LeveledRule>& rules,
                  std::vector<Pending>& pending) {
    // These are sized by atom_count because the shared counter means any name number can index
    // them.
    idx.by_id.resize(idx.atom_count);
    idx.by_class.resize(idx.atom_count);
    idx.by_tag.resize(idx.atom_count);
    idx.by_attr.resize(idx.attr_buckets.size());
    for (Pending& p : pending) {
        // The pointers are taken only here, once atom_selectors has stopped growing. They stay
        // valid while the index's atom_selectors is unchanged and rules outlives the index.
        p.ref.sel = &rules[p.ref.rule].rule.selectors[p.ref.selector];
        p.ref.atom_sel = &idx.atom_selectors[p.ref.atoms];
        switch (p.kind) {
            case BucketKind::Id: idx.by_id[p.atom].refs.push_back(p.ref); break;
            case BucketKind::Class: idx.by_class[p.atom].refs.push_back(p.ref); break;
            case BucketKind::Tag: idx.by_tag[p.atom].refs.push_back(p.ref); break;
            case BucketKind::Attr: idx.by_attr[p.atom].refs.push_back(p.ref); break;
            case BucketKind::Universal: idx.universal.refs.push_back(p.ref); break;
        }
    }
    for (auto* buckets : {&idx.by_id, &idx.by_class, &idx.by_tag, &idx.by_attr}) {
        for (Bucket& b : *buckets) b.finish();
    }
    idx.universal.finish();
}

}  // namespace

// An existing name returns its stored number and false, and `value` goes unused. Otherwise the
// hash slot is pointed at the new entry's index and `value` is stored.
std::pair<std::uint32_t, bool> NameAtoms::try_emplace(std::string_view name,
                                                      std::uint32_t value) {
    const std::uint64_t h = hash(name);
    if (const std::uint32_t* entry = entry_of(name, h)) return {entries_[*entry].second, false};
    slots_.insert(h, static_cast<std::uint32_t>(entries_.size()));
    entries_.emplace_back(std::string(name), value);
    return {value, true};
}

// Only single-compound selectors with at most two classes qualify. Names are laid out as tag, id,
// class, class, as quick_holds reads them. QUICK_NAMES_NOT further needs exactly one :not() of a
// single compound with at most one class: "p.a:not(.b)" gives names {p, -, a, -} and not_names {-,
// -, b}.
void SelRef::set_quick(const selector::Selector& sel, const AtomSelector& atoms) {
    quick = NOT_QUICK;
    if (sel.compounds.size() != 1) return;
    const AtomCompound& a = atoms[0];
    if (a.classes.size() > 2) return;
    names = {a.tag, a.id, NO_ATOM, NO_ATOM};
    for (std::size_t i = 0; i < a.classes.size(); ++i) names[2 + i] = a.classes[i];
    if (a.rest == AtomCompound::NAMES_ONLY) {
        quick = QUICK_NAMES;
        return;
    }
    const auto& pseudos = sel.compounds[0].pseudos;
    if (a.rest != AtomCompound::NAME_LISTS || pseudos.size() != 1 ||
        pseudos[0].kind != selector::Pseudo::Kind::Not || a.lists[0].size() != 1) {
        return;
    }
    const AtomCompound& x = a.lists[0][0];
    if (x.classes.size() > 1) return;
    not_names = {x.tag, x.id, x.classes.empty() ? NO_ATOM : x.classes[0]};
    quick = QUICK_NAMES_NOT;
}

// Records needing no ancestor names move to the front, keeping their order. If fewer than
// GROUP_MIN records have needs, there are no groups and all records count as plain. Otherwise the
// rest are stable-sorted by first needed bit. Each distinct bit opens a group: its bit is set in
// keys, group_of maps it to the group number, and at holds the group's start, with refs.size()
// closing the last group. First bits 5, 5 and 9 starting at index 2 give at = [2, 4, 5].
void Bucket::finish() {
    const auto grouped = std::stable_partition(
        refs.begin(), refs.end(), [](const SelRef& r) { return r.need_count == 0; });
    groups.reset();
    if (static_cast<std::size_t>(refs.end() - grouped) < GROUP_MIN) {
        plain = static_cast<std::uint32_t>(refs.size());
        return;
    }
    plain = static_cast<std::uint32_t>(grouped - refs.begin());
    std::stable_sort(grouped, refs.end(), [](const SelRef& a, const SelRef& b) {
        return a.need_bits[0] < b.need_bits[0];
    });
    auto g = std::make_unique<Groups>();
    for (auto it = grouped; it != refs.end(); ++it) {
        const std::uint16_t bit = it->need_bits[0];
        if (it == grouped || bit != (it - 1)->need_bits[0]) {
            g->keys[bit / 64] |= std::uint64_t{1} << (bit % 64);
            g->group_of[bit] = static_cast<std::uint16_t>(g->at.size());
            g->at.push_back(static_cast<std::uint32_t>(it - refs.begin()));
        }
    }
    g->at.push_back(static_cast<std::uint32_t>(refs.size()));
    groups = std::move(g);
}

RuleIndex build_index(const std::vector<LeveledRule>& rules) {
    RuleIndex idx;
    // Only a pointer is kept, so rules must outlive the index.
    idx.rules_data = rules.data();
    idx.rule_count = rules.size();
    number_declarations(idx, rules);
    std::vector<Pending> pending = number_selectors(idx, rules);
    idx.unique_orders = orders_unique(rules);
    rank_properties_by_name(idx);
    rank_places(idx, rules, pending);
    fill_buckets(idx, rules, pending);
    return idx;
}

}  // namespace vellum::style::cascade
