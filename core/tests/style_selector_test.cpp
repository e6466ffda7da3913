// Selector lists, compounds, combinators, an+b and specificity.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "style/selector.hpp"

namespace vellum::style::selector {
namespace {

using K = Pseudo::Kind;

// A compact view of one selector: compounds as tag#id.class[attr]:N (N the
// pseudo kind number) joined by " ", ">", "+", "~", then the specificity.
std::string show_compound(const Compound& c) {
    // Parts are shown in a fixed order: tag, #id, .classes, [name, operator number, value], then
    // :pseudo-kind numbers. A compound with none of these shows "*".
    std::string out = c.tag ? *c.tag : "";
    if (c.id) out += "#" + *c.id;
    for (const auto& cls : c.classes) out += "." + cls;
    for (const auto& a : c.attrs) {
        out += "[" + a.name + std::to_string(static_cast<int>(a.op)) + a.value + "]";
    }
    for (const auto& p : c.pseudos) out += ":" + std::to_string(static_cast<int>(p.kind));
    return out.empty() ? "*" : out;
}

std::string show(const Selector& s) {
    // combinators[i - 1] joins compounds i - 1 and i. Its enum value selects the separator.
    static const char* COMB[] = {" ", ">", "+", "~"};
    std::string out;
    for (std::size_t i = 0; i < s.compounds.size(); ++i) {
        if (i) out += COMB[static_cast<int>(s.combinators[i - 1])];
        out += show_compound(s.compounds[i]);
    }
    out += " (" + std::to_string(s.specificity[0]) + "," + std::to_string(s.specificity[1]) +
           "," + std::to_string(s.specificity[2]) + ")";
    return out;
}

// Entries are joined with " | ", and a list that parses to nothing shows "".
std::string show_list(const char* prelude) {
    std::string out;
    for (const Selector& s : parse_selector_list(prelude)) {
        if (!out.empty()) out += " | ";
        out += show(s);
    }
    return out;
}

// A comma inside quotes does not split the list. A leading or trailing combinator is dropped. The
// tag is lowercased while id and class keep their case. Of two ids, the last is kept. :hover and
// ::before get kind 16, the same as unknown pseudos. :is, :where, :matches and the vendor any()
// forms all share kind 15 and count one in the middle column. A case flag stays in the value, as
// "y i".
TEST(StyleSelector, Lists) {
    struct Case {
        const char* prelude;
        const char* expected;
    } cases[] = {
        {"h1, h2 , .a", "h1 (0,0,1) | h2 (0,0,1) | .a (0,1,0)"},
        {"a[title='x, y'], b", "a[title1x, y] (0,1,1) | b (0,0,1)"},
        {"a:is(b, c), d", "a:15 (0,1,1) | d (0,0,1)"},
        {"div > p", "div>p (0,0,2)"},
        {"div>p", "div>p (0,0,2)"},
        {"div >  p", "div>p (0,0,2)"},
        {"div p", "div p (0,0,2)"},
        {"a + b ~ c", "a+b~c (0,0,3)"},
        {"> p", "p (0,0,1)"},
        {"p >", "p (0,0,1)"},
        {"DIV.Note#Main", "div#Main.Note (1,1,1)"},
        {"*", "* (0,0,0)"},
        {"*.a", ".a (0,1,0)"},
        {"a:hover", "a:16 (0,1,1)"},
        {"p::before", "p:16 (0,1,1)"},
        {"#a#b", "#b (1,0,0)"},
        {"!!", "* (0,0,0)"},
        {", ,", ""},
        {"a:first-child:last-child:only-child", "a:0:1:2 (0,3,1)"},
        {":first-of-type:last-of-type:only-of-type:root:empty", ":3:4:5:8:9 (0,5,0)"},
        {":checked:enabled:disabled:link:any-link", ":10:11:12:13:13 (0,5,0)"},
        {":where(.a):matches(.b):-moz-any(.c):-webkit-any(.d)", ":15:15:15:15 (0,4,0)"},
        {"ul li:nth-child(odd)", "ul li:6 (0,1,2)"},
        {"[data-x]", "[data-x0] (0,1,0)"},
        {"[lang|=en]", "[lang3en] (0,1,0)"},
        {"[title='a b']", "[title1a b] (0,1,0)"},
        {"[title=\"a b\"]", "[title1a b] (0,1,0)"},
        {"[a=b~=c]", "[a=b2c] (0,1,0)"},
        {"[href^=http][src$='.png'][alt*=x]", "[href4http][src5.png][alt6x] (0,3,0)"},
        {"[data-x=y i]", "[data-x1y i] (0,1,0)"},
        {"li.\xC3\xA9t\xC3\xA9", "li.\xC3\xA9t\xC3\xA9 (0,1,1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(show_list(c.prelude), c.expected) << c.prelude;
}

// Unknown pseudo-classes and pseudo-elements make their compound never
// match instead of being dropped (which would widen the selector).
TEST(StyleSelector, UnknownPseudoNeverMatches) {
    // Uppercase names, :has, :nth-last-child, empty names and unknown pseudo-elements all become
    // kind 16 instead of disappearing.
    struct Case {
        const char* prelude;
        const char* expected;
    } cases[] = {
        {"p:nth-last-child(2)", "p:16 (0,1,1)"},
        {"p:has(img)", "p:16 (0,1,1)"},
        {"p:FIRST-CHILD", "p:16 (0,1,1)"},
        {"p::foo", "p:16 (0,1,1)"},
        {"p:", "p:16 (0,1,1)"},
        // Inside :not() an unknown pseudo invalidates the :not() itself ...
        {"p:not(:foo)", "p:16 (0,1,1)"},
        // ... while :is() keeps its other compounds.
        {"p:is(:foo, .a)", "p:15 (0,1,1)"},
        // :not(:hover) is known and always holds.
        {"p:not(:hover)", "p:14 (0,1,1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(show_list(c.prelude), c.expected) << c.prelude;
}

// Read strictly, a selector that is no selector syntax, names a pseudo-class
// the parser does not know or a pseudo-element is left out and told; the
// others are read as leniently.
TEST(StyleSelector, StrictReadingRefusesWhatNeverMatchesAsWritten) {
    // Unreadable covers syntax the parser cannot read and pseudo-classes it does not know.
    constexpr Refusal U = Refusal::Unreadable;
    constexpr Refusal E = Refusal::PseudoElement;
    struct Case {
        const char* prelude;
        const char* kept;
        std::vector<std::pair<Refusal, const char*>> refused;
    };
    // Strict mode still keeps known pseudo-classes that never match, such as :hover. An empty
    // entry like "p, , q" is refused once with the whole list text, yet p and q are kept. The "::"
    // and legacy ":after" forms, vendor-prefixed ones included, are all refused as
    // pseudo-elements.
    const Case cases[] = {
        {"h1, .a > p:first-child, li:nth-child(2n + 1)",
         "h1 (0,0,1) | .a>p:0 (0,2,1) | li:6 (0,1,1)", {}},
        {"a:hover, p:not(:nth-child(2)), [lang|=en]", "a:16 (0,1,1) | p:14 (0,1,1) | [lang3en] (0,1,0)",
         {}},
        {"> p", "", {{U, "> p"}}},
        {"p >, div", "div (0,0,1)", {{U, "p >"}}},
        {"a > > b", "", {{U, "a > > b"}}},
        {"*|p, svg|rect", "", {{U, "*|p"}, {U, "svg|rect"}}},
        {"p., #", "", {{U, "p."}, {U, "#"}}},
        {"[data-x", "", {{U, "[data-x"}}},
        {"<style> p", "", {{U, "<style> p"}}},
        {"p:has(img), p:not(:foo), p:not(a b)", "",
         {{U, "p:has(img)"}, {U, "p:not(:foo)"}, {U, "p:not(a b)"}}},
        {"p, , q", "p (0,0,1) | q (0,0,1)", {{U, "p, , q"}}},
        {"p::before, p:after, p::-webkit-scrollbar", "",
         {{E, "p::before"}, {E, "p:after"}, {E, "p::-webkit-scrollbar"}}},
        {"p::first-line, p::first-letter, li::marker, ::selection, input::placeholder", "",
         {{E, "p::first-line"},
          {E, "p::first-letter"},
          {E, "li::marker"},
          {E, "::selection"},
          {E, "input::placeholder"}}},
    };
    for (const Case& c : cases) {
        std::vector<Refused> refused;
        std::string kept;
        for (const Selector& s : parse_selector_list(c.prelude, &refused)) {
            if (!kept.empty()) kept += " | ";
            kept += show(s);
        }
        EXPECT_EQ(kept, c.kept) << c.prelude;
        ASSERT_EQ(refused.size(), c.refused.size()) << c.prelude;
        for (std::size_t i = 0; i < refused.size(); ++i) {
            EXPECT_EQ(refused[i].why, c.refused[i].first) << c.prelude;
            EXPECT_EQ(refused[i].text, c.refused[i].second) << c.prelude;
        }
    }
}

TEST(StyleSelector, NotAndIsArguments) {
    const auto a = parse_selector_list(":not(.a, .b)");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0].compounds[0].pseudos.size(), 1u);
    const Pseudo& p = a[0].compounds[0].pseudos[0];
    EXPECT_EQ(p.kind, K::Not);
    ASSERT_EQ(p.list.size(), 2u);
    EXPECT_EQ(p.list[1].classes, std::vector<std::string>{"b"});

    // A complex argument yields one compound, the leading "div", with no classes.
    const auto b = parse_not("div p");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].tag, "div");
    EXPECT_TRUE(b[0].classes.empty());

    const auto c = parse_selector_list(":not(:nth-child(2))");
    const Pseudo& q = c[0].compounds[0].pseudos[0];
    EXPECT_EQ(q.kind, K::Not);
    ASSERT_EQ(q.list.size(), 1u);
    ASSERT_EQ(q.list[0].pseudos.size(), 1u);
    // The :not() argument is a step-0, offset-2 nth-child, compared by value.
    EXPECT_EQ(q.list[0].pseudos[0], Pseudo::NthChild(0, 2));
}

// 5000 unclosed ":is(" openers. The parse must neither overflow nor fail, and it stops nesting at
// MAX_PSEUDO_NESTING.
TEST(StyleSelector, DeepPseudoNestingIsCapped) {
    std::string s = "p";
    for (int i = 0; i < 5000; ++i) s += ":is(";
    s += ".a";
    const auto list = parse_selector_list(s);
    ASSERT_EQ(list.size(), 1u);
    // Follow the nesting down: it ends in a Never at the cap.
    const Compound* c = &list[0].compounds[0];
    int depth = 0;
    while (!c->pseudos.empty() && c->pseudos[0].kind == K::Is) {
        ASSERT_EQ(c->pseudos[0].list.size(), 1u);
        c = &c->pseudos[0].list[0];
        ++depth;
    }
    EXPECT_EQ(depth, MAX_PSEUDO_NESTING);
    ASSERT_EQ(c->pseudos.size(), 1u);
    EXPECT_EQ(c->pseudos[0].kind, K::Never);
}

// A 1000-compound selector collapses to one never-matching compound with specificity (0,1,0).
TEST(StyleSelector, VeryLongSelectorNeverMatches) {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "a ";
    const auto list = parse_selector_list(s);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(show(list[0]), ":16 (0,1,0)");
}

// Bad or overflowing arguments fall back to fixed pairs instead of failing. ODD, 99999999999, 1e3
// and "" give (0,0), which hits no position. "2n+" gives (2,0), and -2147483648 is accepted as the
// minimum offset.
TEST(StyleSelector, Nth) {
    struct Case {
        const char* arg;
        std::int32_t step;
        std::int32_t offset;
    } cases[] = {
        {"2n + 1", 2, 1},      {"-n+3", -1, 3},   {"n", 1, 0},     {"3", 0, 3},
        {"odd", 2, 1},         {"even", 2, 0},    {"ODD", 0, 0},   {"xn+2", 1, 2},
        {"99999999999", 0, 0}, {"", 0, 0},        {"+n-2", 1, -2}, {"-2n", -2, 0},
        {"2n+", 2, 0},         {"-2147483648", 0, -2147483648}, {"2147483648n", 1, 0},
        {"inf", 1, 0},         {"1e3", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nth(c.arg, &Pseudo::NthChild), Pseudo::NthChild(c.step, c.offset)) << c.arg;
    }
    EXPECT_EQ(nth("2n+1", &Pseudo::NthOfType).kind, K::NthOfType);
}

TEST(StyleSelector, CharacterRunReaders) {
    // take_name returns the run of name characters and the index where it stopped. If the text
    // starts with a non-name character, the run is empty and the index is unchanged.
    EXPECT_EQ(take_name("ab-c_9.x", 0), std::make_pair(std::string("ab-c_9"), std::size_t{6}));
    EXPECT_EQ(take_name(".x", 0), std::make_pair(std::string(), std::size_t{0}));
    // Non-ASCII letters and digits are name characters; punctuation is not.
    EXPECT_EQ(take_name("\xD0\xB4\xD9\xA3\xE2\x80\x94", 0).first, "\xD0\xB4\xD9\xA3");
    // slice_until returns the text from the start index up to the delimiter, plus the delimiter's
    // index. Without a delimiter, it returns the rest and the text length.
    EXPECT_EQ(slice_until("a(b)c", 2, ')'), std::make_pair(std::string("b"), std::size_t{4}));
    EXPECT_EQ(slice_until("a(b", 2, ')'), std::make_pair(std::string("b"), std::size_t{3}));
}

}  // namespace
}  // namespace vellum::style::selector
