// CSS sheet and declaration parsing.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "style/parser.hpp"

namespace vellum::style::parser {
namespace {

// A compact view of a sheet: "sel{prop=value!;...}" per rule and
// "@name[prelude]{body}" per at-rule; a selector is shown as its first
// compound's tag (or "*").
std::string show(const Stylesheet& s) {
    std::string out;
    for (const Rule& r : s.rules) {
        for (std::size_t i = 0; i < r.selectors.size(); ++i) {
            if (i) out += ",";
            const auto& c = r.selectors[i].compounds.front();
            out += c.tag ? *c.tag : "*";
        }
        out += "{";
        for (const Declaration& d : r.declarations) {
            out += d.property + "=" + d.value + (d.important ? "!" : "") + ";";
        }
        out += "}";
    }
    for (const AtRule& a : s.at_rules) {
        out += "@" + a.name + "[" + a.prelude + "]{" + a.body + "}";
    }
    return out;
}

// Comments are stripped before anything else, including inside quotes and from an unclosed opener
// to the end. Semicolons inside quotes and parentheses stay in the value, but a quoted "}" still
// ends the block, leaving the value "'". A stray "}" stops all further rules. At-rule names are
// lowercased, and their body is kept as raw text.
TEST(StyleParser, Sheets) {
    struct Case {
        const char* css;
        const char* expected;
    } cases[] = {
        {"", ""},
        {" /* only */ /* comments */ ", ""},
        {"p{color:red}/* note", "p{color=red;}"},
        {"p{color:red} /* x */ q{color:blue}", "p{color=red;}q{color=blue;}"},
        {"a/**/b { color: red }", "ab{color=red;}"},
        {"/*/ p{color:red} */ q{color:blue}", "q{color=blue;}"},
        {"p { color: red; margin: 0 }}  q { color: blue }  r { color: green }",
         "p{color=red;margin=0;}"},
        {"@MEDIA(min-width:100px){p{color:red}}", "@media[(min-width:100px)]{p{color:red}}"},
        {"@@page :first { margin: 0 }", "@page[:first]{margin: 0}"},
        {"{ color: red }", ""},
        {"p { }", "p{}"},
        {"p { content: 'a;b'; background: url(x;y) }",
         "p{content='a;b';background=url(x;y);}"},
        {"p { content: '}' }", "p{content=';}"},
        {"h1, h2 { color: red }", "h1,h2{color=red;}"},
        {", , { color: red } p { color: blue }", "p{color=blue;}"},
        {"p { color: red; color: blue }", "p{color=red;color=blue;}"},
        // A quote does not protect a comment opener.
        {"p { a: '/*' } */ } q { color: blue }", "p{a=';}q{color=blue;}"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(parse_stylesheet(c.css)), c.expected) << c.css;
}

// show() prints all rules before all at-rules, whatever their order in the source. Semicolons
// inside quotes and parentheses do not end the prelude. A statement at-rule ending with the text
// still counts.
TEST(StyleParser, StatementAtRulesEndAtSemicolon) {
    struct Case {
        const char* css;
        const char* expected;
    } cases[] = {
        {"@charset 'utf-8'; p { color: red }", "p{color=red;}@charset['utf-8']{}"},
        {"@import url(\"a;b.css\") screen; p { color: red }",
         "p{color=red;}@import[url(\"a;b.css\") screen]{}"},
        {"@IMPORT 'x'; @charset \"y\"; q { color: blue }",
         "q{color=blue;}@import['x']{}@charset[\"y\"]{}"},
        // Any at-rule without a block, and one the text ends.
        {"@namespace x; p { color: red }", "p{color=red;}@namespace[x]{}"},
        {"@layer a, b; @custom-thing (x;y) z; q { color: blue }",
         "q{color=blue;}@layer[a, b]{}@custom-thing[(x;y) z]{}"},
        {"p { color: red } @import 'x.css'", "p{color=red;}@import['x.css']{}"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(parse_stylesheet(c.css)), c.expected) << c.css;
}

// Text error recovery leaves out is kept with the sheet, flattened, with why,
// and the rules around it stand.
TEST(StyleParser, TextLeftOutIsKeptWithWhy) {
    using W = Skipped::Why;
    // skipped lists, in order, why each piece of text was left out and that text with its
    // whitespace flattened.
    struct Case {
        const char* css;
        const char* rules;  // show() of the sheet
        std::vector<std::pair<W, const char*>> skipped;
    };
    // An unclosed block discards everything and reports the whole text once, with the newline
    // turned into a space. In a selector list, only the bad or pseudo-element entries are dropped.
    // A nested block inside a declaration block is matched by braces and reported whole. Empty
    // pieces between semicolons are reported as nothing.
    const Case cases[] = {
        {"p { color: red }", "p{color=red;}", {}},
        {".a { color: #f00\n.b { color: blue }", "", {{W::BlockNotClosed, ".a { color: #f00 .b { color: blue }"}}},
        {"p { color: red }} q { color: blue }", "p{color=red;}",
         {{W::StrayBrace, "} q { color: blue }"}}},
        {"{ color: red } p {}", "p{}", {{W::NoSelector, "{ color: red }"}}},
        {"p {} trailing  words", "p{}", {{W::NoBlock, "trailing words"}}},
        {"junk; p { color: red } q { color: blue }", "q{color=blue;}",
         {{W::Selector, "junk; p"}}},
        {"p, q!!, > r { color: red }", "p{color=red;}",
         {{W::Selector, "q!!"}, {W::Selector, "> r"}}},
        {"p::before, p { content: 'x' }", "p{content='x';}", {{W::PseudoElement, "p::before"}}},
        {"p::after { content: 'x'; colour red }", "", {{W::PseudoElement, "p::after"}}},
        {"p { color red; margin: 0; ;  ; font-size: -1px; .b { x: y } }", "p{margin=0;}",
         {{W::Declaration, "color red"},
          {W::Value, "font-size: -1px"},
          {W::Declaration, ".b { x: y }"}}},
    };
    for (const Case& c : cases) {
        const Stylesheet sheet = parse_stylesheet(c.css);
        EXPECT_EQ(show(sheet), c.rules) << c.css;
        ASSERT_EQ(sheet.skipped.size(), c.skipped.size()) << c.css;
        for (std::size_t i = 0; i < c.skipped.size(); ++i) {
            EXPECT_EQ(sheet.skipped[i].why, c.skipped[i].first) << c.css;
            EXPECT_EQ(sheet.skipped[i].text, c.skipped[i].second) << c.css;
        }
    }
}

// rules_before counts the top-level rules before each at-rule. The p inside @media stays in the
// raw body, so @page sees 2 (p and q).
TEST(StyleParser, AtRulesRecordTheirPlaceAmongRules) {
    const Stylesheet s =
        parse_stylesheet("p{color:red} @media screen { p{color:blue} } q{color:green} @page {}");
    ASSERT_EQ(s.at_rules.size(), 2u);
    EXPECT_EQ(s.at_rules[0].rules_before, 1u);
    EXPECT_EQ(s.at_rules[1].rules_before, 2u);
}

// The property, custom ones included, is lowercased, and the value keeps its case. Only
// "!important", lowercase and unspaced, sets the flag. The split is at the first colon, so
// "url(a:b)" survives. An empty value, even with the flag, gives no declaration.
TEST(StyleParser, Declarations) {
    struct Case {
        const char* piece;
        const char* property;  // nullptr: no declaration
        const char* value;
        bool important;
    } cases[] = {
        {"COLOR : Red", "color", "Red", false},
        {"color: red!important", "color", "red", true},
        {"color: red ! important", "color", "red ! important", false},
        {"color: red !IMPORTANT", "color", "red !IMPORTANT", false},
        {"--Main-Color: Blue", "--main-color", "Blue", false},
        {"color:", nullptr, "", false},
        {": red", nullptr, "", false},
        {"color red", nullptr, "", false},
        {"color: !important", nullptr, "", false},
        {"background: url(a:b)", "background", "url(a:b)", false},
        // A negative font size is invalid; zero and unreadable values are kept.
        {"font-size: -2px", nullptr, "", false},
        {"font-size: -0.5em !important", nullptr, "", false},
        {"font-size: 0", "font-size", "0", false},
        {"font-size: -x", "font-size", "-x", false},
        {"margin: -2px", "margin", "-2px", false},
    };
    for (const Case& c : cases) {
        // An absent result means rejected. Rejected cases check nothing further.
        const auto d = parse_declaration(c.piece);
        if (!c.property) {
            EXPECT_FALSE(d.has_value()) << c.piece;
            continue;
        }
        ASSERT_TRUE(d.has_value()) << c.piece;
        EXPECT_EQ(d->property, c.property) << c.piece;
        EXPECT_EQ(d->value, c.value) << c.piece;
        EXPECT_EQ(d->important, c.important) << c.piece;
    }
}

TEST(StyleParser, DeclarationBlocksSplitOutsideQuotesAndParentheses) {
    // "d" has no colon and the empty piece has nothing in it, so three declarations remain.
    const auto decls = parse_declarations("a: 'x;y'; b: f(1;2); ; c: \"q\" ; d");
    ASSERT_EQ(decls.size(), 3u);
    EXPECT_EQ(decls[0].value, "'x;y'");
    EXPECT_EQ(decls[1].value, "f(1;2)");
    EXPECT_EQ(decls[2].value, "\"q\"");
}

TEST(StyleParser, UnicodeWhiteSpaceIsTrimmed) {
    // U+00A0 and U+3000 around the value.
    const auto d = parse_declaration("\xC2\xA0" "color\xE3\x80\x80:\xC2\xA0red\xE3\x80\x80");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->property, "color");
    EXPECT_EQ(d->value, "red");
}

}  // namespace
}  // namespace vellum::style::parser
