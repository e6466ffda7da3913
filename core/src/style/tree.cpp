// The styled tree: element table, indexed and memoised matching, shared
// computed styles.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "../hash_table.hpp"
#include "computed.hpp"
#include "matching.hpp"
#include "rule_index.hpp"
#include "shorthand.hpp"
#include "text.hpp"

namespace vellum::style::cascade {
namespace {

using fast::ElemRec;
using fast::NONE;

// The class numbers of a table's records, in blocks that never move:
// records point into them while the table grows.
class ClassPool {
public:
    std::span<const std::uint32_t> add(const std::vector<std::uint32_t>& atoms) {
        if (atoms.empty()) return {};
        if (blocks_.empty() ||
            blocks_.back().capacity() - blocks_.back().size() < atoms.size()) {
            blocks_.emplace_back();
            blocks_.back().reserve(std::max(BLOCK, atoms.size()));
        }
        std::vector<std::uint32_t>& block = blocks_.back();
        const std::size_t at = block.size();
        block.insert(block.end(), atoms.begin(), atoms.end());
        return std::span<const std::uint32_t>(block).subspan(at, atoms.size());
    }

private:
    static constexpr std::size_t BLOCK = 4096;
    // Filled up to their capacity at most, so their storage stays put.
    std::vector<std::vector<std::uint32_t>> blocks_;
};

// The record of one element, numbered against `index`; `scratch` is reused
// space.
ElemRec numbered_rec(const node::Element& el, std::uint32_t parent, std::uint32_t prev,
                     Position position, const RuleIndex& index, ClassPool& pool,
                     std::vector<std::uint32_t>& scratch) {
    ElemRec r;
    r.el = &el;
    r.parent = parent;
    r.prev = prev;
    r.attrs = &el.attrs;
    r.position = position;
    r.empty = el.children.empty();
    r.tag = std::get_if<std::string>(&el.name);
    if (r.tag) r.tag_atom = RuleIndex::lookup(index.tag_atoms, *r.tag);
    // The first attribute of each name counts.
    bool seen_id = false;
    bool seen_class = false;
    for (const node::Attr& a : el.attrs) {
        if (!seen_id && a.name == "id") {
            seen_id = true;
            r.id = &a.value;
            r.id_atom = RuleIndex::lookup(index.id_atoms, a.value);
        } else if (!seen_class && a.name == "class") {
            seen_class = true;
            scratch.clear();
            text::for_each_word(a.value, [&](std::string_view w) {
                scratch.push_back(RuleIndex::lookup(index.class_atoms, w));
            });
            r.class_atoms = pool.add(scratch);
        }
    }
    return r;
}

// Asks for the attribute and child lists of the element at `i` of `nodes`,
// if any, ahead of their use: a large document's lists lie all over the
// heap, and its walks wait on them.
inline void prefetch_next(const std::vector<node::Node>& nodes, std::size_t i) {
    if (i >= nodes.size() || !nodes[i].is_element()) return;
    const node::Element& el = nodes[i].as_element();
    __builtin_prefetch(el.attrs.data());
    __builtin_prefetch(el.children.data());
}

// The number of elements in `nodes` and below.
std::size_t count_elements(const std::vector<node::Node>& nodes) {
    std::size_t count = 0;
    std::vector<const std::vector<node::Node>*> lists{&nodes};
    while (!lists.empty()) {
        const std::vector<node::Node>* list = lists.back();
        lists.pop_back();
        for (const node::Node& n : *list) {
            if (!n.is_element()) continue;
            ++count;
            const auto& kids = n.as_element().children;
            if (!kids.empty()) lists.push_back(&kids);
        }
    }
    return count;
}

struct MatchedRule {
    std::uint32_t rule;
    std::uint32_t rank;  // the greatest SelRef::rank of its matching selectors
};

std::size_t hash_entries(std::span<const EntryView> entries) {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& [k, v] : entries) h = text::mix_text(text::mix_text(h, k), v);
    return h;
}

bool same_entries(const ComputedStyle& style, std::span<const EntryView> entries) {
    if (style.size() != entries.size()) return false;
    auto it = style.begin();
    for (const EntryView& e : entries) {
        if (it->first != e.first || it->second != e.second) return false;
        ++it;
    }
    return true;
}

// Style numbers by a key of bytes, the keys side by side in one text.
class StylesByKey {
public:
    // The style stored under `key` (of hash `hash`), or NONE.
    std::uint32_t find(std::uint64_t hash, std::string_view key) const {
        const Entry* found = table_.find(hash, [&](const Entry& e) {
            return std::string_view(keys_).substr(e.key_at, e.key_size) == key;
        });
        return found ? found->style : NONE;
    }
    void insert(std::uint64_t hash, std::string_view key, std::uint32_t style) {
        table_.insert(hash, Entry{keys_.size(), key.size(), style});
        keys_.append(key);
    }

private:
    struct Entry {
        std::size_t key_at = 0;
        std::size_t key_size = 0;
        std::uint32_t style = NONE;
    };
    hash_table::HashTable<Entry> table_;
    std::string keys_;
};

void append_raw(std::string& key, const void* p, std::size_t n) {
    key.append(static_cast<const char*>(p), n);
}

void append_text(std::string& key, std::string_view s) {
    const std::uint64_t n = s.size();
    append_raw(key, &n, sizeof n);
    key.append(s);
}

class Styler {
public:
    // `recs` may grow, up to `count` records, while styling goes on.
    Styler(const Cascade& cascade, const RuleIndex& index, const std::vector<ElemRec>& recs,
           std::size_t count, AuthorWatch* watch)
        : cascade_(cascade), index_(index), recs_(recs), watch_(watch), matcher_(recs),
          table_of_(count, NONE), depth_(count, 0),
          rule_seen_(index.rule_count, 0), slot_of_(index.prop_atoms.size(), NONE) {}

    // The style of element `e` under the style numbered `parent`, as a
    // number (see style()).
    std::uint32_t style_of(std::uint32_t e, std::uint32_t parent) {
        const std::vector<MatchedRule>& matched = match_rules(e);
        const ExtraDecls extra = extra_decls(e);
        // Elements with the same parent style, rules and extra declarations
        // get the same style object.
        const std::string& key = style_key(parent, matched, extra);
        const std::uint64_t key_hash = text::mix_text(0x51ED270B27F6A1C5ull, key);
        if (const std::uint32_t cached = cache_.find(key_hash, key); cached != NONE) return cached;

        // The cascade: the best declaration per property.
        if (index_.unique_orders && extra.empty()) {
            offer_rules(matched);
        } else {
            offer_in_cascade_order(matched, extra);
        }
        const bool all_ranked = order_winners();
        const std::uint32_t style = style_of_winners(parent, all_ranked);
        wins_.clear();
        cache_.insert(key_hash, key, style);
        return style;
    }

    // The number of the one shared style object with these entries.
    std::uint32_t intern(std::span<const EntryView> entries) {
        const std::uint64_t h = hash_entries(entries);
        const std::uint32_t* found = interned_slots_.find(
            h, [&](std::uint32_t i) { return same_entries(*interned_[i], entries); });
        if (found) return *found;
        std::vector<ComputedStyle::Entry> owned;
        owned.reserve(entries.size());
        for (const auto& [k, v] : entries) owned.emplace_back(k, v);
        interned_slots_.insert(h, static_cast<std::uint32_t>(interned_.size()));
        interned_.push_back(std::make_shared<const ComputedStyle>(std::move(owned)));
        return static_cast<std::uint32_t>(interned_.size() - 1);
    }

    const StylePtr& style(std::uint32_t number) const { return interned_[number]; }

private:
    // The declarations of one element that come from no rule, each list in
    // cascade order.
    struct ExtraDecls {
        std::vector<parser::Declaration> hints;         // presentational attributes
        std::vector<parser::Declaration> padding;       // the nearest table's cellpadding
        std::vector<parser::Declaration> tokens;        // t:style
        std::vector<parser::Declaration> inline_style;  // the style attribute

        bool empty() const {
            return hints.empty() && padding.empty() && tokens.empty() && inline_style.empty();
        }
    };

    ExtraDecls extra_decls(std::uint32_t e) {
        const node::Element& el = *recs_[e].el;
        // One pass over the attributes tells which sources can give any.
        bool hint_attr = false;
        bool token_attr = false;
        bool style_attr = false;
        for (const node::Attr& a : el.attrs) {
            const std::string_view n = a.name;
            hint_attr = hint_attr || n == "bgcolor" || n == "width" || n == "height" ||
                        n == "color";
            token_attr = token_attr || n == "t:style";
            style_attr = style_attr || n == "style";
        }
        ExtraDecls extra;
        if (hint_attr) extra.hints = hint_decls(el);
        // Every element, in table order: nearest_table() follows the parents.
        extra.padding = cellpadding_decls(el, nearest_table(e));
        if (token_attr) extra.tokens = token_decls(el, cascade_.tokens);
        if (style_attr) {
            extra.inline_style = style_attr_decls(el);
            if (watch_ != nullptr) watch_->style_attribute(*el.attr("style"), extra.inline_style);
        }
        return extra;
    }

    // The style cache's key: the parent, the number of rules, each rule
    // (with its rank when it has several selectors), then the extra
    // declarations when there are any.
    const std::string& style_key(std::uint32_t parent, const std::vector<MatchedRule>& matched,
                                 const ExtraDecls& extra) {
        std::string& key = key_;
        key.resize(8 + 8 * matched.size());
        char* at = key.data();
        const auto put = [&](std::uint32_t v) {
            std::memcpy(at, &v, sizeof v);
            at += sizeof v;
        };
        put(parent);
        put(static_cast<std::uint32_t>(matched.size()));
        for (const MatchedRule& m : matched) {
            put(m.rule);
            // A rule with one selector matches with that selector's rank.
            if (index_.multi_selector[m.rule]) put(m.rank);
        }
        key.resize(static_cast<std::size_t>(at - key.data()));
        if (!extra.empty()) {
            for (const auto* list : {&extra.hints, &extra.padding, &extra.tokens,
                                     &extra.inline_style}) {
                const std::uint64_t n = list->size();
                append_raw(key, &n, sizeof n);
                for (const parser::Declaration& d : *list) {
                    append_text(key, d.property);
                    append_text(key, d.value);
                    key.push_back(d.important ? '!' : '.');
                }
            }
        }
        return key;
    }

    // The winners when only rules, each of its own rank, declare anything:
    // offered greatest rank and index first, the first declaration of a
    // property wins unless an important one comes later.
    void offer_rules(const std::vector<MatchedRule>& matched) {
        for (const MatchedRule& m : matched) {
            const parser::Declaration* decls = cascade_.rules[m.rule].rule.declarations.data();
            const std::uint32_t first = index_.decl_first[m.rule];
            for (std::uint32_t i = index_.decl_first[m.rule + 1]; i-- > first;) {
                const RuleIndex::DeclAtom& a = index_.decl_atoms[i];
                std::uint32_t& slot = slot_of_[a.prop];
                // Only an important declaration can beat one offered before
                // it.
                if (slot == NONE) {
                    slot = static_cast<std::uint32_t>(wins_.size());
                    wins_.push_back(Win{a.prop, a.value, decls + (i - first),
                                        key_of(a.important, m.rank, i - first)});
                } else if (a.important && !is_important(wins_[slot].key)) {
                    wins_[slot] = Win{a.prop, a.value, decls + (i - first),
                                      key_of(true, m.rank, i - first)};
                }
            }
        }
    }

    // The winners of every declaration, offered in cascade order (equal
    // keys: the later one wins).
    void offer_in_cascade_order(const std::vector<MatchedRule>& matched, const ExtraDecls& extra) {
        const auto offer_all = [&](const std::vector<parser::Declaration>& decls,
                                   std::uint8_t level) {
            for (std::size_t i = 0; i < decls.size(); ++i) {
                const std::uint32_t prop = prop_atom(decls[i].property);
                offer(prop, key_of(decls[i].important, index_.source_rank[level], i), &decls[i],
                      NONE);
            }
        };
        offer_all(extra.hints, LEVEL_AUTHOR);
        offer_all(extra.padding, LEVEL_AUTHOR);
        for (auto m = matched.rbegin(); m != matched.rend(); ++m) {
            const parser::Declaration* decls = cascade_.rules[m->rule].rule.declarations.data();
            const std::uint32_t first = index_.decl_first[m->rule];
            const std::uint32_t count = index_.decl_first[m->rule + 1] - first;
            for (std::uint32_t i = 0; i < count; ++i) {
                const RuleIndex::DeclAtom& a = index_.decl_atoms[first + i];
                offer(a.prop, key_of(a.important, m->rank, i), decls + i, a.value);
            }
        }
        offer_all(extra.tokens, LEVEL_TOKEN);
        offer_all(extra.inline_style, LEVEL_INLINE);
    }

    // Settles shorthands among the winners and puts them in name order
    // through the index's ranks when every property is one the rules
    // declare; returns whether they all were.
    bool order_winners() {
        const std::size_t ranked = index_.prop_rank.size();
        bool all_ranked = true;
        for (const Win& w : wins_) {
            slot_of_[w.prop] = NONE;
            all_ranked = all_ranked && w.prop < ranked;
        }
        added_.clear();
        settle_shorthands_in_wins();
        if (all_ranked) {
            std::sort(wins_.begin(), wins_.end(), [&](const Win& x, const Win& y) {
                return index_.prop_rank[x.prop] < index_.prop_rank[y.prop];
            });
        }
        return all_ranked;
    }

    // The style the winners make under the style numbered `parent`. It
    // depends only on the parent style and the winners' properties and
    // values: elements whose rules differ often agree on those, and find it
    // in the second cache. Winners from outside the rules have no value
    // number and skip that cache.
    std::uint32_t style_of_winners(std::uint32_t parent, bool all_ranked) {
        bool numbered = all_ranked && added_.empty();
        win_key_.assign(1, parent);
        for (const Win& w : wins_) {
            numbered = numbered && w.value != NONE;
            win_key_.push_back(w.value);
        }
        const std::string_view win_bytes(reinterpret_cast<const char*>(win_key_.data()),
                                         win_key_.size() * sizeof(std::uint32_t));
        const std::uint64_t win_hash =
            numbered ? text::mix_text(0x7A3C1F0B9D2E4C65ull, win_bytes) : 0;
        if (numbered) {
            if (const std::uint32_t found = by_wins_.find(win_hash, win_bytes); found != NONE) {
                return found;
            }
        }
        own_.clear();
        for (const Win& w : wins_) own_.emplace_back(w.decl->property, w.decl->value);
        own_.insert(own_.end(), added_.begin(), added_.end());
        if (!all_ranked || !added_.empty()) {
            std::sort(own_.begin(), own_.end(),
                      [](const EntryView& x, const EntryView& y) { return x.first < y.first; });
        }
        if (parts_.size() <= parent) parts_.resize(interned_.size());
        std::unique_ptr<ParentPart>& part = parts_[parent];
        if (!part) part = std::make_unique<ParentPart>(parent_part(*interned_[parent]));
        finish_entries(own_, *part, finished_, store_, watch_);
        const std::uint32_t style = intern(finished_);
        if (numbered) by_wins_.insert(win_hash, win_bytes, style);
        return style;
    }

    // A shorthand among the winners beside a longhand of it: the cascade
    // decides each longhand (see settle_shorthands). Dropped winners leave
    // `wins_`; restated longhands go to `added_`.
    void settle_shorthands_in_wins() {
        std::uint32_t seen = 0;
        bool twice = false;
        for (const Win& w : wins_) {
            if (part_of_.size() <= w.prop) part_of_.resize(w.prop + 1, UNKNOWN_PART);
            ShorthandPart& part = part_of_[w.prop];
            if (part.family == UNKNOWN_PART.family) part = shorthand_part(w.decl->property);
            if (part.family == 0) continue;
            twice = twice || (seen & (1u << part.family)) != 0;
            seen |= 1u << part.family;
        }
        if (!twice) return;
        win_parts_.clear();
        for (const Win& w : wins_) win_parts_.push_back(part_of_[w.prop]);
        const ShorthandEdits edits = settle_shorthands(
            win_parts_, [&](std::size_t i, std::size_t j) { return wins_[i].key > wins_[j].key; });
        for (const auto& [name, from] : edits.added) {
            added_.emplace_back(name, wins_[from].decl->value);
        }
        if (edits.dropped.empty()) return;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < wins_.size(); ++i) {
            if (std::find(edits.dropped.begin(), edits.dropped.end(), i) == edits.dropped.end()) {
                wins_[kept++] = wins_[i];
            }
        }
        wins_.resize(kept);
    }

    // A property's number: the index's, or one given here to a name no rule
    // declares.
    std::uint32_t prop_atom(std::string_view name) {
        if (const std::uint32_t known = index_.prop_atoms.find(name); known != UNKNOWN_ATOM) {
            return known;
        }
        const auto next =
            static_cast<std::uint32_t>(index_.prop_atoms.size() + extra_props_.size());
        const std::uint32_t prop = extra_props_.try_emplace(name, next).first;
        if (slot_of_.size() <= prop) slot_of_.resize(prop + 1, NONE);
        return prop;
    }

    // The cascade's sort key of one declaration: important, then the rank of
    // its (level, specificity, position), then its index in its block. The
    // rank is below 2^31 (build_index checks) and blocks hold fewer than
    // 2^32 declarations (their numbering in the index is 32-bit).
    static std::uint64_t key_of(bool important, std::uint32_t rank, std::size_t index) {
        return (important ? std::uint64_t{1} << 63 : 0) | (std::uint64_t{rank} << 32) |
               static_cast<std::uint32_t>(index);
    }
    static bool is_important(std::uint64_t key) { return (key >> 63) != 0; }
    struct Win {
        std::uint32_t prop;
        std::uint32_t value;  // RuleIndex::DeclAtom::value, or NONE outside the rules
        const parser::Declaration* decl;
        std::uint64_t key;
    };

    // Called for every declaration of every matched rule: kept inline. The
    // greatest key wins; among equal keys the later one.
    [[gnu::always_inline]] void offer(std::uint32_t prop, std::uint64_t key,
                                      const parser::Declaration* d, std::uint32_t value) {
        std::uint32_t& slot = slot_of_[prop];
        if (slot == NONE) {
            slot = static_cast<std::uint32_t>(wins_.size());
            wins_.push_back(Win{prop, value, d, key});
        } else if (key >= wins_[slot].key) {
            Win& w = wins_[slot];
            w.value = value;
            w.decl = d;
            w.key = key;
        }
    }

    // The nearest `table` ancestor of each element, filled in table order
    // (parents come first).
    const node::Element* nearest_table(std::uint32_t e) {
        if (table_of_.size() <= e) table_of_.resize(e + 1, NONE);
        const std::uint32_t p = recs_[e].parent;
        if (p != NONE) {
            table_of_[e] = (recs_[p].tag && *recs_[p].tag == "table") ? p : table_of_[p];
        }
        return table_of_[e] == NONE ? nullptr : recs_[table_of_[e]].el;
    }

    // The names of the ancestors of `e` (and, kept for its children, of `e`
    // itself), filled in table order.
    const Bloom& ancestor_names(std::uint32_t e) {
        // In table order the set last filled at depth d - 1 is the parent's,
        // so one set per depth suffices.
        if (depth_.size() <= e) depth_.resize(e + 1, 0);
        const std::uint32_t p = recs_[e].parent;
        const std::uint32_t d = p == NONE ? 0 : depth_[p] + 1;
        depth_[e] = d;
        if (by_depth_.size() <= d) by_depth_.resize(d + 1);
        const ElemRec& rec = recs_[e];
        Bloom& mine = by_depth_[d];
        mine = d == 0 ? Bloom{} : by_depth_[d - 1];
        bloom_add(mine, rec.tag_atom);
        bloom_add(mine, rec.id_atom);
        for (const std::uint32_t cls : rec.class_atoms) bloom_add(mine, cls);
        return d == 0 ? empty_ : by_depth_[d - 1];
    }

    void test_all(const Bucket& bucket, std::uint32_t e, const Bloom& above,
                  std::vector<MatchedRule>& out) {
        bucket.for_candidates(above, [&](const SelRef* first, const SelRef* last) {
            for (const SelRef* ref = first; ref != last; ++ref) {
                if (!ref->may_match(above)) continue;
                if (ref->quick != SelRef::NOT_QUICK) {
                    if (fast::quick_holds(*ref, recs_[e])) out.push_back({ref->rule, ref->rank});
                    continue;
                }
                const selector::Selector& sel = *ref->sel;
                const AtomSelector& atoms = *ref->atom_sel;
                // One compound: the compound test is the whole match.
                const bool match =
                    sel.compounds.size() == 1
                        ? fast::holds_numbered(sel.compounds[0], atoms[0], recs_[e])
                        : matcher_.matches(sel, ref->slot, e, &atoms);
                if (match) out.push_back({ref->rule, ref->rank});
            }
        });
    }

    void test_bucket(const std::vector<Bucket>& buckets, std::uint32_t atom, std::uint32_t e,
                     const Bloom& above, std::vector<MatchedRule>& out) {
        if (atom < buckets.size()) test_all(buckets[atom], e, above, out);
    }

    // Matching rules, greatest rank first, each with the greatest rank among
    // its matching selectors.
    const std::vector<MatchedRule>& match_rules(std::uint32_t e) {
        const ElemRec& rec = recs_[e];
        const Bloom& above = ancestor_names(e);
        std::vector<MatchedRule>& found = found_;
        found.clear();
        test_bucket(index_.by_id, rec.id_atom, e, above, found);
        for (std::size_t i = 0; i < rec.class_atoms.size(); ++i) {
            const std::uint32_t cls = rec.class_atoms[i];
            const auto first = rec.class_atoms.begin();
            if (std::find(first, first + static_cast<std::ptrdiff_t>(i), cls) !=
                first + static_cast<std::ptrdiff_t>(i)) {
                continue;  // a repeated class word
            }
            test_bucket(index_.by_class, cls, e, above, found);
        }
        test_bucket(index_.by_tag, rec.tag_atom, e, above, found);
        if (!index_.attr_names.empty() && rec.attrs) {
            for (const node::Attr& a : *rec.attrs) {
                if (std::find(index_.attr_names.begin(), index_.attr_names.end(), a.name) ==
                    index_.attr_names.end()) {
                    continue;
                }
                RuleIndex::attr_key(attr_key_, a.name, a.value);
                const std::uint32_t bucket = index_.attr_buckets.find(attr_key_);
                if (bucket != UNKNOWN_ATOM) test_all(index_.by_attr[bucket], e, above, found);
            }
        }
        test_all(index_.universal, e, above, found);

        // Greatest rank first (rule number breaking ties, so the order is the
        // same for the same matches); a rule matching through several
        // selectors is kept at its first, greatest, rank.
        const auto order = [](const MatchedRule& m) {
            return (std::uint64_t{m.rank} << 32) | m.rule;
        };
        std::sort(found.begin(), found.end(),
                  [&](const MatchedRule& a, const MatchedRule& b) { return order(a) > order(b); });
        std::vector<MatchedRule>& out = matched_;
        out.clear();
        const std::uint32_t stamp = e + 1;
        for (const MatchedRule& m : found) {
            std::uint32_t& seen = rule_seen_[m.rule];
            if (seen == stamp) continue;
            seen = stamp;
            out.push_back(m);
        }
        return out;
    }

    const Cascade& cascade_;
    const RuleIndex& index_;
    const std::vector<ElemRec>& recs_;
    AuthorWatch* watch_;
    fast::Matcher matcher_;
    // The style cache, by parent style, rules and extra declarations.
    StylesByKey cache_;
    // The second cache, by parent style and winning values (see style_of).
    StylesByKey by_wins_;
    std::vector<std::uint32_t> win_key_;
    // Every distinct style made, found by the hash of its entries.
    hash_table::HashTable<std::uint32_t> interned_slots_;
    std::vector<StylePtr> interned_;
    std::vector<std::uint32_t> table_of_;
    std::vector<std::uint32_t> depth_;  // by element
    std::vector<Bloom> by_depth_;
    std::vector<MatchedRule> found_;
    std::vector<MatchedRule> matched_;
    std::vector<std::uint32_t> rule_seen_;  // by rule: 1 + the element it last matched
    std::string key_;
    std::string attr_key_;
    const Bloom empty_{};
    // Scratch space of style_of.
    std::vector<std::unique_ptr<ParentPart>> parts_;  // by style number, once a parent
    NameAtoms extra_props_;
    std::vector<std::uint32_t> slot_of_;  // by property number: index into wins_, or NONE
    std::vector<Win> wins_;
    static constexpr ShorthandPart UNKNOWN_PART{0xFF, 0};
    std::vector<ShorthandPart> part_of_;  // by property number
    std::vector<ShorthandPart> win_parts_;  // by winner
    std::vector<EntryView> added_;
    std::vector<EntryView> own_;
    std::vector<EntryView> finished_;
    std::vector<std::string> store_;
};

}  // namespace

std::vector<StyledNode> style_tree(const node::Document& document, const Cascade& cascade,
                                   AuthorWatch* watch) {
    std::shared_ptr<const RuleIndex> own_index;
    const RuleIndex* index = cascade.index.get();
    if (!index || index->rules_data != cascade.rules.data() ||
        index->rule_count != cascade.rules.size()) {
        own_index = std::make_shared<const RuleIndex>(build_index(cascade.rules));
        index = own_index.get();
    }

    // Rules for html, body and :root apply to this synthetic pair; the body's
    // style is the parent style of the top-level nodes.
    const node::Element html{std::string("html"), {}, {}};
    const node::Element body{std::string("body"), {}, {}};

    // One pre-order walk builds the element table and styles each element:
    // an element's style needs only its ancestors, its preceding siblings
    // and the counts of its sibling list, all known when it is reached. The
    // table is sized once, so the styler's view of it stays valid as it
    // grows.
    const std::size_t count = count_elements(document) + 2;
    std::vector<ElemRec> recs;
    recs.reserve(count);
    ClassPool pool;
    std::vector<std::uint32_t> scratch;
    Styler styler(cascade, *index, recs, count, watch);
    recs.push_back(numbered_rec(html, NONE, NONE, Position{}, *index, pool, scratch));
    recs.back().empty = false;
    const std::uint32_t html_style = styler.style_of(0, styler.intern({}));
    recs.push_back(numbered_rec(body, 0, NONE, Position{}, *index, pool, scratch));
    recs.back().empty = document.empty();
    const std::uint32_t body_style = styler.style_of(1, html_style);
    if (watch != nullptr) watch->root_styles(*styler.style(html_style), *styler.style(body_style));

    std::vector<std::uint32_t> styles;  // by record
    styles.reserve(count);
    styles.push_back(html_style);
    styles.push_back(body_style);
    {
        struct Frame {
            const std::vector<node::Node>* nodes;
            std::size_t i;
            std::uint32_t parent;
            std::uint32_t prev;  // the record of the last element sibling so far
            std::size_t element_i;
        };
        // The sibling positions of the list open at each stack depth, reused
        // from list to list.
        std::vector<std::vector<Position>> positions(1);
        std::vector<std::string_view> keys;
        std::vector<Frame> stack;
        sibling_positions(document, positions[0], keys);
        stack.push_back(Frame{&document, 0, 1, NONE, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.i == f.nodes->size()) {
                stack.pop_back();
                continue;
            }
            const node::Node& n = (*f.nodes)[f.i++];
            prefetch_next(*f.nodes, f.i);
            if (!n.is_element()) continue;
            const node::Element& el = n.as_element();
            const auto idx = static_cast<std::uint32_t>(recs.size());
            const std::size_t depth = stack.size() - 1;
            recs.push_back(numbered_rec(el, f.parent, f.prev, positions[depth][f.element_i++],
                                        *index, pool, scratch));
            f.prev = idx;
            styles.push_back(styler.style_of(idx, styles[f.parent]));
            if (!el.children.empty()) {
                if (positions.size() <= depth + 1) positions.resize(depth + 2);
                sibling_positions(el.children, positions[depth + 1], keys);
                stack.push_back(Frame{&el.children, 0, idx, NONE, 0});
            }
        }
    }

    // The styled nodes, in the same pre-order as the table.
    std::vector<StyledNode> out;
    out.reserve(document.size());
    struct Frame {
        const std::vector<node::Node>* nodes;
        std::size_t i;
        std::vector<StyledNode>* out;  // sized for the list's nodes
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{&document, 0, &out});
    std::uint32_t next = 2;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.i == f.nodes->size()) {
            stack.pop_back();
            continue;
        }
        const node::Node& n = (*f.nodes)[f.i++];
        prefetch_next(*f.nodes, f.i);
        StyledNode& made = f.out->emplace_back();
        if (n.is_text()) {
            made.v.emplace<std::string>(n.as_text());
            continue;
        }
        const node::Element& el = n.as_element();
        StyledElement& se = made.as_element();
        se.name = el.name;
        se.attrs = el.attrs;
        se.style = styler.style(styles[next++]);
        if (!el.children.empty()) {
            se.children.reserve(el.children.size());
            stack.push_back(Frame{&el.children, 0, &se.children});
        }
    }
    return out;
}

}  // namespace vellum::style::cascade
