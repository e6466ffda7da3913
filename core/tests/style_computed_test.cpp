// Computed styles: winners, hints, style attributes, tokens, inheritance,
// "inherit", var(), font sizes and the styled tree.
#include <gtest/gtest.h>

#include "style/computed.hpp"
#include "style_test_util.hpp"

namespace vellum::style::cascade {
namespace {

using namespace vellum::style_test;

struct Case {
    const char* css;
    const char* style_attr;  // nullptr: none
    const char* prop;
    const char* expected;
};

// Each case styles <div id=outer><p id=p class="a b c" [style]>.
void run(std::initializer_list<Case> cases) {
    // Each row gets a fresh document, so no row's styling can leak into the next.
    for (const Case& c : cases) {
        std::vector<node::Attr> attrs = {{"id", "p"}, {"class", "a b c"}};
        // A nullptr style_attr adds no attribute at all; an empty string would still add an empty
        // style attribute.
        if (c.style_attr) attrs.push_back({"style", c.style_attr});
        // The div#outer parent gives the inheritance rows an ancestor to set values on. The text
        // child keeps the p from being empty.
        const node::Document doc{E("div", {{"id", "outer"}}, {E("p", attrs, {X("x")})})};
        // The message names the sheet and the style attribute, because many rows share one
        // property and expected value.
        EXPECT_EQ(styled_value(doc, c.css, "p", c.prop), c.expected)
            << c.css << " / " << (c.style_attr ? c.style_attr : "");
    }
}

// The rows cover source order, repeated declarations in one block, !important, the style attribute
// against sheet rules, specificity and @media. An important author rule beats a plain style
// attribute, and an important style attribute beats an important author rule. With an empty sheet,
// margin still reads "1em 0" from the default sheet. The print-only rule never applies, so color
// stays absent.
TEST(StyleComputed, Winners) {
    run({
        {"p { margin: 0; padding: 0; color: red } p { color: blue }", nullptr, "color", "blue"},
        {"p { color: red; color: blue }", nullptr, "color", "blue"},
        {"p { color: red !important } p { color: blue }", nullptr, "color", "red"},
        {"p { color: red !important } p { color: blue }", "color: green", "color", "red"},
        {"p { color: blue }", "color: green", "color", "green"},
        {"p { color: red !important }", "color: green !important", "color", "green"},
        {"* { color: black }", nullptr, "color", "black"},
        {"#p { color: red } p.a.b.c { color: blue }", nullptr, "color", "red"},
        {"p.a.b.c { color: blue } .a.b { color: red }", nullptr, "color", "blue"},
        // A rule's specificity is that of its most specific matching selector.
        {"#p, p { color: red } .a { color: blue }", nullptr, "color", "red"},
        {"p { margin: 3px }", nullptr, "margin", "3px"},
        {"", nullptr, "margin", "1em 0"},
        // Rules inside @media compete by their place in the sheet.
        {"@media screen { p { color: red } } p { color: blue }", nullptr, "color", "blue"},
        {"p { color: blue } @media screen { p { color: red } }", nullptr, "color", "red"},
        {"@media print { p { color: red } }", nullptr, "color", "<none>"},
    });
}

// Between a shorthand and its longhands the cascade decides each longhand: a
// longhand that loses to its shorthand is left out, so layout reads the
// shorthand for it; one that wins stays beside it.
TEST(StyleComputed, ShorthandAgainstLonghand) {
    // Specificity is weighed before order. So ".b.a { padding: 0 }" removes a later ".a"
    // padding-left, while a later, more specific ".a" longhand survives "p { padding: 0 }". A
    // style attribute shorthand beats a sheet longhand, and an important sheet shorthand beats a
    // plain attribute longhand. An important attribute longhand keeps its value.
    run({
        // Order, specificity and levels.
        {"p { padding-left: 30px } p { padding: 0 }", nullptr, "padding-left", "<none>"},
        {"p { padding: 0 } p { padding-left: 30px }", nullptr, "padding-left", "30px"},
        {".a { padding-left: 30px } .b.a { padding: 0 }", nullptr, "padding-left", "<none>"},
        {".b.a { padding: 0 } .a { padding-left: 30px }", nullptr, "padding-left", "<none>"},
        {"p { padding: 0 } .a { padding-left: 30px }", nullptr, "padding-left", "30px"},
        {"p { padding-left: 5px; padding: 1px }", nullptr, "padding-left", "<none>"},
        {"p { padding: 1px; padding-left: 5px }", nullptr, "padding-left", "5px"},
        {"p { padding-left: 5px }", "padding: 1px", "padding-left", "<none>"},
        {"p { padding: 1px !important }", "padding-left: 5px", "padding-left", "<none>"},
        {"p { padding-left: 5px !important } #p { padding: 1px }", nullptr, "padding-left",
         "5px"},
        {"p { padding: 1px !important }", "padding-left: 5px !important", "padding-left", "5px"},
        {"p { padding-left: 5px }", "padding: 1px", "padding", "1px"},
        // The default sheet's longhands lose to an author shorthand.
        {"p { margin: 0 } p { margin-top: 3px }", nullptr, "margin-top", "3px"},
        {"p { margin-inline-start: 9px; margin-left: 7px } p { margin: 1px }", nullptr,
         "margin-inline-start", "<none>"},
        {"p { margin-inline-start: 9px; margin-left: 7px } p { margin: 1px }", nullptr,
         "margin-left", "<none>"},
        // Nested shorthands.
        {"p { border-top-width: 5px } p { border: 1px solid }", nullptr, "border-top-width",
         "<none>"},
        {"p { border-top-color: red } p { border-top: 1px }", nullptr, "border-top-color",
         "<none>"},
        {"p { border-top: 1px } p { border-top-color: red }", nullptr, "border-top-color", "red"},
        {"p { grid-template-rows: 1fr } p { grid: 10px / auto }", nullptr, "grid-template-rows",
         "<none>"},
        {"p { grid-template: 1px / 2px } p { grid: 10px / auto }", nullptr, "grid-template",
         "<none>"},
        {"p { flex-basis: 10px } p { flex: 1 }", nullptr, "flex-basis", "<none>"},
        {"p { flex: 1 } p { flex-basis: auto }", nullptr, "flex-basis", "auto"},
        {"p { column-gap: 4px } p { gap: 1px }", nullptr, "column-gap", "<none>"},
        {"p { background-color: red } p { background: blue }", nullptr, "background-color",
         "<none>"},
        {"p { background-image: none } p { background: blue }", nullptr, "background-image",
         "<none>"},
        {"p { overflow-x: hidden } p { overflow: visible }", nullptr, "overflow-x", "<none>"},
        {"p { mask-image: url(a) } p { mask: url(b) }", nullptr, "mask-image", "<none>"},
        // Shorthands nothing reads leave their longhands alone.
        {"p { font-size: 20px } p { font: 12px serif }", nullptr, "font-size", "20px"},
    });
}

// list-style sets list-style-type, which inherits; the one that wins counts.
TEST(StyleComputed, ListStyleSetsTheListStyleType) {
    // list-style feeds list-style-type directly. The value left on p comes from the shorthand or
    // longhand that wins, from an inherited ancestor value, or from "disc" when the shorthand
    // names no type or says initial. A url() with a space inside it does not break the parse. In
    // "none square" the later keyword is the type, and a symbols() form is kept whole.
    run({
        {"p { list-style-type: disc } p { list-style: none }", nullptr, "list-style-type",
         "none"},
        {"p { list-style: none } p { list-style-type: square }", nullptr, "list-style-type",
         "square"},
        {"p { list-style-type: square; list-style: none }", nullptr, "list-style-type", "none"},
        {"p { list-style: none }", "list-style-type: square", "list-style-type", "square"},
        {"p { list-style: square inside }", nullptr, "list-style-type", "square"},
        {"p { list-style: inside }", nullptr, "list-style-type", "disc"},
        {"p { list-style: url(a b.png) none }", nullptr, "list-style-type", "none"},
        {"p { list-style: none url(a.png) }", nullptr, "list-style-type", "none"},
        {"p { list-style: none square }", nullptr, "list-style-type", "square"},
        {"p { list-style: symbols(cyclic \"*\" \"+\") inside }", nullptr, "list-style-type",
         "symbols(cyclic \"*\" \"+\")"},
        {"p { list-style: initial }", nullptr, "list-style-type", "disc"},
        {"p { --t: none; list-style: var(--t) }", nullptr, "list-style-type", "none"},
        // Inherited from an ancestor's shorthand, the synthetic body's too.
        {"#outer { list-style: none }", nullptr, "list-style-type", "none"},
        {"body { list-style: none }", nullptr, "list-style-type", "none"},
        {"#outer { list-style: none } p { list-style: inherit }", nullptr, "list-style-type",
         "none"},
        {"#outer { list-style-type: square } p { list-style: none }", nullptr,
         "list-style-type", "none"},
    });
}

// border-<side> and border-color (or border-width) share one longhand each:
// when the side shorthand wins it, the other is restated as the longhands it
// still decides.
TEST(StyleComputed, OverlappingBorderShorthands) {
    // This local Case shadows the outer one. Each row checks several properties on the same
    // element.
    struct Case {
        const char* css;
        const char* style_attr;
        std::vector<std::pair<const char*, const char*>> expected;
    };
    // In the first row border-top wins border-top-color. So border-color disappears and survives
    // only as the three other side colors, still "blue".
    const Case cases[] = {
        {"p { border-color: blue } p { border-top: 1px solid red }", nullptr,
         {{"border-color", "<none>"}, {"border-top", "1px solid red"},
          {"border-top-color", "<none>"}, {"border-right-color", "blue"},
          {"border-bottom-color", "blue"}, {"border-left-color", "blue"}}},
        {"p { border-top: 1px solid red } p { border-color: blue }", nullptr,
         {{"border-color", "blue"}, {"border-right-color", "<none>"}}},
        {"p { border-width: 2px } p { border-left: 1px; border-right: 3px }", nullptr,
         {{"border-width", "<none>"}, {"border-top-width", "2px"},
          {"border-bottom-width", "2px"}, {"border-left-width", "<none>"},
          {"border-right-width", "<none>"}}},
        // A side longhand that beats both keeps its side.
        {"p { border-color: blue; border-bottom-color: green } p { border-top: 1px }", nullptr,
         {{"border-bottom-color", "green"}, {"border-left-color", "blue"},
          {"border-top-color", "<none>"}}},
        {"p { border-color: blue }", "border-top: 1px", {{"border-right-color", "blue"}}},
        {"p { border-color: blue !important }", "border-top: 1px",
         {{"border-color", "blue"}, {"border-right-color", "<none>"}}},
    };
    // Unlike run(), the document is a lone p with no parent or attributes other than id and style.
    for (const Case& c : cases) {
        std::vector<node::Attr> attrs = {{"id", "p"}};
        if (c.style_attr) attrs.push_back({"style", c.style_attr});
        const node::Document doc{E("p", attrs)};
        for (const auto& [prop, value] : c.expected) {
            EXPECT_EQ(styled_value(doc, c.css, "p", prop), value) << c.css << " / " << prop;
        }
    }
}

// The names x0 to x59 are not real properties, yet all are kept. This shows the cascade resolves
// winners for arbitrary names and many of them.
TEST(StyleComputed, WinnersAmongManyProperties) {
    std::string attr;
    // Builds "x0: a; x1: a; … x59: a; " and then repeats x5 with "b". The later one in the same
    // attribute must win, and x5 stays one entry.
    for (int i = 0; i < 60; ++i) attr += "x" + std::to_string(i) + ": a; ";
    attr += "x5: b";
    const node::Document doc{E("p", {{"id", "p"}, {"style", attr}})};
    // build_cascade takes the author sheet, a second sheet and a token map, as in
    // TokensAndSecondSheet.
    const auto c = build_cascade("p { x7: r !important; x8: r }", "", {});
    const auto styled = style_tree(doc, c);
    const auto& style = *styled[0].as_element().style;
    // 60 distinct names plus margin: the duplicate x5 adds no entry.
    EXPECT_EQ(style.size(), 61u);  // x0 to x59, and the default margin
    EXPECT_EQ(*style.find("x5"), "b");
    // x7 is important in the sheet, so it beats the plain attribute value. x8 is plain in both, so
    // the attribute's "a" wins.
    EXPECT_EQ(*style.find("x7"), "r");
    EXPECT_EQ(*style.find("x8"), "a");
}

// The universal selector has no specificity, yet it still overrides the default sheet's link
// color. Sheet level is weighed before specificity.
TEST(StyleComputed, DefaultSheetLosesToAuthor) {
    const node::Document doc{E("a", {{"id", "a"}, {"href", "x"}})};
    EXPECT_EQ(styled_value(doc, "", "a", "color"), "#0000ee");
    EXPECT_EQ(styled_value(doc, "* { color: black }", "a", "color"), "black");
}

// color, visibility and custom properties reach p from the div. margin and border do not: p keeps
// the default "1em 0" margin and gets no border. "padding: inherit" with an unpadded parent yields
// no entry, not an empty value.
TEST(StyleComputed, InheritanceAndInherit) {
    run({
        {"div { color: red; margin: 4px }", nullptr, "color", "red"},
        {"div { color: red; margin: 4px }", nullptr, "margin", "1em 0"},
        {"div { margin: 4px } p { margin: inherit }", nullptr, "margin", "4px"},
        {"p { padding: inherit }", nullptr, "padding", "<none>"},
        {"div { color: red } p { color: inherit }", nullptr, "color", "red"},
        {"div { visibility: hidden; --k: 1 }", nullptr, "visibility", "hidden"},
        {"div { visibility: hidden; --k: 1 }", nullptr, "--k", "1"},
        {"div { border: 1px solid }", nullptr, "border", "<none>"},
    });
}

// Rules for body, html and :root reach p, so the document is styled as if wrapped in html and
// body. Font size passes through both: 20px doubled by 2em gives 40px. "body { margin: 8px }" does
// not change p, because margin does not inherit.
TEST(StyleComputed, HtmlBodyAndRootRulesReachTheDocument) {
    run({
        {"body { color: red }", nullptr, "color", "red"},
        {"html { font-size: 20px } p { font-size: 2em }", nullptr, "font-size", "40px"},
        {":root { --main: teal } p { color: var(--main) }", nullptr, "color", "teal"},
        {"body > div > p { color: red }", nullptr, "color", "red"},
        {"body { margin: 8px }", nullptr, "margin", "1em 0"},
        // No default font family: text keeps the registry's default face.
        {"", nullptr, "font-family", "<none>"},
    });
    // The synthetic html and body produce no nodes.
    const node::Document doc{E("p"), X("t")};
    // The document has two top-level nodes, and exactly two styled nodes come back, in order.
    const auto styled = style_tree(doc, build_cascade("", "", {}));
    ASSERT_EQ(styled.size(), 2u);
    EXPECT_TRUE(styled[0].as_element().is_tag("p"));
    EXPECT_EQ(styled[1].as_text(), "t");
}

// A missing reference without fallback, or a reference cycle, makes the whole value empty, even
// when the cycle has a fallback. A self-reference with a fallback takes the fallback. An empty
// custom property also falls back. An unclosed var( is left as written. calc() is substituted but
// not evaluated, and "var(--x)px" joins into "2px". var(--s) of 3em on font-size gives 48px from
// the default 16px.
TEST(StyleComputed, Var) {
    run({
        {"p { --a: 1px; --b: var(--a); width: var(--b) }", nullptr, "width", "1px"},
        {"p { --a: var(--a, 3px) }", nullptr, "--a", "3px"},
        {"p { width: var(--missing) }", nullptr, "width", ""},
        {"p { width: var(--missing, 10px) }", nullptr, "width", "10px"},
        {"p { width: var(--a }", nullptr, "width", "var(--a"},
        {"div { --c: red } p { color: var(--c) }", nullptr, "color", "red"},
        {"p { --e: ; width: var(--e, 5px) }", nullptr, "width", "5px"},
        {"p { --a: var(--b); --b: var(--a); width: var(--a, 7px) }", nullptr, "width", ""},
        {"p { --x: 2; margin: calc(var(--x) * 1px) var(--x)px }", nullptr, "margin",
         "calc(2 * 1px) 2px"},
        {"div { --s: 3em } p { font-size: var(--s) }", nullptr, "font-size", "48px"},
    });
}

TEST(StyleComputed, VarExpansionIsBounded) {
    // Each level doubles the text: 2^16 copies of a 64-byte value would be
    // 4 MiB, beyond the 64 KiB bound, so the value is unresolvable (empty).
    std::string css = "p { --v0: " + std::string(64, 'x') + ";";
    // Each --vi is two copies of --v(i-1) joined by a space, so its length is 2^i·64 + 2^i − 1.
    for (int i = 1; i <= 16; ++i) {
        css += " --v" + std::to_string(i) + ": var(--v" + std::to_string(i - 1) + ") var(--v" +
               std::to_string(i - 1) + ");";
    }
    // Only --v16 is past the bound. --v8 must still expand fully, which shows the bound is applied
    // per value, not to the whole rule.
    css += " width: var(--v16); height: var(--v8) }";
    const node::Document doc{E("p", {{"id", "p"}})};
    EXPECT_EQ(styled_value(doc, css, "p", "width"), "");
    // For i = 8 the length is 256·64 + 255 = 16639 characters, well under the bound.
    EXPECT_EQ(styled_value(doc, css, "p", "height").size(), 256u * 64 + 255);

    // Many references that expand to nothing are bounded by the work budget.
    std::string wide = "p { --z: ;";
    std::string refs;
    for (int i = 0; i < 200; ++i) refs += "var(--z)";
    for (int i = 1; i <= 16; ++i) {
        std::string level;
        for (int k = 0; k < 200; ++k) level += "var(--w" + std::to_string(i - 1) + ")";
        wide += " --w" + std::to_string(i) + ": " + (i == 1 ? refs : level) + ";";
    }
    // Hitting the budget empties the whole value, including the literal "a" and "b" around the
    // reference.
    wide += " --w0: ; width: a var(--w16) b }";
    EXPECT_EQ(styled_value(doc, wide, "p", "width"), "");

    // substitute_vars is called directly with a map of custom properties, a number and a list of
    // names. It replaces a known reference and uses the fallback for an unknown one.
    StyleMap custom{{"--a", "1"}};
    EXPECT_EQ(substitute_vars("var(--a) var(--b, 2)", custom, 0, {}), "1 2");
    // With 17 as the third argument, the text comes back with no substitution.
    EXPECT_EQ(substitute_vars("var(--a)", custom, 17, {}), "var(--a)");
    // With "--a" listed in the fourth argument, the reference to it resolves to empty.
    EXPECT_EQ(substitute_vars("var(--a)", custom, 0, {"--a"}), "");
}

// Rows without a div rule inherit the default 16px. A rejected value leaves the parent's size, as
// the huge, "12 px", LARGE, inf and nan rows show. It does not let a rejected later declaration
// override an earlier valid one: see the 30px rows. A bare number such as 1.5 is taken as pixels.
// Absolute units convert at 96px per inch, so 12pt, 1pc, 2.54cm and 25.4mm all land on 16px or
// 96px.
TEST(StyleComputed, FontSizes) {
    const char* parent20 = "div { font-size: 20px } ";
    struct FontCase {
        const char* css;
        const char* expected;
    } cases[] = {
        {"div { font-size: 20px }", "20px"},
        {"div { font-size: 20px } p { font-size: 2em }", "40px"},
        {"div { font-size: 20px } p { font-size: 50% }", "10px"},
        {"p { font-size: smaller }", "13.333333px"},
        {"p { font-size: larger }", "19.2px"},
        {"p { font-size: 12pt }", "16px"},
        {"p { font-size: 1.5 }", "1.5px"},
        {"div { font-size: 20px } p { font-size: huge }", "20px"},
        {"p { font-size: small }", "14.24px"},
        {"p { font-size: xx-small }", "9.6px"},
        {"p { font-size: 2rem }", "32px"},
        {"p { font-size: 1pc }", "16px"},
        {"p { font-size: 1in }", "96px"},
        {"p { font-size: 2.54cm }", "96px"},
        {"p { font-size: 25.4mm }", "96px"},
        {"p { font-size: 1e3px }", "16px"},
        {"p { font-size: 12 px }", "16px"},
        {"p { font-size: LARGE }", "16px"},
        {"p { font-size: 30px; font-size: -2px }", "30px"},
        {"p { font-size: 30px } p { font-size: -1em }", "30px"},
        // "3e38px" reads as 3 with the unit "e38px": the parent size.
        {"div { font-size: 2px } p { font-size: 3e38px }", "2px"},
        // Overflow of a 32-bit float keeps the parent size.
        {"div { font-size: 300000000000000000000000000000000000000px } p { font-size: 2em }",
         "300000000000000000000000000000000000000px"},
        {"div { font-size: 300000000000000000000000000000000000000px } p { font-size: larger }",
         "300000000000000000000000000000000000000px"},
        {"p { font-size: inf }", "16px"},
        {"p { font-size: nan }", "16px"},
        {"p { font-size: 1e39px }", "16px"},
        {"p { --n: -4px; font-size: var(--n) }", "16px"},
    };
    (void)parent20;
    // Every row styles the same div#d holding p#p, so each relative size is measured against the
    // div.
    for (const FontCase& c : cases) {
        const node::Document doc{E("div", {{"id", "d"}}, {E("p", {{"id", "p"}})})};
        EXPECT_EQ(styled_value(doc, c.css, "p", "font-size"), c.expected) << c.css;
    }
    // font_size_px is called directly with a keyword and 10 as its second argument, and returns a
    // float.
    EXPECT_EQ(font_size_px("x-large", 10), 24.0f);
}

// Attribute names and tag names match without regard to case, so CELLPADDING and TH count.
// Attribute values are trimmed. cellpadding reaches each cell of its own table only: the inner
// table's td gets the 1px default, not the outer 2.50. An invalid cellpadding also falls back to
// 1px. An author rule for the same property replaces the hint.
TEST(StyleComputed, PresentationalHints) {
    const node::Document doc{
        E("table", {{"id", "t"}, {"CELLPADDING", " 4 "}, {"bgcolor", " #eee "}, {"width", "50%"}},
          {E("tr", {}, {E("td", {{"id", "td"}, {"height", "120"}}), E("TH", {{"id", "th"}})})}),
        E("table", {{"cellpadding", "x"}}, {E("td", {{"id", "td2"}})}),
        E("table", {{"cellpadding", "2.50"}},
          {E("tr", {}, {E("td", {{"id", "outer"}}, {E("table", {}, {E("td", {{"id", "in"}})})})})}),
        E("img", {{"id", "img"}, {"width", "120px"}, {"height", "2.50"}}),
        E("font", {{"id", "font"}, {"color", "red"}}),
        E("span", {{"id", "span"}, {"color", "red"}}),
    };
    struct HintCase {
        const char* css;
        const char* id;
        const char* prop;
        const char* expected;
    } cases[] = {
        {"", "td", "padding", "4px"},
        {"td { padding: 0 }", "td", "padding", "0"},
        {"", "th", "padding", "4px"},
        {"", "td2", "padding", "1px"},
        {"", "outer", "padding", "2.5px"},
        {"", "in", "padding", "1px"},
        {"", "t", "background-color", "#eee"},
        {"", "t", "width", "50%"},
        {"", "td", "height", "120px"},
        {"", "img", "width", "<none>"},
        {"", "img", "height", "2.5px"},
        {"img { height: 3px }", "img", "height", "3px"},
        {"", "font", "color", "red"},
        {"", "span", "color", "<none>"},
    };
    // Each row looks up the element by its id in the one shared document.
    for (const HintCase& c : cases) {
        EXPECT_EQ(styled_value(doc, c.css, c.id, c.prop), c.expected) << c.css << " " << c.id;
    }
    // attr_length trims the value and appends px to a bare number. Trailing zeros are dropped
    // ("2.50" → "2.5px"). A percentage keeps its inner space.
    EXPECT_EQ(attr_length(" 100 "), "100px");
    EXPECT_EQ(attr_length("2.50"), "2.5px");
    EXPECT_EQ(attr_length(" 50 % "), "50 %");
    // It returns an empty optional for a keyword, an empty string, infinity and a number too big
    // for a float.
    EXPECT_FALSE(attr_length("auto"));
    EXPECT_FALSE(attr_length(""));
    EXPECT_FALSE(attr_length("inf"));
    EXPECT_FALSE(attr_length("1e40"));
}

// A token entry holds the names of tokens it builds on and its own declarations (name, value,
// important). card builds on base, so it overrides base's color and still brings its margin. The
// element picks tokens through t:style, split on whitespace. The unknown "nope" adds nothing.
TEST(StyleComputed, TokensAndSecondSheet) {
    token::TokenMap tokens;
    tokens["base"] = {{}, {{"color", "red", false}, {"margin", "1px", false}}};
    tokens["card"] = {{"base"}, {{"color", "blue", false}}};
    const node::Document doc{E("p", {{"id", "p"}, {"t:style", " card  nope "}})};
    // The lambda builds a new cascade for every query. It takes the token map by value and moves
    // it in, so each call passes its own copy.
    auto value = [&](const char* author, const char* second, token::TokenMap t,
                     const char* prop) {
        const auto c = build_cascade(author, second, std::move(t));
        const auto styled = style_tree(doc, c);
        const std::string* v = styled[0].as_element().style->find(prop);
        return v ? *v : std::string("<none>");
    };
    // With no token map, t:style contributes nothing.
    EXPECT_EQ(value("", "", {}, "color"), "<none>");
    EXPECT_EQ(value("", "", tokens, "color"), "blue");
    EXPECT_EQ(value("", "", tokens, "margin"), "1px");
    // Token declarations beat even an id rule in the author sheet.
    EXPECT_EQ(value("#p { color: green }", "", tokens, "color"), "blue");
    // The second sheet beats the tokens, and an important author declaration beats them too.
    EXPECT_EQ(value("", "p { color: green }", tokens, "color"), "green");
    EXPECT_EQ(value("p { color: green !important }", "", tokens, "color"), "green");
}

TEST(StyleComputed, StyledTreeShapeAndSharing) {
    const node::Document doc{
        E("div", {{"class", "x"}}, {X("a"), E("span"), E("span"), X("b")}),
        E("div", {{"class", "x"}}, {E("em", {}, {E("i")})}),
        T(node::TKind::Anchor, {{"name", "n"}}),
    };
    // Only the two divs match .x. The spans, em and i inherit the red color, and the anchor is a
    // non-element kind of node.
    const auto styled = style_tree(doc, build_cascade(".x { color: red }", "", {}));
    ASSERT_EQ(styled.size(), 3u);
    const auto& d1 = styled[0].as_element();
    const auto& d2 = styled[1].as_element();
    // Only the class attribute is carried, so the count is 1.
    EXPECT_EQ(d1.attrs.size(), 1u);
    ASSERT_EQ(d1.children.size(), 4u);
    EXPECT_EQ(d1.children[0].as_text(), "a");
    EXPECT_EQ(d1.children[3].as_text(), "b");
    // Identical styles are one object.
    EXPECT_EQ(d1.style, d2.style);
    // The two spans compute the same style and share one object; equality here compares pointers.
    EXPECT_EQ(d1.children[1].as_element().style, d1.children[2].as_element().style);
    // A child that only inherits shares its parent's style.
    const auto& span = d1.children[1].as_element();
    // display "inline" on the span does not come from the .x rule.
    EXPECT_EQ(span.style->find("display")->c_str(), std::string("inline"));
    const auto& i = d2.children[0].as_element().children[0].as_element();
    EXPECT_EQ(*i.style->find("font-style"), "italic");
    // i and its em parent compute the same style, so they share one object.
    EXPECT_EQ(i.style, d2.children[0].as_element().style);
    EXPECT_EQ(styled[2].as_element().t(), node::TKind::Anchor);
    // The ordered view is sorted by name.
    const auto entries = d1.style->entries();
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
}

// Declared here so CopiedAndHandBuiltCascades can use it. It is defined in the reopened anonymous
// namespace lower in the document.
void expect_same(const std::vector<StyledNode>& fast, const std::vector<StyledNode>& plain,
                 const std::string& css);

// Copying a Cascade gives an independent set of rules: editing the copy's last rule leaves the
// original red.
TEST(StyleComputed, CopiedAndHandBuiltCascades) {
    const node::Document doc{E("p", {{"id", "p"}})};
    auto color = [&](const Cascade& c) {
        return *style_tree(doc, c)[0].as_element().style->find("color");
    };
    const Cascade built = build_cascade("p { color: red }", "", {});
    Cascade copy = built;
    // The author rule is last, so back() is the "p { color: red }" rule and its first declaration
    // is color.
    copy.rules.back().rule.declarations.front().value = "blue";
    EXPECT_EQ(color(built), "red");
    EXPECT_EQ(color(copy), "blue");
    // Erasing every rule but the last still leaves the kept author rule applying. Styling works on
    // a cascade whose rule list changed after it was built.
    copy.rules.erase(copy.rules.begin(), copy.rules.end() - 1);
    EXPECT_EQ(color(copy), "blue");

    Cascade by_hand;
    // A cascade assembled by hand from a parsed selector list and declarations is enough for
    // style_tree. The first number is the position the next comment refers to.
    by_hand.rules.push_back(
        LeveledRule{{selector::parse_selector_list("#p"), {{"color", "green", false}}}, 0, 1});
    EXPECT_EQ(color(by_hand), "green");

    // Two rules at one position: the later declaration index wins, then the
    // later rule.
    Cascade same_place;
    same_place.rules.push_back(LeveledRule{
        {selector::parse_selector_list("p"),
         {{"color", "red", false}, {"margin", "1px", false}, {"color", "blue", false}}},
        5,
        1});
    same_place.rules.push_back(LeveledRule{
        {selector::parse_selector_list("p"), {{"color", "green", false}, {"margin", "2px", false}}},
        5,
        1});
    // Blue is declaration index 2 of the first rule and beats green at index 0 of the later rule.
    // The two margins share index 1, so the later rule's 2px wins.
    EXPECT_EQ(color(same_place), "blue");
    EXPECT_EQ(*style_tree(doc, same_place)[0].as_element().style->find("margin"), "2px");
    // The reference walk must break the same tie the same way.
    expect_same(style_tree(doc, same_place), style_tree_reference(doc, same_place), "same place");
}

// The constructor folds duplicate names, keeping the later value. It orders entries by name, so
// "color" comes first.
TEST(StyleComputed, ComputedStyleRecord) {
    const ComputedStyle s({{"width", "1px"}, {"color", "red"}, {"color", "blue"}});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.entries()[0].first, "color");
    EXPECT_EQ(*s.find("color"), "blue");
    EXPECT_EQ(s.find("margin"), nullptr);
    EXPECT_EQ(s.get_or("margin", "0"), "0");
    // Any value with "rem", "%", or even the letters "em" inside a word such as "item" counts as
    // relative; plain pixel and color values do not.
    EXPECT_TRUE(s.has_no_relative_units());
    EXPECT_FALSE(ComputedStyle(std::vector<ComputedStyle::Entry>{{"x", "1rem"}}).has_no_relative_units());
    EXPECT_FALSE(ComputedStyle(std::vector<ComputedStyle::Entry>{{"x", "item"}}).has_no_relative_units());
    EXPECT_FALSE(ComputedStyle(std::vector<ComputedStyle::Entry>{{"x", "5%"}}).has_no_relative_units());
}

// Builds a chain of 100000 nested b elements around b#leaf. Each loop step wraps the current node
// in a new parent, moving it in.
TEST(StyleComputed, DeepDocumentsDoNotRecurse) {
    node::Node n = E("b", {{"id", "leaf"}});
    for (int i = 0; i < 100000; ++i) {
        node::Element parent{std::string("b"), {}, {}};
        parent.children.push_back(std::move(n));
        n = node::Node::element(std::move(parent));
    }
    node::Document doc;
    doc.push_back(std::move(n));
    // Four descendant b's match any b with at least three b ancestors, including the leaf.
    const auto c = build_cascade("b b b b { color: red }", "", {});
    auto styled = style_tree(doc, c);
    const StyledElement* e = &styled[0].as_element();
    std::size_t depth = 0;
    // The loop follows first children down to the leaf and counts one step per wrapping level:
    // 100000.
    while (!e->children.empty()) {
        e = &e->children[0].as_element();
        ++depth;
    }
    EXPECT_EQ(depth, 100000u);
    EXPECT_EQ(*e->style->find("color"), "red");
    // Tear the deep trees down without deep recursion in the test itself.
    auto unnest = [](auto& list) {
        while (!list.empty() && !list.back().as_element().children.empty()) {
            auto kids = std::move(list.back().as_element().children);
            list.pop_back();
            list = std::move(kids);
        }
    };
    unnest(styled);
    // The same flattening for the source document, through a pointer because doc is not a styled
    // list.
    std::vector<node::Node>* nodes = &doc;
    while (!nodes->empty() && !nodes->back().as_element().children.empty()) {
        auto kids = std::move(nodes->back().as_element().children);
        nodes->pop_back();
        *nodes = std::move(kids);
    }
}

}  // namespace
}  // namespace vellum::style::cascade

#include "style/text.hpp"

namespace vellum::style::text {
namespace {

// read_float accepts a sign, a leading or trailing dot and an exponent. It rejects infinity, nan,
// overflow past float range, hex, any surrounding space and a doubled sign. 3.4e38 still fits in a
// float.
TEST(StyleNumbers, ReadAndWrite) {
    struct Read {
        const char* text;
        std::optional<float> value;
    } reads[] = {
        {"1", 1.0f},      {"-2.5", -2.5f},   {"+.5", 0.5f},         {"1e2", 100.0f},
        {"1.", 1.0f},     {"inf", {}},       {"-infinity", {}},     {"nan", {}},
        {"1e39", {}},     {"", {}},          {"+", {}},             {"0x10", {}},
        {" 1", {}},       {"1 ", {}},        {"--1", {}},           {"3.4e38", 3.4e38f},
    };
    for (const Read& r : reads) EXPECT_EQ(read_float(r.text), r.value) << r.text;

    // write_float prints plain decimals with no exponent, drops trailing zeros, and writes
    // negative zero as "0".
    struct Write {
        float value;
        const char* text;
    } writes[] = {
        {16.0f, "16"},      {19.2f, "19.2"},          {14.24f, "14.24"},
        {0.001f, "0.001"},  {1e-7f, "0.0000001"},     {-2.5f, "-2.5"},
        {0.0f, "0"},        {-0.0f, "0"},             {1e10f, "10000000000"},
        {16.0f / 1.2f, "13.333333"},
    };
    for (const Write& w : writes) EXPECT_EQ(write_float(w.value), w.text) << w.text;

    // -2147483647 - 1 spells the lowest int, since the literal 2147483648 does not fit in int. One
    // past the top is rejected, as is a lone sign.
    EXPECT_EQ(read_i32("-2147483648"), -2147483647 - 1);
    EXPECT_FALSE(read_i32("2147483648"));
    EXPECT_FALSE(read_i32("+"));
    EXPECT_EQ(read_i32("+7"), 7);
}

}  // namespace
}  // namespace vellum::style::text

#include <algorithm>
#include <random>

#include "style/rule_index.hpp"

namespace vellum::style::cascade {
namespace {

// Children are made only below depth 4, so a tree has at most five levels, and each element has 0
// to 3 children. About one child in seven is a text node. About one node in twelve becomes a
// Leader node instead of an element.
node::Node random_node(std::mt19937& rng, int depth) {
    static const char* TAGS[] = {"div", "p", "span", "table", "td", "font", "li"};
    static const char* STYLES[] = {"color: green", "--x: 9px; width: var(--x)",
                                   "font-size: 3em !important", "margin: inherit",
                                   "padding-top: 4px; border-bottom: 1px"};
    std::vector<node::Attr> attrs;
    if (rng() % 3 == 0) attrs.push_back({"class", rng() % 2 ? "a" : "a b"});
    // The ids range over i0, i1 and i2, so "#i1" matches some nodes and "#i2" is still possible.
    if (rng() % 6 == 0) attrs.push_back({"id", "i" + std::to_string(rng() % 3)});
    if (rng() % 8 == 0) attrs.push_back({"style", STYLES[rng() % std::size(STYLES)]});
    if (rng() % 8 == 0) attrs.push_back({"bgcolor", "#abc"});
    if (rng() % 8 == 0) attrs.push_back({"width", rng() % 2 ? "50%" : "12"});
    if (rng() % 8 == 0) attrs.push_back({"cellpadding", "3"});
    if (rng() % 8 == 0) attrs.push_back({"color", "navy"});
    // A repeated name: only the first counts for attribute selectors.
    if (rng() % 10 == 0) attrs.push_back({"width", "12"});
    std::vector<node::Node> children;
    if (depth < 4) {
        const int n = static_cast<int>(rng() % 4);
        for (int i = 0; i < n; ++i) {
            children.push_back(rng() % 7 == 0 ? X("t") : random_node(rng, depth + 1));
        }
    }
    if (rng() % 12 == 0) return T(node::TKind::Leader, std::move(attrs), std::move(children));
    return E(TAGS[rng() % 7], std::move(attrs), std::move(children));
}

// With the default max_rules of 8 no extra rules are made. Above 8, up to max_rules − 1 extra
// rules come first, followed by 1 to max_rules ordinary ones.
std::string random_css(std::mt19937& rng, int max_rules = 8) {
    static const char* SELECTORS[] = {
        "div", "p", "span", ".a", ".b", "#i1", "div > p", "div span", "p + span", "p ~ *",
        "table td", ":first-child", "li:nth-child(odd)", "*:not(.a)", ":is(p, span)",
        "body", "html", ":root", "[bgcolor]", ".a.b", "div div span", "td:empty",
        "[width=\"12\"]", "td[color=navy]", ".a[width=\"50%\"]", "div [width=\"12\"]:not(p)"};
    static const char* DECLS[] = {
        "color: red", "color: blue !important", "color: inherit", "color: var(--x, teal)",
        "font-size: 2em", "font-size: 50%", "font-size: larger", "font-size: 12pt",
        "font-size: -1px", "--x: 4px", "--x: var(--y)", "--y: var(--x, 1px)",
        "margin: 1px", "margin: inherit", "padding: 0", "width: var(--x)", "display: none",
        "--x: inherit", "color: var(--nope, inherit)", "width: var(--x", "font-size: var(--x)",
        "padding-left: 3px", "padding: 1px 2px !important", "margin-top: var(--x)",
        "border: 1px solid red", "border-top: 2px", "border-color: blue",
        "border-width: 3px !important", "border-left-color: green", "border-right: 1px",
        "list-style: none", "list-style-type: square", "list-style: var(--x) inside"};
    std::string css;
    // Large sheets add selectors with needs among the ancestors, many per
    // rightmost compound (the index groups those), and :not()/:is() forms.
    static const char* ANCESTORS[] = {"div", ".a", ".b", "#i1", "p", "li", "table", "span.a",
                                      "div.b", "td", "#i2", ":first-child", "*"};
    static const char* LAST[] = {"span",         ".a",         "*",
                                 "p:not(.b)",    "td",         ":is(p, .b)",
                                 "div:not(.a.b, #i0)", ":not(span)", "span:not(#i1)",
                                 ".a.b:not(div)", "#i2.b"};
    static const char* COMBINATORS[] = {" ", " > ", " ", " + "};
    const int extra = max_rules > 8 ? static_cast<int>(rng() % static_cast<unsigned>(max_rules)) : 0;
    for (int r = 0; r < extra; ++r) {
        // A quarter are the last compound alone.
        std::string rule;
        // Three in four extra rules get one ancestor and a combinator, and a third of those get a
        // second ancestor. This gives forms such as "div > .a span.a".
        if (rng() % 4 != 0) {
            rule = ANCESTORS[rng() % std::size(ANCESTORS)];
            if (rng() % 3 == 0) {
                rule += COMBINATORS[rng() % std::size(COMBINATORS)];
                rule += ANCESTORS[rng() % std::size(ANCESTORS)];
            }
            rule += COMBINATORS[rng() % std::size(COMBINATORS)];
        }
        rule += LAST[rng() % std::size(LAST)];
        // Every extra rule carries two random declarations; they may repeat or contradict each
        // other.
        rule += std::string(" { ") + DECLS[rng() % std::size(DECLS)] + "; " +
                DECLS[rng() % std::size(DECLS)] + " }\n";
        css += rule;
    }
    const int rules = 1 + static_cast<int>(rng() % static_cast<unsigned>(max_rules));
    for (int r = 0; r < rules; ++r) {
        std::string rule = SELECTORS[rng() % std::size(SELECTORS)];
        // One rule in four gets a second selector, and each gets 1 to 3 declarations.
        if (rng() % 4 == 0) rule += std::string(", ") + SELECTORS[rng() % std::size(SELECTORS)];
        rule += " { ";
        const int decls = 1 + static_cast<int>(rng() % 3);
        for (int d = 0; d < decls; ++d) rule += std::string(DECLS[rng() % std::size(DECLS)]) + "; ";
        rule += "}";
        // One rule in five is wrapped in @media screen, which applies and must keep its place in
        // source order.
        if (rng() % 5 == 0) rule = "@media screen { " + rule + " }";
        css += rule + "\n";
    }
    return css;
}

// Compares two styled forests node by node, recursing into children. Recursion is fine here
// because the random trees are at most five levels deep. Styles are compared by value, so sharing
// in one forest and copies in the other still agree.
void expect_same(const std::vector<StyledNode>& fast, const std::vector<StyledNode>& plain,
                 const std::string& css) {
    // An ASSERT failure leaves only this call. Callers check HasFatalFailure to stop.
    ASSERT_EQ(fast.size(), plain.size()) << css;
    for (std::size_t i = 0; i < fast.size(); ++i) {
        // If the kinds match and one is text, both are text, so the branch below may read both as
        // text.
        ASSERT_EQ(fast[i].is_element(), plain[i].is_element()) << css;
        if (fast[i].is_text()) {
            EXPECT_EQ(fast[i].as_text(), plain[i].as_text());
            continue;
        }
        const StyledElement& a = fast[i].as_element();
        const StyledElement& b = plain[i].as_element();
        ASSERT_EQ(a.name, b.name) << css;
        ASSERT_EQ(*a.style, *b.style) << css;
        expect_same(a.children, b.children, css);
    }
}

// The indexed, shared styling agrees with the plain walk on random trees
// and sheets.
TEST(StyleComputed, StyleTreeAgreesWithReference) {
    // A fixed seed makes every failing sheet and tree reproducible; the sheet is printed in each
    // message.
    std::mt19937 rng(2024);
    for (int round = 0; round < 300; ++round) {
        node::Document doc;
        const int tops = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < tops; ++i) doc.push_back(random_node(rng, 0));
        const std::string css = random_css(rng);
        const Cascade c = build_cascade(css, "", {});
        expect_same(style_tree(doc, c), style_tree_reference(doc, c), css);
        // Stops at the first structural mismatch instead of reporting the same fault for every
        // later round.
        if (HasFatalFailure()) return;
    }
}

// The same with sheets of up to a hundred rules, where the index groups
// selectors by the names they need among the ancestors.
TEST(StyleComputed, StyleTreeAgreesWithReferenceOnLargeSheets) {
    std::mt19937 rng(77);
    // Counts rounds whose rule index built at least one group in a tag or class bucket or in the
    // universal bucket.
    int grouped = 0;
    for (int round = 0; round < 120; ++round) {
        node::Document doc;
        const int tops = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < tops; ++i) doc.push_back(random_node(rng, 0));
        const std::string css = random_css(rng, 100);
        const Cascade c = build_cascade(css, "", {});
        expect_same(style_tree(doc, c), style_tree_reference(doc, c), css);
        if (HasFatalFailure()) return;
        const auto has_groups = [](const std::vector<Bucket>& buckets) {
            return std::any_of(buckets.begin(), buckets.end(),
                               [](const Bucket& b) { return b.groups != nullptr; });
        };
        // The bool adds 0 or 1 to the count.
        grouped += has_groups(c.index->by_tag) || has_groups(c.index->by_class) ||
                   c.index->universal.groups != nullptr;
    }
    // More than 30 of 120 rounds must use groups, so the grouped matching path is exercised and
    // checked against the reference walk.
    EXPECT_GT(grouped, 30);
}

}  // namespace
}  // namespace vellum::style::cascade
