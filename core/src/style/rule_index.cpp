#include "rule_index.hpp"

#include <algorithm>

namespace vellum::style::cascade {
namespace {

std::uint32_t intern(RuleIndex& idx, NameAtoms& atoms, const std::string& name) {
    const auto [it, inserted] = atoms.try_emplace(name, idx.atom_count);
    if (inserted) ++idx.atom_count;
    return it->second;
}

AtomCompound atoms_of(RuleIndex& idx, const selector::Compound& c) {
    AtomCompound a;
    if (c.tag) a.tag = intern(idx, idx.tag_atoms, *c.tag);
    if (c.id) a.id = intern(idx, idx.id_atoms, *c.id);
    for (const std::string& cls : c.classes) a.classes.push_back(intern(idx, idx.class_atoms, cls));
    a.lists.resize(c.pseudos.size());
    for (std::size_t i = 0; i < c.pseudos.size(); ++i) {
        for (const selector::Compound& x : c.pseudos[i].list) a.lists[i].push_back(atoms_of(idx, x));
    }
    return a;
}

}  // namespace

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
    for (std::size_t r = 0; r < rules.size(); ++r) {
        idx.decl_first.push_back(static_cast<std::uint32_t>(idx.decl_atoms.size()));
        for (const parser::Declaration& d : rules[r].rule.declarations) {
            const auto [it, inserted] = idx.prop_atoms.try_emplace(
                d.property, static_cast<std::uint32_t>(idx.prop_atoms.size()));
            idx.decl_atoms.push_back({it->second, d.important});
        }
        const auto& sels = rules[r].rule.selectors;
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
                const auto [it, inserted] = idx.attr_buckets.try_emplace(
                    std::move(key), static_cast<std::uint32_t>(idx.attr_buckets.size()));
                if (std::find(idx.attr_names.begin(), idx.attr_names.end(), exact->name) ==
                    idx.attr_names.end()) {
                    idx.attr_names.push_back(exact->name);
                }
                pending.push_back({ref, 4, it->second});
            } else if (last.tag != NO_ATOM) {
                pending.push_back({ref, 2, last.tag});
            } else {
                pending.push_back({ref, 3, 0});
            }
            idx.atom_selectors.push_back(std::move(atoms));
        }
    }
    idx.decl_first.push_back(static_cast<std::uint32_t>(idx.decl_atoms.size()));
    std::vector<std::pair<std::string_view, std::uint32_t>> by_name(idx.prop_atoms.begin(),
                                                                     idx.prop_atoms.end());
    std::sort(by_name.begin(), by_name.end());
    idx.prop_rank.resize(by_name.size());
    for (std::size_t i = 0; i < by_name.size(); ++i) {
        idx.prop_rank[by_name[i].second] = static_cast<std::uint32_t>(i);
    }
    idx.by_id.resize(idx.atom_count);
    idx.by_class.resize(idx.atom_count);
    idx.by_tag.resize(idx.atom_count);
    idx.by_attr.resize(idx.attr_buckets.size());
    for (Pending& p : pending) {
        p.ref.sel = &rules[p.ref.rule].rule.selectors[p.ref.selector];
        p.ref.atom_sel = &idx.atom_selectors[p.ref.atoms];
        switch (p.kind) {
            case 0: idx.by_id[p.atom].push_back(p.ref); break;
            case 1: idx.by_class[p.atom].push_back(p.ref); break;
            case 2: idx.by_tag[p.atom].push_back(p.ref); break;
            case 4: idx.by_attr[p.atom].push_back(p.ref); break;
            default: idx.universal.push_back(p.ref); break;
        }
    }
    return idx;
}

}  // namespace vellum::style::cascade
