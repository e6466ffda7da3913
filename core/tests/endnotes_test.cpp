/*
 * Checks endnotes::expand with a table of small trees. Each case builds a node::Document from
 * three helpers, expands it with a fresh error::Diagnostics, and compares a markup-like rendering
 * of the result with an expected string. It also checks that exactly one lint is reported, and
 * only when notes have no placeholder to list them. Diagnostics are created per case, so lints
 * never carry over from one case to the next.
 */
#include <gtest/gtest.h>

#include "endnotes.hpp"

using namespace vellum;
using node::Node;

namespace {

// Builds a plain element with no attributes, named by a string tag.
Node el(std::string tag, std::vector<Node> children = {}) {
    return Node::element(node::Element{std::move(tag), {}, std::move(children)});
}
// Builds a T element of the given kind with an attribute id=x. The expectations show the attribute
// surviving only on T elements that expand leaves in place.
Node t(node::TKind kind, std::vector<Node> children = {}) {
    return Node::element(node::Element{kind, {{"id", "x"}}, std::move(children)});
}
Node txt(std::string s) { return Node::text(std::move(s)); }

// A compact markup-like rendering of a tree, for table comparisons.
std::string show(const node::Document& nodes) {
    // Text is written bare. Elements are written as <name attrs>children</name>, recursing into
    // children, so nesting in the result shows up as nesting in the string.
    std::string out;
    for (const Node& n : nodes) {
        if (n.is_text()) {
            out += n.as_text();
            continue;
        }
        const node::Element& e = n.as_element();
        // T kinds are prefixed "t:" so they stay apart from ordinary tags of the same spelling;
        // other elements take their string name.
        std::string name = e.t() ? "t:" + std::string(node::t_name(*e.t()))
                                 : std::get<std::string>(e.name);
        out += "<" + name;
        for (const node::Attr& a : e.attrs) out += " " + a.name + "=" + a.value;
        out += ">" + show(e.children) + "</" + name + ">";
    }
    return out;
}

}  // namespace

TEST(Endnotes, Expand) {
    using node::TKind;
    struct Case {
        const char* what;
        node::Document doc;
        std::string expected;
        bool unlisted = false;  // notes no placeholder lists, which are reported
    };
    // The expectations show several rules. Notes are numbered from 1 in document order. Each
    // reference becomes <sup class=endnote-ref>N</sup>. The first top-level placeholder becomes
    // the list, and its own content is dropped. A second top-level placeholder vanishes, while a
    // nested one after placement is kept as is. A note inside a note's content is neither numbered
    // nor moved.
    const Case cases[] = {
        {"two notes and a placeholder at the end",
         {el("p", {txt("a"), t(TKind::Endnote, {txt("one")}), txt("b"),
                   t(TKind::Endnote, {el("em", {txt("two")})})}),
          t(TKind::Endnotes)},
         "<p>a<sup class=endnote-ref>1</sup>b<sup class=endnote-ref>2</sup></p>"
         "<div class=endnotes><div class=endnote>1. one</div>"
         "<div class=endnote>2. <em>two</em></div></div>"},
        {"no placeholder: contents dropped, and reported",
         {el("p", {t(TKind::Endnote, {txt("gone")})})},
         "<p><sup class=endnote-ref>1</sup></p>", true},
        {"placeholder before the reference",
         {t(TKind::Endnotes, {txt("dropped")}), el("p", {t(TKind::Endnote, {txt("n")})})},
         "<div class=endnotes><div class=endnote>1. n</div></div>"
         "<p><sup class=endnote-ref>1</sup></p>"},
        {"two placeholders side by side",
         {t(TKind::Endnote, {txt("n")}), t(TKind::Endnotes), t(TKind::Endnotes)},
         "<sup class=endnote-ref>1</sup><div class=endnotes><div class=endnote>1. n</div></div>"},
        {"later placeholder nested after placement stays",
         {t(TKind::Endnote, {txt("n")}), t(TKind::Endnotes), el("div", {t(TKind::Endnotes)})},
         "<sup class=endnote-ref>1</sup><div class=endnotes><div class=endnote>1. n</div></div>"
         "<div><t:endnotes id=x></t:endnotes></div>"},
        {"no endnotes: placeholders untouched",
         {el("p", {txt("x")}), t(TKind::Endnotes)},
         "<p>x</p><t:endnotes id=x></t:endnotes>"},
        {"an endnote inside an endnote stays in its content",
         {t(TKind::Endnote, {txt("a"), t(TKind::Endnote, {txt("b")})}), t(TKind::Endnotes)},
         "<sup class=endnote-ref>1</sup><div class=endnotes><div class=endnote>1. a"
         "<t:endnote id=x>b</t:endnote></div></div>"},
    };
    for (const Case& c : cases) {
        error::Diagnostics diagnostics;
        EXPECT_EQ(show(endnotes::expand(c.doc, diagnostics)), c.expected) << c.what;
        // ASSERT rather than EXPECT, so that lints[0] below is only read when exactly one lint
        // exists.
        ASSERT_EQ(diagnostics.lints.size(), c.unlisted ? 1u : 0u) << c.what;
        if (c.unlisted) {
            EXPECT_EQ(diagnostics.lints[0].code, error::LintCode::UnsupportedHtml);
            EXPECT_EQ(diagnostics.lints[0].message,
                      "HTML not drawn: <t:endnote> (no <t:endnotes> in the document lists the notes)");
        }
    }
}
