/*
 * Turns cascade candidates into one element's computed entries. push_decls collects declarations
 * as candidates with their cascade keys, and pick_winners keeps the best candidate per property
 * and settles shorthands against their longhands. finish_style (owning StyleMap) and
 * finish_entries (string views plus a per-parent ParentPart cache) then apply inheritance,
 * "inherit", var() substitution, list-style-type derivation and the font-size conversion to px, in
 * that order. finish_entries needs the ParentPart built from the parent by parent_part first, and
 * its output views point into own, the parent, that part's caches and `store`. hint_decls,
 * cellpadding_decls, token_decls and style_attr_decls turn attributes into declarations for the
 * cascade.
 */
#include "computed.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "shorthand.hpp"
#include "text.hpp"

namespace vellum::style::cascade {
namespace {

using text::trim;

// Looked up by linear std::find in parent_part; finish_style copies these names from the parent
// before the element's own entries.
constexpr std::array<std::string_view, 16> INHERITED = {
    "color",          "font-family",  "font-size",      "font-weight",
    "font-style",     "line-height",  "text-align",     "text-indent",
    "letter-spacing", "word-spacing", "white-space",    "text-transform",
    "hyphens",        "list-style-type", "list-style-position", "visibility",
};

// "--" by itself also counts as a custom property name.
bool is_custom(std::string_view name) { return name.size() >= 2 && name.starts_with("--"); }

// Bounds one value's substitution: output bytes and bytes scanned.
struct VarBudget {
    // Counts bytes scanned over a whole substitution, across all recursive calls, so a deeply
    // branching chain of references cannot rescan text without limit.
    std::size_t work = 0;
    static constexpr std::size_t MAX_WORK = 4 * 1024 * 1024;
};

// `custom(name)` gives the value of a custom property, or nullopt.
template <typename Custom>
bool substitute_into(std::string_view value, const Custom& custom, unsigned depth,
                     std::vector<std::string_view>& expanding, std::string& out,
                     VarBudget& budget) {
    // Each call, even for an empty fallback, is charged its length plus one; once the total passes
    // MAX_WORK the caller gets false and discards the whole result.
    budget.work += value.size() + 1;
    if (budget.work > VarBudget::MAX_WORK) return false;
    auto append = [&](std::string_view s) {
        // On false the partial output stays in `out`; every caller in this file clears or drops
        // it.
        if (out.size() + s.size() > MAX_VAR_OUTPUT) return false;
        out.append(s);
        return true;
    };
    // At depth 17 the value is copied as is, var() text included, so a longer chain of references
    // leaves the innermost var() unresolved.
    if (depth >= 17 || value.find("var(") == std::string_view::npos) return append(value);
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t at = value.find("var(", pos);
        if (at == std::string_view::npos) return append(value.substr(pos));
        if (!append(value.substr(pos, at - pos))) return false;
        // `level` counts parentheses so nested functions are skipped: in "var(--a, calc(1px +
        // 2px))" the close is the last ")".
        std::size_t i = at + 4;
        std::size_t level = 1;
        std::size_t close = std::string_view::npos;
        for (; i < value.size(); ++i) {
            if (value[i] == '(') {
                ++level;
            } else if (value[i] == ')' && --level == 0) {
                close = i;
                break;
            }
        }
        // The bytes walked while looking for the matching ")" are charged too.
        budget.work += i - at;
        // An unclosed var( and everything after it are copied verbatim, which ends the value.
        if (close == std::string_view::npos) return append(value.substr(at));
        const std::string_view inner = value.substr(at + 4, close - (at + 4));
        // Only the first comma splits, so in "var(--a, 1px, 2px)" the name is "--a" and the
        // fallback is "1px, 2px", which may itself hold var().
        const std::size_t comma = inner.find(',');
        const std::string_view name = trim(inner.substr(0, comma));
        const std::string_view fallback =
            comma == std::string_view::npos ? std::string_view() : trim(inner.substr(comma + 1));
        // A name already on the `expanding` stack refers back to itself. For example, with --a:
        // var(--b) and --b: var(--a), resolving var(--a) pushes --a and then --b, meets --a again,
        // and takes the (empty) fallback.
        const bool cycle =
            std::find(expanding.begin(), expanding.end(), name) != expanding.end();
        const std::optional<std::string_view> hit = custom(name);
        const std::string_view found = hit ? trim(*hit) : std::string_view();
        // A custom property that is defined but blank after trimming is treated like a missing
        // one, so its fallback is used.
        if (!cycle && hit && !found.empty()) {
            expanding.push_back(name);
            const bool ok = substitute_into(found, custom, depth + 1, expanding, out, budget);
            expanding.pop_back();
            if (!ok) return false;
        } else if (!substitute_into(fallback, custom, depth + 1, expanding, out, budget)) {
            return false;
        }
        // Scanning resumes after the closing parenthesis; text between references is copied by the
        // next pass.
        pos = close + 1;
    }
    return true;
}

// The number before the first "%" or ASCII letter, and the trimmed rest.
std::pair<std::optional<float>, std::string_view> split_number(std::string_view v) {
    // Scanning stops at the first "%" or letter, so "1.5em" splits into 1.5 and "em", and "50%"
    // into 50 and "%".
    std::size_t end = 0;
    while (end < v.size()) {
        const char c = v[end];
        if (c == '%' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) break;
        ++end;
    }
    return {text::read_float(v.substr(0, end)), trim(v.substr(end))};
}

// Falls back to 16 when the parent has no font-size (the top of the tree) or its value is not a
// number, with an optional "px" suffix. finish_* writes font-size as "<n>px", so a computed parent
// normally parses.
float parent_font_size(const ComputedStyle& parent) {
    const std::string* v = parent.find("font-size");
    if (!v) return 16.0f;
    std::string_view t = trim(*v);
    if (t.ends_with("px")) t = trim(t.substr(0, t.size() - 2));
    const auto n = text::read_float(t);
    return n ? *n : 16.0f;
}

// Font sizes and var() results remembered per parent style.
constexpr std::size_t MAX_FONT_SIZES = 8;
// Caps for the ParentPart caches; once a cache is full, further results go to the element's own
// `store`.
constexpr std::size_t MAX_VAR_RESULTS = 16;

}  // namespace

std::span<const std::string_view> inherited_properties() { return INHERITED; }

// Each declaration carries its index within the rule's block, so that among declarations of one
// rule with otherwise equal keys the later one wins.
void push_decls(std::vector<Cand>& cands, const std::vector<parser::Declaration>& decls,
                std::uint8_t level, selector::Specificity specificity, std::uint64_t position) {
    for (std::size_t i = 0; i < decls.size(); ++i) {
        const parser::Declaration& d = decls[i];
        cands.push_back(Cand{d.property, d.value, d.important, level, specificity, position, i});
    }
}

namespace {

// The tuple compares lexicographically: any important candidate outranks every normal one. Among
// equal importance the higher level wins, then higher specificity, then the later position and
// index.
auto cascade_key(const Cand& c) {
    return std::make_tuple(c.important, c.level, c.specificity[0], c.specificity[1],
                           c.specificity[2], c.position, c.index);
}

// The winning candidate of each property, ordered by property name.
void winners(const std::vector<Cand>& cands, std::vector<const Cand*>& best) {
    // `same` checks the last byte before the full comparison, a cheap reject for names of equal
    // length.
    const auto key = [](const Cand& c) { return cascade_key(c); };
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && (a.empty() || (a.back() == b.back() && a == b));
    };
    // The best candidate per property, walking in appended order (equal keys:
    // the later one wins). Elements have a handful of properties, so a short
    // list beats a map.
    best.clear();
    // A later candidate replaces the current best unless its key is strictly smaller, so ties go
    // to the later one.
    for (const Cand& c : cands) {
        const Cand** slot = nullptr;
        for (const Cand*& b : best) {
            if (same(b->property, c.property)) {
                slot = &b;
                break;
            }
        }
        if (!slot) {
            best.push_back(&c);
        } else if (!(key(c) < key(**slot))) {
            *slot = &c;
        }
        // Past 48 distinct properties the short list is abandoned, and the map pass below starts
        // over from all candidates.
        if (best.size() > 48) break;
    }
    if (best.size() > 48) {
        // Many properties: index them instead.
        std::map<std::string_view, const Cand*> many;
        // The same tie rule as above; the map iterates in name order, so no sort is needed.
        for (const Cand& c : cands) {
            auto [it, inserted] = many.try_emplace(c.property, &c);
            if (!inserted && !(key(c) < key(*it->second))) it->second = &c;
        }
        best.clear();
        for (const auto& [name, c] : many) best.push_back(c);
        return;
    }
    // Orders winners by name, the order the output map and settle_shorthands see.
    std::sort(best.begin(), best.end(),
              [](const Cand* a, const Cand* b) { return a->property < b->property; });
}

}  // namespace

// The comparator tells settle_shorthands whether the winner at i outranks the one at j by cascade
// key. Indexes in `dropped` are skipped, and each `added` name takes the value of the winner at
// `from`, replacing any winner of that name.
StyleMap pick_winners(const std::vector<Cand>& cands) {
    std::vector<const Cand*> best;
    winners(cands, best);
    std::vector<ShorthandPart> parts;
    parts.reserve(best.size());
    for (const Cand* c : best) parts.push_back(shorthand_part(c->property));
    const ShorthandEdits edits = settle_shorthands(parts, [&](std::size_t i, std::size_t j) {
        return cascade_key(*best[j]) < cascade_key(*best[i]);
    });
    StyleMap out;
    for (std::size_t i = 0; i < best.size(); ++i) {
        if (std::find(edits.dropped.begin(), edits.dropped.end(), i) != edits.dropped.end()) {
            continue;
        }
        // `best` is already in name order, so hinting at the end appends.
        out.emplace_hint(out.end(), best[i]->property, best[i]->value);
    }
    for (const auto& [name, from] : edits.added) {
        out.insert_or_assign(std::string(name), best[from]->value);
    }
    return out;
}

// A trimmed "50%" is kept as written when the number before "%" parses; a plain number such as "
// 120 " becomes "120px". Otherwise the result is nullopt.
std::optional<std::string> attr_length(std::string_view value) {
    const std::string_view t = trim(value);
    if (t.ends_with('%')) {
        if (!text::read_float(trim(t.substr(0, t.size() - 1)))) return std::nullopt;
        return std::string(t);
    }
    const auto n = text::read_float(t);
    if (!n) return std::nullopt;
    return text::write_float(*n) + "px";
}

// Works on a copy of `expanding` with a fresh budget; nullopt when the budget or the output cap is
// exceeded.
std::optional<std::string> substitute_vars(std::string_view value, const StyleMap& custom,
                                           unsigned depth,
                                           const std::vector<std::string_view>& expanding) {
    std::vector<std::string_view> names = expanding;
    std::string out;
    VarBudget budget;
    const auto lookup = [&](std::string_view name) -> std::optional<std::string_view> {
        const auto it = custom.find(name);
        if (it == custom.end()) return std::nullopt;
        return std::string_view(it->second);
    };
    if (!substitute_into(value, lookup, depth, names, out, budget)) return std::nullopt;
    return out;
}

// Custom properties are copied first so every value, custom ones included, resolves against the
// values before substitution; rewriting in place would make results depend on map order. A failed
// substitution leaves an empty value.
void resolve_var_refs(StyleMap& style) {
    StyleMap custom;
    for (const auto& [name, value] : style) {
        if (is_custom(name)) custom.emplace_hint(custom.end(), name, value);
    }
    for (auto& [name, value] : style) {
        if (value.find("var(") == std::string::npos) continue;
        // The custom properties resolve from their snapshot values.
        const std::string& source = is_custom(name) ? custom.find(name)->second : value;
        value = substitute_vars(source, custom, 0, {}).value_or(std::string());
    }
}

// Keywords are matched exactly and are absolute, so "medium" gives 16. "larger" and "smaller"
// scale the parent by 1.2 (parent 20 gives 24 or about 16.67). Bare numbers count as px, em and %
// follow the parent, rem is a fixed 16, and 12pt gives 12 × 96 / 72 = 16.
std::optional<float> font_size_value(std::string_view v, float parent) {
    struct Named {
        std::string_view name;
        float px;
    };
    static constexpr Named NAMED[] = {
        {"xx-small", 9.6f}, {"x-small", 12.0f}, {"small", 14.24f},  {"medium", 16.0f},
        {"large", 19.2f},   {"x-large", 24.0f}, {"xx-large", 32.0f},
    };
    for (const Named& n : NAMED) {
        if (v == n.name) return n.px;
    }
    float size = parent;
    if (v == "larger") {
        size = parent * 1.2f;
    } else if (v == "smaller") {
        size = parent / 1.2f;
    } else {
        const auto [number, unit] = split_number(v);
        if (!number) return std::nullopt;
        const float x = *number;
        if (unit.empty() || unit == "px") {
            size = x;
        } else if (unit == "%") {
            size = parent * (x / 100.0f);
        } else if (unit == "em") {
            size = parent * x;
        } else if (unit == "rem") {
            size = x * 16.0f;
        } else if (unit == "pt") {
            size = x * 96.0f / 72.0f;
        } else if (unit == "pc") {
            size = x * 16.0f;
        } else if (unit == "in") {
            size = x * 96.0f;
        } else if (unit == "cm") {
            size = x * 96.0f / 2.54f;
        } else if (unit == "mm") {
            size = x * 96.0f / 25.4f;
        } else {
            return std::nullopt;
        }
    }
    // Overflow, and a negative size reached through var(), are invalid at
    // computed-value time: the size is inherited.
    if (!std::isfinite(size) || size < 0) return std::nullopt;
    return size;
}

// An invalid value gives the parent's size, which amounts to inheriting it.
float font_size_px(std::string_view v, float parent) {
    return font_size_value(v, parent).value_or(parent);
}

// Extracts the list-style-type from a list-style value. Global keywords other than "initial" give
// nullopt, which leaves list-style-type alone. Position words and images are skipped, the first
// other token is the type, and "none" counts only if no type appears: "square inside" gives
// "square", "none square" gives "square", and "inside" gives "disc".
std::optional<std::string_view> list_style_type_of(std::string_view value) {
    const std::string_view v = trim(value);
    if (v == "inherit" || v == "unset" || v == "revert" || v == "revert-layer") {
        return std::nullopt;
    }
    if (v == "initial") return "disc";
    std::optional<std::string_view> type;
    bool none = false;
    // Words, a function's words (an image may hold blanks) taken as one.
    int depth = 0;
    std::size_t function_start = 0;
    text::for_each_word(v, [&](std::string_view word) {
        // Relies on each word being a view into `v`, so its offset can be taken by pointer
        // difference.
        const auto at = static_cast<std::size_t>(word.data() - v.data());
        // A function split across words, such as "linear-gradient(red," "blue)", is taken from its
        // first word's start to the word that closes it.
        if (depth == 0) function_start = at;
        for (const char c : word) {
            if (c == '(') ++depth;
            if (c == ')' && depth > 0) --depth;
        }
        if (depth > 0) return;
        const std::string_view token = v.substr(function_start, at + word.size() - function_start);
        if (token == "inside" || token == "outside") return;
        // An image (url(), a gradient); symbols() is a type.
        if (token.find('(') != std::string_view::npos && !token.starts_with("symbols(")) return;
        if (token == "none") {
            none = true;
        } else if (!type) {
            type = token;
        }
    });
    if (type) return type;
    return none ? "none" : "disc";
}

namespace {

// The entry named `name` of entries sorted by name, or where it would go.
template <class Entries>
auto entry_at(Entries& entries, std::string_view name) {
    // Needs entries sorted by name; callers compare the found name, since the iterator may point
    // where the name would go.
    return std::lower_bound(entries.begin(), entries.end(), name,
                            [](const EntryView& e, std::string_view n) { return e.first < n; });
}

}  // namespace

// Builds the element's style from the parent's inherited and custom entries, overridden by `own`.
// An "inherit" takes the parent's value, or is dropped when the parent has none.
StyleMap finish_style(StyleMap own, const ComputedStyle& parent) {
    // Inheritance: the inherited names and custom properties of the parent,
    // then the element's own entries.
    StyleMap style;
    for (std::string_view name : INHERITED) {
        if (const std::string* v = parent.find(name)) style.emplace(name, *v);
    }
    for (const auto& [name, value] : parent) {
        if (is_custom(name)) style.emplace(name, value);
    }
    // Only the values are moved; `own` keeps its keys, which the list-style check below still
    // reads.
    for (auto& [name, value] : own) style.insert_or_assign(name, std::move(value));

    // "inherit".
    for (auto it = style.begin(); it != style.end();) {
        if (trim(it->second) == "inherit") {
            if (const std::string* v = parent.find(it->first)) {
                it->second = *v;
            } else {
                it = style.erase(it);
                continue;
            }
        }
        ++it;
    }

    // Runs before the list-style and font-size steps so that values like font-size: var(--x) are
    // plain text by then.
    resolve_var_refs(style);
    // A list-style of the element's own sets its list-style-type, which then
    // inherits, unless its own list-style-type beat it (the cascade drops
    // the one that lost).
    if (const auto shorthand = style.find("list-style");
        shorthand != style.end() && !own.contains("list-style-type")) {
        // A value that is only a global keyword gives nullopt and leaves list-style-type as it is.
        if (const auto type = list_style_type_of(shorthand->second)) {
            style.insert_or_assign("list-style-type", std::string(*type));
        }
    }

    // Converts against the parent's size: parent "20px" with own "1.5em" gives "30px".
    const auto fs = style.find("font-size");
    if (fs != style.end()) {
        const float px = font_size_px(trim(fs->second), parent_font_size(parent));
        fs->second = text::write_float(px) + "px";
    }
    return style;
}

// The parent's custom and inherited entries come out in the parent's name order, which the merge
// in finish_entries needs. They are views into `parent`, which must outlive the part. The var and
// font-size caches fill as the parent's children are finished.
ParentPart parent_part(const ComputedStyle& parent) {
    ParentPart part;
    part.style = &parent;
    for (const auto& [name, value] : parent) {
        const bool inherited =
            std::find(INHERITED.begin(), INHERITED.end(), name) != INHERITED.end();
        if (is_custom(name) || inherited) {
            part.inherited.emplace_back(name, value);
        }
    }
    part.font_px = parent_font_size(parent);
    return part;
}

// Works like finish_style over views. `own` must be sorted by name without repeats. `store` is
// cleared on entry, so views from the previous call into it become invalid.
void finish_entries(std::span<const EntryView> own, ParentPart& parent,
                    std::vector<EntryView>& out, std::vector<std::string>& store,
                    AuthorWatch* watch) {
    // Inheritance: the parent's inherited entries merged with the element's
    // own, which win.
    out.clear();
    store.clear();
    out.reserve(own.size() + parent.inherited.size());
    {
        // Merges two lists sorted by name; on equal names the parent's entry is skipped and the
        // element's own one kept.
        auto a = parent.inherited.begin();
        auto b = own.begin();
        while (a != parent.inherited.end() || b != own.end()) {
            if (b == own.end() || (a != parent.inherited.end() && a->first < b->first)) {
                out.push_back(*a++);
            } else {
                if (a != parent.inherited.end() && a->first == b->first) ++a;
                out.push_back(*b++);
            }
        }
    }

    // "inherit".
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        EntryView e = out[i];
        // "inherit" is 7 bytes, so shorter values are skipped without trimming. When the parent
        // has no such entry, the entry is dropped.
        if (e.second.size() >= 7 && trim(e.second) == "inherit") {
            const std::string* v = parent.style->find(e.first);
            if (!v) continue;
            e.second = *v;
        }
        out[kept++] = e;
    }
    out.resize(kept);

    // var(): every value resolves against the custom properties as they
    // stand now, so the new values are applied after all are computed.
    bool any_var = false;
    for (const EntryView& e : out) {
        if (e.second.find("var(") != std::string_view::npos) {
            any_var = true;
            break;
        }
    }
    // Room for one var() result and one font size, so the views stay put.
    store.reserve(2);
    if (any_var) {
        store.reserve(out.size() + 1);
        // Binary search over `out`, which is in name order; it reads the values from before
        // substitution, since changes are applied only after the loop.
        const auto custom = [&](std::string_view name) -> std::optional<std::string_view> {
            if (!is_custom(name)) return std::nullopt;
            const auto it = std::lower_bound(
                out.begin(), out.end(), name,
                [](const EntryView& e, std::string_view n) { return e.first < n; });
            if (it == out.end() || it->first != name) return std::nullopt;
            return it->second;
        };
        // Without custom properties of its own the element sees exactly the
        // parent's, so results can be shared among the parent's children.
        const bool shared = std::none_of(own.begin(), own.end(),
                                         [](const EntryView& e) { return is_custom(e.first); });
        // Entry, and its new value: in `store`, or (when `shared_at` is set)
        // the result at that index of the parent's list, read once the list
        // stops growing.
        struct Change {
            // Index into `out` of the entry to rewrite.
            std::size_t entry;
            std::string_view value;
            std::size_t shared_at;
        };
        constexpr std::size_t NOT_SHARED = static_cast<std::size_t>(-1);
        std::vector<Change> changed;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::string_view text = out[i].second;
            if (text.find("var(") == std::string_view::npos) continue;
            std::size_t known = NOT_SHARED;
            if (shared) {
                for (std::size_t k = 0; k < parent.var_results.size(); ++k) {
                    if (parent.var_results[k].first == text) {
                        known = k;
                        break;
                    }
                }
            }
            if (known != NOT_SHARED) {
                changed.push_back({i, {}, known});
                continue;
            }
            std::vector<std::string_view> names;
            std::string value;
            VarBudget budget;
            // A failed substitution leaves an empty value.
            if (!substitute_into(text, custom, 0, names, value, budget)) value.clear();
            // An index is recorded rather than a view, because var_results may reallocate while
            // later entries are added.
            if (shared && parent.var_results.size() < MAX_VAR_RESULTS) {
                parent.var_results.emplace_back(std::string(text), std::move(value));
                changed.push_back({i, {}, parent.var_results.size() - 1});
            } else {
                store.push_back(std::move(value));
                changed.push_back({i, store.back(), NOT_SHARED});
            }
        }
        // Results are applied only now, so every lookup above saw the values from before
        // substitution. The watch hears only of non-custom properties.
        for (const Change& c : changed) {
            out[c.entry].second =
                c.shared_at == NOT_SHARED ? c.value : parent.var_results[c.shared_at].second;
            if (watch != nullptr && !is_custom(out[c.entry].first)) {
                watch->substituted(out[c.entry].first, out[c.entry].second);
            }
        }
    }

    // list-style, as in finish_style (the parent's entries hold no list-style).
    if (const auto shorthand = entry_at(out, "list-style");
        shorthand != out.end() && shorthand->first == "list-style") {
        // An own list-style-type outranked the shorthand in the cascade, so it stays.
        const auto own_type = entry_at(own, "list-style-type");
        const std::optional<std::string_view> type =
            own_type != own.end() && own_type->first == "list-style-type"
                ? std::nullopt
                : list_style_type_of(shorthand->second);
        if (type) {
            const auto at = entry_at(out, "list-style-type");
            if (at != out.end() && at->first == "list-style-type") {
                at->second = *type;
            } else {
                // Inserting at the lower bound keeps `out` in name order.
                out.insert(at, EntryView("list-style-type", *type));
            }
        }
    }

    // Siblings with the same font-size text, for example "1.2em", share one conversion through the
    // parent's cache; the untrimmed text is the key.
    const auto fs = entry_at(out, "font-size");
    if (fs != out.end() && fs->first == "font-size") {
        for (const auto& [text, px] : parent.font_sizes) {
            if (text == fs->second) {
                fs->second = px;
                // Font size is the last step, so returning here skips nothing.
                return;
            }
        }
        std::string px =
            text::write_float(font_size_px(trim(fs->second), parent.font_px)) + "px";
        // While the cache has room, the result lives there and is shared with siblings; otherwise
        // it goes into the slot reserved in `store`.
        if (parent.font_sizes.size() < MAX_FONT_SIZES) {
            parent.font_sizes.emplace_back(std::string(fs->second), std::move(px));
            fs->second = parent.font_sizes.back().second;
        } else {
            store.push_back(std::move(px));
            fs->second = store.back();
        }
    }
}

// Presentational attributes become normal declarations: bgcolor on any element, width and height
// through attr_length, and color only on a font element, whose name is matched ASCII
// case-insensitively. Values that are empty after trimming are skipped.
std::vector<parser::Declaration> hint_decls(const node::Element& el) {
    std::vector<parser::Declaration> hints;
    if (const std::string* v = el.attr("bgcolor")) {
        const std::string_view t = trim(*v);
        if (!t.empty()) hints.push_back({"background-color", std::string(t), false});
    }
    for (const std::string_view dim : {std::string_view("width"), std::string_view("height")}) {
        if (const std::string* v = el.attr(dim)) {
            if (auto len = attr_length(*v)) hints.push_back({std::string(dim), *len, false});
        }
    }
    const auto* tag = std::get_if<std::string>(&el.name);
    if (tag && text::ascii_ieq(*tag, "font")) {
        if (const std::string* v = el.attr("color")) {
            const std::string_view t = trim(*v);
            if (!t.empty()) hints.push_back({"color", std::string(t), false});
        }
    }
    return hints;
}

std::vector<parser::Declaration> cellpadding_decls(const node::Element& el,
                                                   const node::Element* table) {
    const auto* tag = std::get_if<std::string>(&el.name);
    // Applies only to td or th cells that have a table.
    if (!tag || !table || !(text::ascii_ieq(*tag, "td") || text::ascii_ieq(*tag, "th"))) {
        return {};
    }
    for (const node::Attr& a : table->attrs) {
        // The first cellpadding attribute decides: a number such as "4" gives padding "4px", and
        // anything else gives nothing, without looking at later attributes.
        if (!text::ascii_ieq(a.name, "cellpadding")) continue;
        if (const auto n = text::read_float(trim(a.value))) {
            return {{"padding", text::write_float(*n) + "px", false}};
        }
        return {};
    }
    return {};
}

// Splits t:style at whitespace, where ws_at reports the width of the whitespace at i, and resolves
// each token through the token map at depth 0 into `decls`, in the order written.
std::vector<parser::Declaration> token_decls(const node::Element& el,
                                             const token::TokenMap& tokens) {
    std::vector<parser::Declaration> decls;
    const std::string* v = el.attr("t:style");
    if (!v) return decls;
    std::size_t i = 0;
    const std::string_view s = *v;
    while (i < s.size()) {
        std::size_t len = 0;
        while (i < s.size() && text::ws_at(s, i, len)) i += len;
        const std::size_t start = i;
        while (i < s.size() && !text::ws_at(s, i, len)) i += len;
        if (i > start) token::resolve_into(s.substr(start, i - start), tokens, 0, decls);
    }
    return decls;
}

std::vector<parser::Declaration> style_attr_decls(const node::Element& el) {
    // Without a style attribute, the element contributes no inline declarations.
    if (const std::string* v = el.attr("style")) return parser::parse_declarations(*v);
    return {};
}

}  // namespace vellum::style::cascade
