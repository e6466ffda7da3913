#include <gtest/gtest.h>

#include "template/regions.hpp"
#include "template/switch.hpp"

using namespace vellum;
using template_::switch_::desugar;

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
        // No branch: the set alone.
        {"{% switch x %}\n  {% endswitch %}!", "{% set __vpdf_switch_0 = x %}!"},
        // Only a default.
        {"{% switch x %}{% default %}D{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if true %}D{% endif %}"},
        // Commas inside parentheses and brackets do not split.
        {"{% switch x %}{% case 1, (2, 3), [4, 5] %}A{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == 1 or __vpdf_switch_0 == (2, 3) or "
         "__vpdf_switch_0 == [4, 5] %}A{% endif %}"},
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
    };
    for (const Case& c : cases) {
        auto out = desugar(c.source);
        ASSERT_TRUE(out.has_value()) << c.source << ": " << out.error().message;
        EXPECT_EQ(*out, c.rewritten) << c.source;
    }
}

TEST(SwitchDesugar, FaultsAreTemplateSyntaxWithZeroSpan) {
    struct Case {
        std::string_view source;
        std::string_view message;
    };
    const Case cases[] = {
        {"{% switch x %}{% case 1 %}A", "unterminated {% switch %}"},
        {"{% switch x %}{% default %}A{% default %}B{% endswitch %}",
         "multiple {% default %} in {% switch %}"},
        {"{% switch x %}oops{% case 1 %}A{% endswitch %}",
         "text before first {% case %} in {% switch %}"},
        {"{% switch x %}{# note #}{% case 1 %}A{% endswitch %}",
         "text before first {% case %} in {% switch %}"},
        {"{% switch x %}{% if y %}{% endif %}{% case 1 %}A{% endswitch %}",
         "text before first {% case %} in {% switch %}"},
        {"{% switch x %}{% default %}A{% case 1 %}B{% endswitch %}",
         "{% case %} after {% default %}"},
        {"{% case 1 %}", "{% case %} outside of {% switch %}"},
        {"x {% default %}", "{% default %} outside of {% switch %}"},
        {"{% endswitch %}", "{% endswitch %} without {% switch %}"},
        // The first recorded fault wins over a later stray tag.
        {"{% switch x %}junk{% case 1 %}{% endswitch %}{% endswitch %}",
         "text before first {% case %} in {% switch %}"},
        // A quoted comma would be split into two broken literals.
        {"{% switch x %}{% case 'a,b', 'c' %}A{% endswitch %}",
         "comma inside a quoted {% case %} value"},
        {"{% switch x %}{% case \"x\\\",y\" %}A{% endswitch %}",
         "comma inside a quoted {% case %} value"},
    };
    for (const Case& c : cases) {
        auto out = desugar(c.source);
        ASSERT_FALSE(out.has_value()) << c.source;
        EXPECT_EQ(out.error().message, c.message) << c.source;
        EXPECT_EQ(out.error().code, error::ErrorCode::TemplateSyntax);
        EXPECT_EQ(out.error().span, error::Span{});
    }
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
        EXPECT_EQ(out.error().span, error::Span{});
    }
    // A fault recorded before the nesting fault stays the first.
    auto out = desugar("{% switch x %}{% default %}A{% default %}B{% endswitch %}" + nested(200));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, "multiple {% default %} in {% switch %}");
}

TEST(SwitchDesugar, QuotesWithoutCommasStayAsWritten) {
    auto out = desugar("{% switch x %}{% case 'a(b', \"c]\" %}A{% endswitch %}");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == 'a(b' or "
                    "__vpdf_switch_0 == \"c]\" %}A{% endif %}");
}

TEST(Regions, TakeRegion) {
    struct Case {
        std::string_view source;
        std::string_view name;
        std::string_view rest;
        std::optional<std::string_view> inner;
    };
    const Case cases[] = {
        {"<t:running-header class=\"h\">A</t:running-header>B", "running-header", "B", "A"},
        {"x<t:running-footer></t:running-footer>y", "running-footer", "xy", ""},
        {"<t:running-header/>B", "running-header", "<t:running-header/>B", std::nullopt},
        {"<t:running-header>1</t:running-header><t:running-header>2</t:running-header>",
         "running-header", "<t:running-header>2</t:running-header>", "1"},
        {"no region", "running-header", "no region", std::nullopt},
        {"<t:running-header", "running-header", "<t:running-header", std::nullopt},
    };
    for (const Case& c : cases) {
        auto cut = template_::regions::take_region(c.source, c.name);
        EXPECT_EQ(cut.rest, c.rest) << c.source;
        EXPECT_EQ(cut.inner, c.inner) << c.source;
    }
}

TEST(Regions, ReplaceCodePagesThenPage) {
    auto both = [](std::string_view s) {
        using template_::regions::replace_code;
        return replace_code(replace_code(s, "pages", "{{ page.total }}"), "page",
                            "{{ page.number }}");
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
    };
    for (const Case& c : cases) EXPECT_EQ(both(c.source), c.out) << c.source;
}
