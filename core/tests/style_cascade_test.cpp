// Cascade construction: the default sheet, levels, positions, @media,
// @supports and style tokens.
#include <gtest/gtest.h>

#include <thread>

#include "style/cascade.hpp"

namespace vellum::style {
namespace {

// Number of rules in the default sheet; author rules start at this index, and their order values
// start at this number.
constexpr std::size_t UA_RULES = 40;

// "tag@level#n" per rule after the default sheet, n its position counted
// from the end of the default sheet.
std::string author_rules(const cascade::Cascade& c) {
    std::string out;
    for (std::size_t i = UA_RULES; i < c.rules.size(); ++i) {
        const auto& r = c.rules[i];
        // Only the first compound of the first selector is shown; a compound without a tag prints
        // as "*".
        const auto& comp = r.rule.selectors.front().compounds.front();
        if (!out.empty()) out += " ";
        // Subtracting UA_RULES numbers author rules from zero across both sheets. For example,
        // "p@1#0 q@3#1" means p in the author sheet and q in the second.
        out += (comp.tag ? *comp.tag : "*") + "@" + std::to_string(r.level) + "#" +
               std::to_string(r.order - UA_RULES);
    }
    return out;
}

TEST(StyleCascade, DefaultSheet) {
    // Empty author and second sheets and no tokens leave only the default sheet.
    const auto c = build_cascade("", "", {});
    ASSERT_EQ(c.rules.size(), UA_RULES);
    for (std::size_t i = 0; i < c.rules.size(); ++i) {
        EXPECT_EQ(c.rules[i].order, i);
        EXPECT_EQ(c.rules[i].level, 0);
    }
    // No font family for body: the registry's default face applies.
    for (const auto& r : c.rules) {
        const auto& comp = r.rule.selectors.front().compounds.front();
        EXPECT_NE(comp.tag, "body");
    }
    EXPECT_EQ(c.rules.front().rule.declarations.front().value, "monospace");
    // Preformatted text keeps its spaces and line feeds.
    const auto& pre = c.rules.back().rule;
    EXPECT_EQ(pre.selectors.front().compounds.front().tag, "pre");
    EXPECT_EQ(pre.declarations.front().property, "white-space");
    EXPECT_EQ(pre.declarations.front().value, "pre");
    // UA_SHEET returns a reference to a single object, so repeated calls give the same address.
    EXPECT_EQ(&UA_SHEET(), &UA_SHEET());
}

TEST(StyleCascade, DefaultSheetIsParsedOnceUnderConcurrency) {
    std::vector<std::thread> threads;
    std::vector<const parser::Stylesheet*> seen(8);
    // Eight threads call UA_SHEET at once; each must see the same address, so the sheet is built a
    // single time.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &UA_SHEET(); });
    for (auto& t : threads) t.join();
    for (const auto* s : seen) EXPECT_EQ(s, seen[0]);
}

TEST(StyleCascade, LevelsAndSourceOrder) {
    struct Case {
        const char* author;
        const char* second;
        const char* expected;
    } cases[] = {
        {"p { color: red } q { color: blue }", "", "p@1#0 q@1#1"},
        {"p { color: red }", "q { color: blue }", "p@1#0 q@3#1"},
        // Rules inside an applicable block keep their place in the sheet.
        {"p { color: red } @media screen { a { color: blue } } q { color: green }", "",
         "p@1#0 a@1#1 q@1#2"},
        {"@media screen { a {} @media (min-width: 100px) { b {} } c {} } d {}", "",
         "a@1#0 b@1#1 c@1#2 d@1#3"},
        {"@supports (display: grid) { a {} } b {}", "", "a@1#0 b@1#1"},
        {"@layer base { a {} } b {}", "", "b@1#0"},
        {"@media print { a {} } b {}", "@media screen { c {} }", "b@1#0 c@3#1"},
    };
    for (const Case& c : cases) {
        // The author sheet gets level 1 and the second sheet level 3, while order runs on across
        // both sheets. Rules inside @media screen or @supports blocks that hold, nested ones
        // included, are flattened in place. @media print blocks are dropped, and @layer blocks
        // contribute no rules.
        EXPECT_EQ(author_rules(build_cascade(c.author, c.second, {})), c.expected) << c.author;
    }
}

TEST(StyleCascade, MediaQueries) {
    struct Case {
        const char* prelude;
        bool holds;
    } cases[] = {
        {"print", false},
        {"not print", false},
        {"screen and (min-width: 2000px)", false},
        {"screen, print", true},
        {"", true},
        {"(orientation: landscape)", true},
        {"(min-width: 1280px)", true},
        {"(max-width: 1280px)", true},
        {"(min-width: 1281px)", false},
        {"(max-width: 1279.5px)", false},
        {"(max-height: 50em)", true},
        {"(min-height: 801px)", false},
        {"(MIN-WIDTH: 81REM)", false},
        {"(min-width: calc(600px + 40em))", true},
        {"(min-width: calc(1000px + 20em))", false},
        {"(max-width: calc(2000px - 800px))", false},
        {"(min-width: 80vw)", true},
        {"(min-width: 50%)", true},
        {"(min-width: inf)", true},
        {"(min-width: 1e39px)", true},
        {"(min-width: calc(3e38px + 3e38px))", true},
        {"(min-width : 100px) and (max-width: 200px)", false},
        {"screen and (max-width: 600px), (min-width: 700px)", true},
    };
    // The expectations fix a viewport 1280 pixels wide and at most 800 high, with em and rem at 16
    // px. 1280 passes both min-width and max-width, while 1281 and 1279.5 fail. calc(600px + 40em)
    // is 1240 and holds; calc(1000px + 20em) is 1320 and fails. vw, percentages, inf and lengths
    // beyond float range (1e39, 3e38 + 3e38) are all expected to hold. A comma list holds when any
    // part does.
    for (const Case& c : cases) EXPECT_EQ(media_holds(c.prelude), c.holds) << c.prelude;

    // parse_len trims surrounding spaces and converts rem and em at 16 px. "10pxpx" still reads as
    // 10, while pt units and nan give no value.
    EXPECT_EQ(parse_len(" 2.5rem "), 40.0f);
    EXPECT_EQ(parse_len("3em"), 48.0f);
    EXPECT_EQ(parse_len("10pxpx"), 10.0f);
    EXPECT_FALSE(parse_len("10pt"));
    EXPECT_FALSE(parse_len("nan"));
}

TEST(StyleCascade, SupportsConditions) {
    struct Case {
        const char* prelude;
        bool holds;
    } cases[] = {
        {"(display: grid)", true},
        {"not (not (display: grid))", true},
        {"(a) or not (b)", true},
        {"not (display: grid)", false},
        {"(a) and not (b)", false},
        {"", true},
        {"not(a: b)", false},
        {"((a) or (b)) and (c)", true},
        {"not ((a) and (b))", false},
        {"(a))", true},
        {"selector(p > q)", true},
    };
    // Every parenthesised test in these cases counts as supported, so the results follow only from
    // not, and, and or: "(a) and not (b)" and "not ((a) and (b))" are false. The empty prelude and
    // the unbalanced "(a))" hold.
    for (const Case& c : cases) EXPECT_EQ(supports_or(c.prelude), c.holds) << c.prelude;

    // split_top splits only at parenthesis depth zero, so the "or" inside "(a or b)" stays put; an
    // empty string gives one empty part.
    const auto parts = split_top("(a or b) or c or (d)", "or");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "(a or b)");
    EXPECT_EQ(parts[2], "(d)");
    EXPECT_EQ(split_top("", "and").size(), 1u);
}

TEST(StyleCascade, NestingIsBounded) {
    // Deep @supports conditions are refused rather than recursed into.
    std::string cond;
    for (int i = 0; i < 100000; ++i) cond += "(";
    cond += "a";
    for (int i = 0; i < 100000; ++i) cond += ")";
    // 100000 nested parentheses are refused (false), while four levels around the same test hold.
    EXPECT_FALSE(supports_or(cond));
    std::string shallow = "((((a))))";
    EXPECT_TRUE(supports_or(shallow));

    // Blocks nested deeper than the cap are not applied; shallower ones are.
    std::string css;
    for (int i = 0; i < 40; ++i) css += "@media screen { p" + std::to_string(i) + " {} ";
    for (int i = 0; i < 40; ++i) css += "} ";
    const auto c = build_cascade(css, "", {});
    // Of 40 nested @media screen blocks, only the outer 32 contribute their rule, so the nesting
    // cap is 32 levels.
    EXPECT_EQ(c.rules.size(), UA_RULES + 32);
}

TEST(StyleCascade, StyleTokens) {
    token::TokenMap tokens;
    // Each entry pairs the token names it extends with its own declarations.
    tokens["base"] = {{}, {{"color", "red", false}, {"margin", "0", false}}};
    tokens["card"] = {{"base", "missing"}, {{"color", "blue", false}}};
    tokens["loop"] = {{"loop", "loop"}, {{"x", "1", false}}};

    std::vector<parser::Declaration> out;
    token::resolve_into("card", tokens, 0, out);
    // Parent declarations come first: card yields base's red and 0, then its own blue. The unknown
    // parent "missing" adds nothing.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].value, "red");
    EXPECT_EQ(out[2].value, "blue");

    out.clear();
    token::resolve_into("nope", tokens, 0, out);
    EXPECT_TRUE(out.empty());

    // A token that names itself twice would expand 2^32 times; the expansion
    // budget stops it.
    out.clear();
    token::resolve_into("loop", tokens, 0, out);
    // The budget lets loop expand at least 32 times but caps the output at 4096 declarations.
    EXPECT_GT(out.size(), 31u);
    EXPECT_LE(out.size(), 4096u);

    const auto c = build_cascade("", "", tokens);
    // build_cascade keeps every token, the self-referencing one included.
    EXPECT_EQ(c.tokens.size(), 3u);
}

}  // namespace
}  // namespace vellum::style

namespace vellum::style {
namespace {

// Random CSS-like text through parsing, the cascade and styling: no crash,
// no hang (run under the sanitizers too).
TEST(StyleRobustness, RandomInputs) {
    static const char* PIECES[] = {
        "{", "}", "(", ")", "[", "]", ";", ":", ",", "'", "\"", "/*", "*/", "@media ",
        "@supports ", "@import ", "@charset ", "not ", " and ", " or ", "print", "p", "div",
        ".a", "#b", "*", ">", "+", "~", " ", "\n", ":not(", ":is(", ":nth-child(", "2n+1",
        "color", "font-size", "-1px", "1e40px", "inf", "var(--a", "--a", "!important",
        "\xC3\xA9", "\xE3\x80\x80", "\xFF", "min-width", "calc(", "em", "%", "=", "|=",
    };
    // The fixed seed 42 makes each run generate the same inputs, so a failure reproduces. next is
    // a linear congruential generator with its low 8 bits dropped, since those bits cycle with
    // short periods.
    std::uint32_t state = 42;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    node::Document doc;
    {
        // Gives selectors something to match: a div with class a, id b and an inline custom
        // property, holding a p.
        node::Element div{std::string("div"), {{"class", "a"}, {"id", "b"}, {"style", "--a: 1"}}, {}};
        div.children.push_back(node::Node::element(node::Element{std::string("p"), {}, {}}));
        doc.push_back(node::Node::element(std::move(div)));
    }
    for (int round = 0; round < 1500; ++round) {
        std::string css;
        // Each round joins up to 59 random pieces and uses the text as both the author sheet and
        // the second sheet.
        const int n = static_cast<int>(next() % 60);
        for (int i = 0; i < n; ++i) css += PIECES[next() % std::size(PIECES)];
        const auto cascade = build_cascade(css, css, {});
        const auto styled = cascade::style_tree(doc, cascade);
        // Whatever the sheets contain, styling must return one node for the document's single
        // root.
        ASSERT_EQ(styled.size(), 1u);
        (void)parser::parse_declarations(css);
    }
}

TEST(StyleRobustness, LongInputsStayLinear) {
    // Many top-level semicolons after a long prelude, and a long at-keyword.
    // (The prelude ";;;...p" is no selector: its rule is left out.)
    std::string a(200000, ' ');
    a += std::string(200000, ';');
    a += "p { color: red }";
    const parser::Stylesheet sheet = parser::parse_stylesheet(a);
    // Every semicolon falls into the one prelude before the block, so the whole rule is skipped
    // once rather than split at each semicolon.
    EXPECT_EQ(sheet.rules.size(), 0u);
    EXPECT_EQ(sheet.skipped.size(), 1u);
    std::string b = "@" + std::string(200000, 'x') + std::string(200000, ';') + "{}";
    // The long at-keyword, followed by its semicolons, still yields exactly one at-rule.
    EXPECT_EQ(parser::parse_stylesheet(b).at_rules.size(), 1u);
}

}  // namespace
}  // namespace vellum::style
