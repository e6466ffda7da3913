#include "rule_index.hpp"

#include <algorithm>

#include "../error.hpp"

namespace vellum::style::cascade {
namespace {

std::uint32_t intern(RuleIndex& idx, NameAtoms& atoms, const std::string& name) {
    const auto [atom, inserted] = atoms.try_emplace(name, idx.atom_count);
    if (inserted) ++idx.atom_count;
    return atom;
}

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
    friend auto operator<=>(const Place&, const Place&) = default;
};

}  // namespace

std::pair<std::uint32_t, bool> NameAtoms::try_emplace(std::string_view name,
                                                      std::uint32_t value) {
    const std::uint64_t h = hash(name);
    if (const std::uint32_t* entry = entry_of(name, h)) return {entries_[*entry].second, false};
    slots_.insert(h, static_cast<std::uint32_t>(entries_.size()));
    entries_.emplace_back(std::string(name), value);
    return {value, true};
}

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
    idx.rules_data = rules.data();
    idx.rule_count = rules.size();
    struct Pending {
        SelRef ref;
        int kind;  // 0 id, 1 class, 2 tag, 3 universal, 4 attribute value
        std::uint32_t atom;
    };
    std::vector<Pending> pending;
    std::uint64_t slot = 0;
    std::string value_key;
    for (std::size_t r = 0; r < rules.size(); ++r) {
        idx.decl_first.push_back(static_cast<std::uint32_t>(idx.decl_atoms.size()));
        for (const parser::Declaration& d : rules[r].rule.declarations) {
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
        const auto& sels = rules[r].rule.selectors;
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
            std::vector<std::uint32_t> ids;
            std::vector<std::uint32_t> classes;
            std::vector<std::uint32_t> tags;
            for (std::size_t i = sel.combinators.size(); i-- > 0;) {
                const selector::Combinator comb = sel.combinators[i];
                if (comb != selector::Combinator::Descendant &&
                    comb != selector::Combinator::Child) {
                    continue;
                }
                if (atoms[i].id != NO_ATOM) ids.push_back(atoms[i].id);
                classes.insert(classes.end(), atoms[i].classes.begin(), atoms[i].classes.end());
                if (atoms[i].tag != NO_ATOM) tags.push_back(atoms[i].tag);
            }
            ids.insert(ids.end(), classes.begin(), classes.end());
            ids.insert(ids.end(), tags.begin(), tags.end());
            ref.set_need(ids);
            ref.set_quick(sel, atoms);
            ref.atoms = static_cast<std::uint32_t>(idx.atom_selectors.size());
            const AtomCompound& last = atoms.back();
            const auto& last_attrs = sel.compounds.back().attrs;
            const auto exact = std::find_if(last_attrs.begin(), last_attrs.end(), [](const auto& a) {
                return a.op == selector::AttrOp::Equals;
            });
            if (last.id != NO_ATOM) {
                pending.push_back({ref, 0, last.id});
            } else if (!last.classes.empty()) {
                pending.push_back({ref, 1, last.classes.front()});
            } else if (exact != last_attrs.end()) {
                std::string key;
                RuleIndex::attr_key(key, exact->name, exact->value);
                const std::uint32_t bucket =
                    idx.attr_buckets
                        .try_emplace(key, static_cast<std::uint32_t>(idx.attr_buckets.size()))
                        .first;
                if (std::find(idx.attr_names.begin(), idx.attr_names.end(), exact->name) ==
                    idx.attr_names.end()) {
                    idx.attr_names.push_back(exact->name);
                }
                pending.push_back({ref, 4, bucket});
            } else if (last.tag != NO_ATOM) {
                pending.push_back({ref, 2, last.tag});
            } else {
                pending.push_back({ref, 3, 0});
            }
            idx.atom_selectors.push_back(std::move(atoms));
        }
    }
    idx.decl_first.push_back(static_cast<std::uint32_t>(idx.decl_atoms.size()));
    std::vector<std::uint64_t> orders;
    orders.reserve(rules.size());
    for (const LeveledRule& r : rules) orders.push_back(r.order);
    std::sort(orders.begin(), orders.end());
    idx.unique_orders = std::adjacent_find(orders.begin(), orders.end()) == orders.end();
    std::vector<std::pair<std::string_view, std::uint32_t>> by_name(
        idx.prop_atoms.entries().begin(), idx.prop_atoms.entries().end());
    std::sort(by_name.begin(), by_name.end());
    idx.prop_rank.resize(by_name.size());
    for (std::size_t i = 0; i < by_name.size(); ++i) {
        idx.prop_rank[by_name[i].second] = static_cast<std::uint32_t>(i);
    }
    idx.by_id.resize(idx.atom_count);
    idx.by_class.resize(idx.atom_count);
    idx.by_tag.resize(idx.atom_count);
    idx.by_attr.resize(idx.attr_buckets.size());

    // Ranks of the (level, specificity, position) triples, the declarations
    // of no rule included.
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

    for (Pending& p : pending) {
        p.ref.sel = &rules[p.ref.rule].rule.selectors[p.ref.selector];
        p.ref.atom_sel = &idx.atom_selectors[p.ref.atoms];
        switch (p.kind) {
            case 0: idx.by_id[p.atom].refs.push_back(p.ref); break;
            case 1: idx.by_class[p.atom].refs.push_back(p.ref); break;
            case 2: idx.by_tag[p.atom].refs.push_back(p.ref); break;
            case 4: idx.by_attr[p.atom].refs.push_back(p.ref); break;
            default: idx.universal.refs.push_back(p.ref); break;
        }
    }
    for (auto* buckets : {&idx.by_id, &idx.by_class, &idx.by_tag, &idx.by_attr}) {
        for (Bucket& b : *buckets) b.finish();
    }
    idx.universal.finish();
    return idx;
}

}  // namespace vellum::style::cascade
