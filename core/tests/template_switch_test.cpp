#include <gtest/gtest.h>

#include <algorithm>

#include "template/regions.hpp"
#include "template/scan.hpp"
#include "template/switch.hpp"

using namespace vellum;
using template_::switch_::desugar;

namespace {

std::size_t lines_of(std::string_view s) { return template_::scan::line_breaks(s).size() + 1; }

// The line (from 1) each marker "@<digit>" stands on, in marker order.
std::vector<std::pair<char, std::size_t>> marker_lines(std::string_view s) {
    std::vector<std::pair<char, std::size_t>> out;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '@') out.emplace_back(s[i + 1], lines_of(s.substr(0, i)));
    }
    return out;
}

// A TemplateSyntax fault of the passes before the engine.
struct FaultCase {
    std::string_view source;
    std::string_view message;
    error::Span span;  // line, col, byte offset in the source
};

template <class Result>
void expect_fault(const Result& out, const FaultCase& c) {
    ASSERT_FALSE(out.has_value()) << c.source;
    EXPECT_EQ(out.error().message, c.message) << c.source;
    EXPECT_EQ(out.error().code, error::ErrorCode::TemplateSyntax);
    EXPECT_EQ(out.error().span, c.span) << c.source;
}

}  // namespace

TEST(SwitchDesugar, RewritesToSetAndIfChain) {
    struct Case {
        std::string_view source;
        std::string_view rewritten;
    };
    const Case cases[] = {
        // No switch: byte for byte, "-" markers of ordinary tags included.
        {"a {%- if x -%} b {% endif %}\n{{ y }}", "a {%- if x -%} b {% endif %}\n{{ y }}"},
        {"{% switch status %}{% case 'paid', 'settled' %}Paid{% case 'open' %}Due{% default %}"
         "Other{% endswitch %}",
         "{% set __vpdf_switch_0 = status %}{% if __vpdf_switch_0 == 'paid' or __vpdf_switch_0 == "
         "'settled' %}Paid{% elif __vpdf_switch_0 == 'open' %}Due{% else %}Other{% endif %}"},
        // No branch: the set alone, holding the line break it replaces.
        {"{% switch x %}\n  {% endswitch %}!", "{% set __vpdf_switch_0 = x\n %}!"},
        // Only a default.
        {"{% switch x %}{% default %}D{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if true %}D{% endif %}"},
        // Commas inside brackets and string literals do not split.
        {"{% switch x %}{% case 1, (2, 3), [4, 5], {'a': 1, 'b': 2} %}A{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == 1 or __vpdf_switch_0 == (2, 3) or "
         "__vpdf_switch_0 == [4, 5] or __vpdf_switch_0 == {'a': 1, 'b': 2} %}A{% endif %}"},
        {"{% switch x %}{% case \"Smith, J\", 'a\\',b' %}A{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == \"Smith, J\" or "
         "__vpdf_switch_0 == 'a\\',b' %}A{% endif %}"},
        // "%}" in a string literal does not end the tag.
        {"{% switch x %}{% case '%}' %}A{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == '%}' %}A{% endif %}"},
        // Nesting numbers: outer 0, nested 1, next top-level 2.
        {"{% switch a %}{% case 1 %}{% switch b %}{% case 2 %}N{% endswitch %}{% endswitch %}"
         "{% switch c %}{% case 3 %}C{% endswitch %}",
         "{% set __vpdf_switch_0 = a %}{% if __vpdf_switch_0 == 1 %}{% set __vpdf_switch_1 = b %}"
         "{% if __vpdf_switch_1 == 2 %}N{% endif %}{% endif %}{% set __vpdf_switch_2 = c %}"
         "{% if __vpdf_switch_2 == 3 %}C{% endif %}"},
        // No blanks inside the delimiters.
        {"{%switch x%}{%case 1%}A{%endswitch%}",
         "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == 1 %}A{% endif %}"},
        // A keyword followed by a parenthesis is not a switch.
        {"{% switch(x) %}", "{% switch(x) %}"},
        // An unterminated "{%" is copied through.
        {"{% switch x %}{% case 1 %}A{% endswitch %} {% if",
         "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == 1 %}A{% endif %} {% if"},
        // White-space control.
        {"a  {%- switch x %} {% case 1 -%}  A  {%- case 2 %} B {% endswitch -%}  z",
         "a{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == 1 %}A{% elif __vpdf_switch_0 == "
         "2 %} B {% endif %}z"},
        // What a comment, a raw block or a string literal holds is not a tag.
        {"{# {% switch x %} #}{% raw %}{% switch x %}{% case 1 %}{% endraw %}"
         "{{ '{% switch x %}' }}{% set s = \"{% case 1 %}\" %}",
         "{# {% switch x %} #}{% raw %}{% switch x %}{% case 1 %}{% endraw %}"
         "{{ '{% switch x %}' }}{% set s = \"{% case 1 %}\" %}"},
        {"{%- raw -%}{% endswitch %}{%+ endraw %}{{ {'a': '}}'} }}",
         "{%- raw -%}{% endswitch %}{%+ endraw %}{{ {'a': '}}'} }}"},
    };
    for (const Case& c : cases) {
        auto out = desugar(c.source);
        ASSERT_TRUE(out.has_value()) << c.source << ": " << out.error().message;
        EXPECT_EQ(*out, c.rewritten) << c.source;
    }
}

// Every line of the rewrite is the line of the source: the markers (in text
// the rewrite keeps) stand on the lines they were written on.
TEST(SwitchDesugar, KeepsEveryLine) {
    const std::string_view sources[] = {
        "{% switch x\n %}\n{% case 1 %}\n@1\n{% endswitch %}\n@2",
        "{% switch x %}\n\n  {% case 1,\n 2 -%}\n\n @1 \n\n {%- case 3\n %}@2\n  {%- default -%}\n"
        "@3\n{%- endswitch -%}\n\n  @4{{ y }}\n@5",
        "a\n  {%- switch\n x %}{% case 1 %}{% switch y %}\n{% case 2 %}@1\n{% endswitch %}\n"
        "{% endswitch %}\n@2",
        "{% switch x %}\n{% endswitch -%}\n\n@1",
        "{% switch x %}{% case 1 %}{# a\nb #}@1{% endswitch %}{% raw %}\n{% endraw %}@2",
    };
    for (const std::string_view source : sources) {
        auto out = desugar(source);
        ASSERT_TRUE(out.has_value()) << source << ": " << out.error().message;
        EXPECT_EQ(lines_of(*out), lines_of(source)) << *out;
        EXPECT_EQ(marker_lines(*out), marker_lines(source)) << *out;
    }
}

TEST(SwitchDesugar, FaultsPointAtTheTag) {
    const FaultCase cases[] = {
        {"a\n{% switch x %}{% case 1 %}A", "unterminated {% switch %}", {2, 1, 2}},
        {"{% switch x %}{% default %}A\n  {% default %}B{% endswitch %}",
         "multiple {% default %} in {% switch %}", {2, 3, 31}},
        {"{% switch x %}\n  oops{% case 1 %}A{% endswitch %}",
         "text before first {% case %} in {% switch %}", {2, 3, 17}},
        {"{% switch x %}{# note #}{% case 1 %}A{% endswitch %}",
         "text before first {% case %} in {% switch %}", {1, 15, 14}},
        {"{% switch x %}{% if y %}{% endif %}{% case 1 %}A{% endswitch %}",
         "text before first {% case %} in {% switch %}", {1, 15, 14}},
        {"{% switch x %}{% default %}A{% case 1 %}B{% endswitch %}",
         "{% case %} after {% default %}", {1, 29, 28}},
        {"\u00e9\u00e9 {% case 1 %}", "{% case %} outside of {% switch %}", {1, 4, 5}},
        {"x\r\n\r\n{% default %}", "{% default %} outside of {% switch %}", {3, 1, 5}},
        {"{% endswitch %}", "{% endswitch %} without {% switch %}", {1, 1, 0}},
        // The first recorded fault wins over a later stray tag.
        {"{% switch x %}junk{% case 1 %}{% endswitch %}{% endswitch %}",
         "text before first {% case %} in {% switch %}", {1, 15, 14}},
    };
    for (const FaultCase& c : cases) expect_fault(desugar(c.source), c);
}

TEST(SwitchDesugar, NestingIsBounded) {
    const auto nested = [](std::size_t n) {
        std::string source;
        for (std::size_t i = 0; i < n; ++i) source += "{% switch x %}{% case 1 %}";
        source += "A";
        for (std::size_t i = 0; i < n; ++i) source += "{% endswitch %}";
        return source;
    };
    EXPECT_TRUE(desugar(nested(template_::switch_::MAX_SWITCH_NESTING)).has_value());
    // Deep enough to overflow the stack of a rewriter that recursed without a bound.
    for (std::size_t n : {std::size_t{101}, std::size_t{100000}}) {
        auto out = desugar(nested(n));
        ASSERT_FALSE(out.has_value()) << n;
        EXPECT_EQ(out.error().message, "{% switch %} nesting is deeper than 100 levels");
        EXPECT_EQ(out.error().code, error::ErrorCode::TemplateSyntax);
        EXPECT_EQ(out.error().span, (error::Span{1, 2601, 2600}));  // the 101st switch
    }
    // A fault recorded before the nesting fault stays the first.
    auto out = desugar("{% switch x %}{% default %}A{% default %}B{% endswitch %}" + nested(200));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, "multiple {% default %} in {% switch %}");
}

namespace {

using template_::regions::cut_regions;

std::optional<std::string> inner_of(const std::optional<template_::regions::Region>& region) {
    if (!region) return std::nullopt;
    return region->inner.text;
}

}  // namespace

TEST(Regions, CutReadsTheTemplateAsTheEngineDoes) {
    struct Case {
        std::string_view source;
        std::string_view rest;
        std::optional<std::string_view> header;
        std::optional<std::string_view> footer = std::nullopt;
    };
    const Case cases[] = {
        {"<t:running-header class=\"h\">A</t:running-header>B", "B", "A"},
        {"x<t:running-footer></t:running-footer>y", "xy", std::nullopt, ""},
        {"<t:running-header/>B", "<t:running-header/>B", std::nullopt},
        {"<t:running-header>1</t:running-header><t:running-header>2</t:running-header>",
         "<t:running-header>2</t:running-header>", "1"},
        {"no region", "no region", std::nullopt},
        // In a comment, a raw block or a string literal a band is text.
        {"{# <t:running-header>OLD</t:running-header> #}B", "{# <t:running-header>OLD</t:running-header> #}B",
         std::nullopt},
        {"{% raw %}<t:running-footer>F</t:running-footer>{% endraw %}",
         "{% raw %}<t:running-footer>F</t:running-footer>{% endraw %}", std::nullopt},
        {"{{ '<t:running-header>' }}H{{ '</t:running-header>' }}",
         "{{ '<t:running-header>' }}H{{ '</t:running-header>' }}", std::nullopt},
        // Tags inside a band stay whole, a closing tag in one of them included.
        {"<t:running-header a=\"{{ x > 1 }}\">{# </t:running-header> #}H</t:running-header>B", "B",
         "{# </t:running-header> #}H"},
        // Another element whose name begins the same is not a band.
        {"<t:running-headers>A</t:running-headers>", "<t:running-headers>A</t:running-headers>",
         std::nullopt},
        // The footer is looked for in what the header leaves; a header
        // inside the footer goes with it.
        {"<t:running-header>H<t:running-footer>F</t:running-footer></t:running-header>"
         "<t:running-footer>G</t:running-footer>B",
         "B", "H<t:running-footer>F</t:running-footer>", "G"},
        {"<t:running-footer>F<t:running-header>H</t:running-header>G</t:running-footer>B", "B",
         "H", "FG"},
        // The line breaks of a band go into the next tag, which stays on its line.
        {"<t:running-header>\nH\n</t:running-header>\nA{{ x }}\n{% if y %}",
         "\nA{{\n\n x }}\n{% if y %}", "\nH\n"},
        {"<t:running-footer>\r\n</t:running-footer>{%- if y %}{% endif %}", "{%-\n if y %}{% endif %}",
         std::nullopt, "\r\n"},
        {"A<t:running-footer>\n</t:running-footer>", "A", std::nullopt, "\n"},
    };
    for (const Case& c : cases) {
        auto cut = cut_regions(c.source);
        ASSERT_TRUE(cut.has_value()) << c.source << ": " << cut.error().message;
        EXPECT_EQ(cut->rest.text, c.rest) << c.source;
        EXPECT_EQ(inner_of(cut->header), c.header) << c.source;
        EXPECT_EQ(inner_of(cut->footer), c.footer) << c.source;
        EXPECT_TRUE(cut->lints.empty()) << c.source;
    }
}

TEST(Regions, PositionsAreTheTemplates) {
    const std::string_view source =
        "<p>\n<t:running-header>\nA <b>H</b></t:running-header>{{ x }} <t:running-footer\n"
        "class='f'>F\n{{ y }}</t:running-footer>{% if z %}";
    auto cut = cut_regions(source);
    ASSERT_TRUE(cut.has_value());
    // A header from line 2 (its content starts there), a footer from line 4.
    EXPECT_EQ(cut->header->first_line, 2u);
    EXPECT_EQ(cut->footer->first_line, 4u);
    for (const auto* derived : {&cut->rest, &cut->header->inner, &cut->footer->inner}) {
        for (const std::string_view word : {"{{ x", "x }}", "H</b>", "F\n", "{{ y", "{% if"}) {
            const std::size_t at = derived->text.find(word);
            if (at == std::string::npos) continue;
            EXPECT_EQ(source.substr(derived->origin_of(at), word.size()), word) << derived->text;
        }
    }
    // The rest keeps its lines: the `if` is on line 5.
    const std::size_t if_at = cut->rest.text.find("if z");
    EXPECT_EQ(lines_of(cut->rest.text.substr(0, if_at)), 5u) << cut->rest.text;
}

TEST(Regions, AnUnclosedBandIsASyntaxError) {
    const FaultCase cases[] = {
        {"<p>\n  <t:running-header>H\n<p>Body", "<t:running-header> on line 2 has no closing "
                                                "</t:running-header>", {2, 3, 6}},
        {"B<t:running-footer class='x'", "<t:running-footer> on line 1 has no closing "
                                         "</t:running-footer>", {1, 2, 1}},
        // A second band that is not closed.
        {"<t:running-header>A</t:running-header>\n<t:running-header>B",
         "<t:running-header> on line 2 has no closing </t:running-header>", {2, 1, 39}},
        // Its closing tag in a comment does not close it.
        {"<t:running-footer>F{# </t:running-footer> #}", "<t:running-footer> on line 1 has no "
                                                         "closing </t:running-footer>", {1, 1, 0}},
    };
    for (const FaultCase& c : cases) expect_fault(cut_regions(c.source), c);
}

TEST(Regions, ABandInsideABlockTagIsReported) {
    struct Case {
        std::string_view source;
        std::vector<std::string_view> messages;
    };
    const std::string_view every_page =
        " is used on every page: running bands are cut out before the template runs";
    const Case cases[] = {
        {"{% if x %}<t:running-header>H</t:running-header>{% endif %}",
         {"<t:running-header> inside {% if %}"}},
        {"{% for i in xs %}{% if i %}{% endif %}\n<t:running-footer>F</t:running-footer>{% endfor %}",
         {"<t:running-footer> inside {% for %}"}},
        {"{% macro m() %}<t:running-header>H</t:running-header>{% endmacro %}"
         "{% set s %}<t:running-footer>F</t:running-footer>{% endset %}",
         {"<t:running-header> inside {% macro %}", "<t:running-footer> inside {% set %}"}},
        // Closed blocks, a set of a value and tags in text do not count.
        {"{% if a %}{% endif %}{% set v = 1 %}{% set w = (a == b) %}{{ '{% if' }}"
         "<t:running-header>H</t:running-header>",
         {}},
    };
    for (const Case& c : cases) {
        auto cut = cut_regions(c.source);
        ASSERT_TRUE(cut.has_value()) << c.source;
        std::vector<std::string> expected;
        for (std::string_view m : c.messages) expected.push_back(std::string(m) + std::string(every_page));
        std::vector<std::string> messages;
        for (const error::Lint& lint : cut->lints) {
            EXPECT_EQ(lint.code, error::LintCode::UnsupportedHtml);
            messages.push_back(lint.message);
        }
        EXPECT_EQ(messages, expected) << c.source;
    }
    auto cut = cut_regions("{% if x %}\n  <t:running-header>H</t:running-header>{% endif %}");
    ASSERT_TRUE(cut.has_value());
    ASSERT_EQ(cut->lints.size(), 1u);
    EXPECT_EQ(cut->lints[0].span, (error::Span{2, 3, 13}));
}

TEST(Regions, ReplaceCodePagesThenPage) {
    auto both = [](std::string_view s) {
        using template_::regions::Derived;
        using template_::regions::replace_code;
        return replace_code(replace_code(Derived::as_written(s), "pages", "page.total"), "page",
                            "page.number")
            .text;
    };
    struct Case {
        std::string_view source;
        std::string_view out;
    };
    const Case cases[] = {
        {"<t:pages/>|<t:pages />|<t:pages></t:pages>",
         "{{ page.total }}|{{ page.total }}|{{ page.total }}"},
        {"<t:page class=\"n\"/>", "{{ page.number }}"},
        {"<t:page class=\"n\"></t:page>", "<t:page class=\"n\"></t:page>"},
        {"<t:page>1</t:page>", "<t:page>1</t:page>"},
        {"<t:page-master/>", "{{ page.number }}"},
        {"Page <t:page/> of <t:pages/>", "Page {{ page.number }} of {{ page.total }}"},
        // A tag's line breaks stay inside the code; text in tags is not replaced.
        {"<t:page\n  class='n'\n/>", "{{ page.number\n\n }}"},
        {"{# <t:page/> #}{{ '<t:pages/>' }}", "{# <t:page/> #}{{ '<t:pages/>' }}"},
    };
    for (const Case& c : cases) EXPECT_EQ(both(c.source), c.out) << c.source;
}
