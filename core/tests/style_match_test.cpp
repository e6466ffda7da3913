// Selector matching: every pseudo-class and combinator through style_tree,
// and the indexed, memoised matcher against the plain reference matcher.
#include <gtest/gtest.h>

#include <random>

#include "style/matching.hpp"
#include "style/rule_index.hpp"
#include "style_test_util.hpp"

namespace vellum::style::cascade {
namespace {

using namespace vellum::style_test;

// Walks the styled tree depth-first, parent before children, so ids come out in document order.
// Text nodes are skipped. Each element whose computed style holds the marker property z-hit adds
// its id, separated by single spaces, or "?" when it has no id.
void collect_hits(const std::vector<StyledNode>& nodes, std::string& out) {
    for (const auto& n : nodes) {
        if (!n.is_element()) continue;
        const auto& el = n.as_element();
        if (el.style->find("z-hit")) {
            const std::string* id = el.attr("id");
            if (!out.empty()) out += " ";
            out += id ? *id : "?";
        }
        collect_hits(el.children, out);
    }
}

// Ids of the elements `selector` matches, in document order.
std::string hits(const node::Document& doc, const std::string& selector) {
    // A fresh cascade is built on each call, holding one rule that gives the marker property to
    // whatever the selector matches. That way the set of styled hits is exactly the set of matched
    // elements.
    const auto c = build_cascade(selector + " { z-hit: 1 }", "", {});
    std::string out;
    collect_hits(style_tree(doc, c), out);
    return out;
}

// One check: a selector and the space-separated ids it must hit. An empty string means the
// selector hits nothing.
struct Case {
    const char* selector;
    const char* expected;
};

// Every case is checked even after a failure, and the selector is printed with the mismatch so the
// failing case can be found.
void run(const node::Document& doc, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(hits(doc, c.selector), c.expected) << c.selector;
}

// The whitespace text nodes around the items take no sibling position: li 1 is still :first-child.
// They also leave each li :empty, since the text sits in ul.
TEST(StyleMatch, StructuralPseudoClasses) {
    const node::Document list{E("ul", {{"id", "ul"}},
                                {X(" "), E("li", {{"id", "1"}}), X(" "), E("li", {{"id", "2"}}),
                                 X(" "), E("li", {{"id", "3"}}), E("li", {{"id", "4"}}),
                                 E("li", {{"id", "5"}}), X(" ")})};
    // 2n+1 hits positions 1, 3 and 5, and -n+2 hits 1 and 2. Position 0 does not exist, so 0n+0
    // and an empty argument hit nothing. The extreme int32 coefficients also hit nothing. ul
    // counts as :only-child because it is the one top-level element.
    run(list, {
                  {"li:nth-child(2n+1)", "1 3 5"},
                  {"li:nth-child(-n+2)", "1 2"},
                  {"li:nth-child(0n+0)", ""},
                  {":nth-child()", ""},
                  {"li:nth-child(even)", "2 4"},
                  {"li:nth-child(3)", "3"},
                  {"li:nth-child(-2147483648n+2147483647)", ""},
                  {"li:first-child", "1"},
                  {"li:last-child", "5"},
                  {"li:only-child", ""},
                  {"ul:only-child", "ul"},
                  {"ul:empty, li:empty", "1 2 3 4 5"},
              });
    // The T-element forms its own type, apart from h2 and p, which is why it is :only-of-type and
    // the first of its type.
    const node::Document mixed{E("div", {{"id", "div"}},
                                 {E("h2", {{"id", "h1"}}), E("p", {{"id", "p1"}}),
                                  E("p", {{"id", "p2"}}), E("h2", {{"id", "h2"}}),
                                  E("p", {{"id", "p3"}}), T(node::TKind::Page, {{"id", "t"}})})};
    run(mixed, {
                   {"p:first-of-type", "p1"},
                   {"p:last-of-type", "p3"},
                   {"h2:nth-of-type(2)", "h2"},
                   {":last-child", "div t"},
                   {"div > :last-of-type", "h2 p3 t"},
                   {":only-of-type", "div t"},
                   {"div :nth-of-type(1)", "h1 p1 t"},
               });
}

// ws holds only a space, and that text keeps it from being :empty. The upper-case DISABLED,
// Checked and HREF still drive the state pseudo-classes. :enabled applies to input and not to div.
// area counts as :link even with an empty href.
TEST(StyleMatch, EmptyRootAndStates) {
    const node::Document doc{
        E("div", {{"id", "ws"}}, {X(" ")}),
        E("div", {{"id", "none"}}),
        E("input", {{"id", "in"}}),
        E("input", {{"id", "off"}, {"DISABLED", ""}, {"Checked", ""}}),
        E("div", {{"id", "dd"}, {"disabled", ""}}),
        E("a", {{"id", "link"}, {"HREF", "x"}}),
        E("a", {{"id", "nolink"}}),
        E("area", {{"id", "area"}, {"href", ""}}),
    };
    // :root alone hits nothing, yet ":root div" and "html > body > #ws" do. The top-level elements
    // are therefore matched under html and body ancestors that are themselves absent from the
    // styled output. For the same reason body:first-child reports nothing.
    run(doc, {
                 {":empty", "none in off dd link nolink area"},
                 {"input:enabled", "in"},
                 {"div:enabled", ""},
                 {":disabled", "off dd"},
                 {":checked", "off"},
                 {":link", "link area"},
                 {"a:hover", ""},
                 {"p::before, div::after", ""},
                 {":root", ""},
                 {":root div#none", "none"},
                 {"html > body > #ws", "ws"},
                 {"body:first-child", ""},
             });
}

// The text node between h1 and after1 does not break "h1 + p", so adjacency counts elements only.
TEST(StyleMatch, Combinators) {
    const node::Document doc{E(
        "div", {{"id", "d"}},
        {E("section", {{"id", "s"}}, {E("p", {{"id", "deep"}})}), E("p", {{"id", "child"}}),
         E("h1", {{"id", "h"}}), X("text"), E("p", {{"id", "after1"}}),
         E("span", {{"id", "sp"}}), E("p", {{"id", "after2"}}), E("span", {{"id", "sp2"}})})};
    // "section + p ~ p": child follows section directly, and after1 and after2 follow child. In
    // "h1 ~ p + span", each span sits right after a p that itself follows h1.
    run(doc, {
                 {"div p", "deep child after1 after2"},
                 {"div > p", "child after1 after2"},
                 {"div > section p", "deep"},
                 {"h1 + p", "after1"},
                 {"h1 ~ p", "after1 after2"},
                 {"h1 ~ p + span", "sp sp2"},
                 {"section ~ h1 ~ span", "sp sp2"},
                 {"div p + span", "sp sp2"},
                 {"section + p ~ p", "after1 after2"},
                 {"div > section > p", "deep"},
                 {"section > p > *", ""},
                 {"div div", ""},
             });
}

// a3's class value holds a doubled space, and ~= must still split it into words.
TEST(StyleMatch, AttributesClassesIdsAndTElements) {
    const node::Document doc{
        E("a", {{"id", "a1"}, {"href", "http://x"}, {"lang", "en"}, {"class", "b a c"}}),
        E("a", {{"id", "a2"}, {"lang", "en-GB"}, {"data-x", "1"}}),
        E("a", {{"id", "a3"}, {"lang", "english"}, {"class", "a  a"}}),
        T(node::TKind::Footnote, {{"id", "fn"}, {"class", "note"}}),
    };
    // An empty ^= prefix hits any present href, but an empty ~= word hits nothing. "[DATA-X]" hits
    // nothing although data-x is present. |=en takes "en" and "en-GB" but not "english". Type
    // names never hit the T-element. An unknown pseudo sinks the :not() around it, while :is()
    // keeps its other arguments.
    run(doc, {
                 {"a[href^='']", "a1"},
                 {"[lang|=en]", "a1 a2"},
                 {"[class~=a]", "a1 a3"},
                 {"[class~='']", ""},
                 {"[DATA-X]", ""},
                 {"[data-x]", "a2"},
                 {"[href$=x][href*='//']", "a1"},
                 {"[lang=english]", "a3"},
                 {".a.c", "a1"},
                 {".a", "a1 a3"},
                 {"#a2", "a2"},
                 {"*", "a1 a2 a3 fn"},
                 {".note", "fn"},
                 {"#fn", "fn"},
                 {"Footnote, footnote", ""},
                 {"a:not(.a)", "a2"},
                 {"a:not(.b, [data-x])", "a3"},
                 {":is(#a2, .c)", "a1 a2"},
                 {":is(:foo, #a3)", "a3"},
                 {"a:not(:foo)", ""},
                 {"a:nth-last-child(1)", ""},
             });
}

// The indexed, memoised matcher agrees with the plain reference matcher.
struct Built {
    // One record per element, in pre-order. Its index is the element number used by the matchers
    // and by chains.
    std::vector<fast::ElemRec> recs;
    // For each element, the contexts from its topmost ancestor down to itself. This list is the
    // input of the reference matcher.
    std::vector<std::vector<Ctx>> chains;
};

// Recurses in pre-order and pushes recs and chains together before descending, so index i means
// the same element in both. Top-level elements get the parent fast::NONE.
void build(const std::vector<node::Node>& siblings, std::uint32_t parent,
           const std::vector<Ctx>& parent_chain, Built& out) {
    // Holds one position per element sibling. k counts only elements, so text nodes do not shift
    // the index into it.
    const std::vector<Position> positions = sibling_positions(siblings);
    std::vector<Ctx> preceding;
    // Index of the previous element sibling; fast::NONE for the first one.
    std::uint32_t prev = fast::NONE;
    std::size_t k = 0;
    for (const node::Node& n : siblings) {
        if (!n.is_element()) continue;
        const node::Element& el = n.as_element();
        const auto idx = static_cast<std::uint32_t>(out.recs.size());
        out.recs.push_back(fast::make_rec(el, parent, prev, positions[k]));
        std::vector<Ctx> chain = parent_chain;
        // The element's own context receives the contexts of all earlier element siblings, which
        // serve the + and ~ combinators.
        chain.push_back(ctx_of(el, positions[k], preceding));
        out.chains.push_back(chain);
        build(el.children, idx, chain, out);
        // The context stored for later siblings is built with an empty preceding list, so each
        // sibling does not carry a copy of everything before it.
        preceding.push_back(ctx_of(el, positions[k], {}));
        prev = idx;
        ++k;
    }
}

// The class, id and data-k values are drawn from the same small sets the selector pool uses, so
// matches are frequent. "v-w" exercises |=. Children are only made while depth < 5, with up to
// four per element. Roughly one child in six is text and one node in ten is a T-element.
node::Node random_element(std::mt19937& rng, int depth) {
    static const char* TAGS[] = {"a", "b", "c"};
    std::vector<node::Attr> attrs;
    if (rng() % 3 == 0) attrs.push_back({"class", rng() % 2 ? "x" : "x y"});
    if (rng() % 5 == 0) attrs.push_back({"id", "i" + std::to_string(rng() % 3)});
    if (rng() % 4 == 0) attrs.push_back({"data-k", rng() % 2 ? "v" : "v-w"});
    std::vector<node::Node> children;
    if (depth < 5) {
        const int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) {
            if (rng() % 6 == 0) {
                children.push_back(X("t"));
            } else {
                children.push_back(random_element(rng, depth + 1));
            }
        }
    }
    if (rng() % 10 == 0) return T(node::TKind::Counter, std::move(attrs), std::move(children));
    return E(TAGS[rng() % 3], std::move(attrs), std::move(children));
}

// One compound, then zero to four combinator-and-compound pairs. Example: "a", then " > " and
// ".x", gives "a > .x".
std::string random_selector(std::mt19937& rng) {
    static const char* COMPOUNDS[] = {
        "a",           "b",           "c",          "*",           ".x",
        ".y",          "#i1",         "a.x",        ":first-child", ":nth-child(2n+1)",
        ":not(.x)",    ":is(b, .y)",  "[data-k]",   "[data-k|=v]", ":empty",
        ":last-of-type", "c:only-child", ":nth-of-type(2)", "b:not(:first-child)",
        "[data-k=v]",  "a[data-k=v-w]", ".x[data-k=v]",
    };
    static const char* COMBS[] = {" ", " > ", " + ", " ~ "};
    std::string s = COMPOUNDS[rng() % std::size(COMPOUNDS)];
    const int n = static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) {
        s += COMBS[rng() % 4];
        s += COMPOUNDS[rng() % std::size(COMPOUNDS)];
    }
    return s;
}

TEST(StyleMatch, FastMatcherAgreesWithReference) {
    // The fixed seed makes every round reproducible, so the round and element printed on failure
    // identify the case.
    std::mt19937 rng(12345);
    std::size_t checked = 0;
    std::size_t matched = 0;
    for (int round = 0; round < 150; ++round) {
        node::Document doc;
        // One to four top-level elements, so top-level sibling combinators get tested too.
        const int tops = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < tops; ++i) doc.push_back(random_element(rng, 0));
        Built built;
        build(doc, fast::NONE, {}, built);

        // The selectors as rules of one cascade, indexed and numbered as
        // style_tree does.
        std::vector<LeveledRule> rules;
        for (int s = 0; s < 40; ++s) {
            auto sels = selector::parse_selector_list(random_selector(rng));
            // A selector that parses to an empty list is left out rather than added as an empty
            // rule.
            if (!sels.empty()) rules.push_back(LeveledRule{{std::move(sels), {}}, 0, 1});
        }
        const RuleIndex index = build_index(rules);
        // The copy gets atom numbers from the index. built.recs stays unnumbered for the plain and
        // memoised matchers, so both kinds of record are covered.
        std::vector<fast::ElemRec> numbered = built.recs;
        std::vector<std::vector<std::uint32_t>> class_atoms(numbered.size());
        for (std::size_t i = 0; i < numbered.size(); ++i) {
            fast::ElemRec& r = numbered[i];
            if (r.tag) r.tag_atom = RuleIndex::lookup(index.tag_atoms, *r.tag);
            if (r.id) r.id_atom = RuleIndex::lookup(index.id_atoms, *r.id);
            for (std::string_view c : r.classes) {
                class_atoms[i].push_back(RuleIndex::lookup(index.class_atoms, c));
            }
            r.class_atoms = class_atoms[i];
        }
        // Gathers references from the universal bucket and every id, class, tag and attribute
        // bucket. Each selector the index holds is then checked against every element, not only
        // where a lookup would route it.
        std::vector<SelRef> refs = index.universal.refs;
        for (const auto* buckets : {&index.by_id, &index.by_class, &index.by_tag, &index.by_attr}) {
            for (const auto& b : *buckets) refs.insert(refs.end(), b.refs.begin(), b.refs.end());
        }

        // The ancestor-name sets of the filter.
        std::vector<Bloom> above(numbered.size());
        for (std::uint32_t e = 0; e < numbered.size(); ++e) {
            for (std::uint32_t a = numbered[e].parent; a != fast::NONE; a = numbered[a].parent) {
                bloom_add(above[e], numbered[a].tag_atom);
                bloom_add(above[e], numbered[a].id_atom);
                for (std::uint32_t c : numbered[a].class_atoms) bloom_add(above[e], c);
            }
        }

        // Each matcher lives for the whole round. Whatever it keeps between calls is therefore
        // exercised across all selectors and elements, not only fresh.
        fast::Matcher plain(built.recs);
        fast::Matcher memoised(built.recs);
        fast::Matcher atoms(numbered);
        for (const SelRef& ref : refs) {
            const selector::Selector& sel = rules[ref.rule].rule.selectors[ref.selector];
            for (std::uint32_t e = 0; e < built.recs.size(); ++e) {
                // The reference answer, computed from the element's full ancestor and sibling
                // context chain.
                const bool expected = selector_matches(sel, built.chains[e]);
                const std::string where = " on element " + std::to_string(e) + " of round " +
                                          std::to_string(round);
                ASSERT_EQ(plain.matches(sel, ref.slot, e), expected) << where;
                // The filter never rejects a match.
                if (expected) {
                    // The filter is checked in one direction only. Letting through a non-match is
                    // allowed; rejecting a true match fails.
                    ASSERT_TRUE(ref.may_match(above[e])) << where;
                }
                ASSERT_EQ(memoised.matches_memoised(sel, ref.slot, e), expected) << where;
                ASSERT_EQ(atoms.matches(sel, ref.slot, e, &index.atom_selectors[ref.atoms]),
                          expected)
                    << where;
                ++checked;
                matched += expected;
            }
        }
    }
    // Keeps the random generation honest: more than 10000 pairs are checked, and more than one in
    // twenty matches. Agreement on almost all-false answers would prove little.
    EXPECT_GT(checked, 10000u);
    EXPECT_GT(matched, checked / 20);
}

TEST(StyleMatch, ManyDescendantCombinatorsStayFast) {
    // Without memoisation this selector backtracks through every ancestor
    // combination of a 200-deep chain (C(200, 30) paths).
    node::Node leaf = E("a", {{"id", "leaf"}});
    // Wraps the leaf in 200 more a elements, giving a 201-deep chain with the leaf innermost.
    for (int i = 0; i < 200; ++i) leaf = E("a", {}, {std::move(leaf)});
    const node::Document doc{std::move(leaf)};
    std::string sel;
    // Thirty "a " compounds, then "b #leaf". No b exists, so every ancestor path fails and the
    // answer must be "".
    for (int i = 0; i < 30; ++i) sel += "a ";
    sel += "b #leaf";
    EXPECT_EQ(hits(doc, sel), "");

    // A long sibling run with a subsequent-sibling chain.
    std::vector<node::Node> kids;
    // Three thousand p siblings followed by one q.
    for (int i = 0; i < 3000; ++i) kids.push_back(E("p"));
    kids.push_back(E("q", {{"id", "q"}}));
    const node::Document flat{E("div", {}, std::move(kids))};
    // No b exists, so the first chain fails. Without b, q follows four p's and must hit.
    EXPECT_EQ(hits(flat, "p ~ p ~ p ~ p ~ b ~ q"), "");
    EXPECT_EQ(hits(flat, "p ~ p ~ p ~ p ~ q"), "q");
}

}  // namespace
}  // namespace vellum::style::cascade
