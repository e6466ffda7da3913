#include <gtest/gtest.h>

#include "template/markup.hpp"

using namespace vellum;
using template_::markup::parse;

namespace {

// A compact text form of a tree: elements as name[attr=value,...](children),
// t: kinds as t:kind, text quoted.
std::string show(const node::Document& doc);

std::string show_node(const node::Node& n) {
    if (n.is_text()) return "\"" + n.as_text() + "\"";
    const node::Element& e = n.as_element();
    std::string out = e.t() ? "t:" + std::string(node::t_name(*e.t()))
                            : std::get<std::string>(e.name);
    if (!e.attrs.empty()) {
        out += "[";
        for (std::size_t i = 0; i < e.attrs.size(); ++i) {
            if (i > 0) out += ",";
            out += e.attrs[i].name + "=" + e.attrs[i].value;
        }
        out += "]";
    }
    if (!e.children.empty()) out += "(" + show(e.children) + ")";
    return out;
}

std::string show(const node::Document& doc) {
    std::string out;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        if (i > 0) out += " ";
        out += show_node(doc[i]);
    }
    return out;
}

}  // namespace

TEST(Markup, BuildsTheBodyChildren) {
    struct Case {
        std::string_view html;
        std::string_view tree;
    };
    const Case cases[] = {
        {"", ""},
        {"hello <b>world</b>", "\"hello \" b(\"world\")"},
        {"  \n<p>x</p>", "p(\"x\")"},
        {"a<!-- c -->b", "\"a\" \"b\""},
        {"<html lang=en><body class=x><p>1</p></body></html>", "p(\"1\")"},
        {"<style>p{}</style><title>T</title><p>x</p>", "p(\"x\")"},
        {"<p title=\"a &amp; b\" hidden data-x='&lt;'>&euro;&#x41;</p>",
         "p[title=a & b,hidden=,data-x=<](\"\u20ACA\")"},
        // Self-closing t: tags do not swallow what follows.
        {"<p>Page <t:page/> of <t:pages />.</p>", "p(\"Page \" t:page \" of \" t:pages \".\")"},
        {"<t:footnote mark=\"*\"/>x", "t:footnote[mark=*] \"x\""},
        {"<T:PAGES/>after", "t:pages \"after\""},
        {"<t:footnote>note <b>b</b></t:footnote>", "t:footnote(\"note \" b(\"b\"))"},
        // Unknown elements close by name: the misnested end tag closes both.
        {"<t:endnote><t:anchor></t:endnote>after", "t:endnote(t:anchor) \"after\""},
        {"<t:footnote>open", "t:footnote(\"open\")"},
        {"<svg><a xlink:href=\"#x\"/></svg>", "svg(a[href=#x])"},
    };
    for (const Case& c : cases) {
        auto doc = parse(c.html);
        ASSERT_TRUE(doc.has_value()) << c.html << ": " << doc.error().message;
        EXPECT_EQ(show(*doc), c.tree) << c.html;
    }
}

TEST(Markup, PrePassExpandsOnlySelfClosingTTags) {
    using template_::markup::expand_self_closing;
    EXPECT_EQ(expand_self_closing("<t:page/>"), "<t:page></t:page>");
    EXPECT_EQ(expand_self_closing("<t:pages class=\"a\" />"), "<t:pages class=\"a\" ></t:pages>");
    EXPECT_EQ(expand_self_closing("<T:Pages/>"), "<T:Pages></T:Pages>");
    EXPECT_EQ(expand_self_closing("<br/><t:page></t:page>"), "<br/><t:page></t:page>");
    // The first ">" ends the tag, even inside a quoted value.
    EXPECT_EQ(expand_self_closing("<t:anchor name=\"a>b\"/>"), "<t:anchor name=\"a>b\"/>");
    EXPECT_EQ(expand_self_closing("x <t:page"), "x <t:page");
}

TEST(Markup, UnknownTElementFailsTheParse) {
    struct Case {
        std::string_view html;
        std::string_view message;
    };
    const Case cases[] = {
        {"<p><t:nope>x</t:nope></p>", "unknown t: element 't:nope'"},
        {"<t:>x</t:>", "unknown t: element 't:'"},
        {"<t:first></t:first><t:second></t:second>", "unknown t: element 't:first'"},
        {"<t:page-masters/>", "unknown t: element 't:page-masters'"},
    };
    for (const Case& c : cases) {
        auto doc = parse(c.html);
        ASSERT_FALSE(doc.has_value()) << c.html;
        EXPECT_EQ(doc.error().message, c.message);
        EXPECT_EQ(doc.error().code, error::ErrorCode::UnknownElement);
        EXPECT_EQ(doc.error().span, error::Span{});
    }
}

TEST(Markup, NestingIsLimitedTo256Elements) {
    auto nested = [](int depth) {
        std::string html;
        for (int i = 0; i < depth; ++i) html += "<span>";
        html += "x";
        return html;
    };
    auto ok = parse(nested(256));
    ASSERT_TRUE(ok.has_value());
    const node::Node* n = &(*ok)[0];
    int depth = 1;
    while (!n->as_element().children.front().is_text()) {
        n = &n->as_element().children.front();
        ++depth;
    }
    EXPECT_EQ(depth, 256);

    // The parse stops building the tree at the first element past the
    // limit; 200,000 levels would take the parser minutes to finish.
    for (int depth_over : {257, 5000, 200000}) {
        auto deep = parse(nested(depth_over));
        ASSERT_FALSE(deep.has_value());
        EXPECT_EQ(deep.error().message, "document nesting is deeper than 256 elements");
        EXPECT_EQ(deep.error().code, error::ErrorCode::Render);
    }
    // Nesting through implied elements counts the same; the thread's parser
    // still parses normally afterwards.
    std::string tables;
    for (int i = 0; i < 70; ++i) tables += "<table><tr><td>";
    EXPECT_FALSE(parse(tables).has_value());
    auto after = parse("<p>x</p>");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(show(*after), "p(\"x\")");
}

TEST(Markup, TextTheParserTrimmedTakesMoreTextSafely) {
    // The parser drops the leading white space of a document's first text
    // (and of text after head elements) without shrinking the string's
    // capacity; text merged into that node later, here the remains of an
    // unterminated tag or text after an ignored end tag, overran the string
    // (an overlapping copy under ASan).
    struct Case {
        std::string_view html;
        std::string_view tree;
    };
    const Case cases[] = {
        {"                    x <dddddddddddd", "\"x dddddddddddd\""},
        {"<title>t</title>                    x <dddddddddddd", "\"x dddddddddddd\""},
        {"                    x </i>yyyyyyyyy", "\"x yyyyyyyyy\""},
    };
    for (const Case& c : cases) {
        auto doc = parse(c.html);
        ASSERT_TRUE(doc.has_value()) << c.html;
        EXPECT_EQ(show(*doc), c.tree) << c.html;
    }
}

TEST(Markup, RootsCarryHtmlAndBodyAttributes) {
    auto parsed = template_::markup::parse_with_roots("<html lang=de><body class=b>x</body></html>");
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->roots.size(), 2u);
    EXPECT_EQ(show_node(node::Node::element(parsed->roots[0])), "html[lang=de]");
    EXPECT_EQ(show_node(node::Node::element(parsed->roots[1])), "body[class=b]");
    EXPECT_EQ(show(parsed->document), "\"x\"");
}

TEST(Markup, ElementNamesStayRightAcrossManyDistinctTags) {
    // Unknown elements get tag ids of their own, past any small table: each
    // name, repeated or new, must come out as written.
    std::string html, expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string name = "x-" + std::to_string(i);
        html += "<" + name + ">a</" + name + "><p>b</p><t:anchor name=n></t:anchor>";
        expected += (i > 0 ? " " : "") + name + "(\"a\") p(\"b\") t:anchor[name=n]";
    }
    html += "<x-7><x-4999 k=v>c</x-4999></x-7>";
    expected += " x-7(x-4999[k=v](\"c\"))";
    auto doc = parse(html);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(show(*doc), expected);
}
