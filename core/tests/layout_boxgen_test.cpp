/*
 * Tests box generation, which turns styled node trees into layout boxes of block, inline, flex,
 * grid, table or t: element kind, and checks the fragments some of those boxes lay out into. The
 * helpers el, tel and txt build styled elements and text nodes, each element with its own shared
 * computed style. box_of builds one top-level element's box with a fresh BuildCtx. items, blocks
 * and texts flatten a box's content so expectations compare as plain vectors. lay_out runs the
 * whole layout pass so tests can check fragment fields as well as boxes.
 */
#include <gtest/gtest.h>

#include "layout/boxgen.hpp"
#include "layout/layout.hpp"

using namespace vellum;
using namespace vellum::layout::boxgen;
using layout::fragment::Role;
using style::cascade::ComputedStyle;

namespace {

using Entries = std::vector<ComputedStyle::Entry>;

// Builds an ordinary element from its tag name, computed style entries, children and attributes.
// Every argument after the name defaults to empty, so el("p") is a bare paragraph with no style.
StyledNode el(std::string name, Entries style = {}, std::vector<StyledNode> children = {},
              std::vector<node::Attr> attrs = {}) {
    return StyledNode{StyledElement{std::move(name), std::move(attrs),
                                    std::make_shared<const ComputedStyle>(std::move(style)),
                                    std::move(children)}};
}

// Builds a t: element, named by a node::TKind instead of a tag. Its argument order differs from
// el: attributes and children come before style.
StyledNode tel(node::TKind kind, std::vector<node::Attr> attrs = {},
               std::vector<StyledNode> children = {}, Entries style = {}) {
    return StyledNode{StyledElement{kind, std::move(attrs),
                                    std::make_shared<const ComputedStyle>(std::move(style)),
                                    std::move(children)}};
}

StyledNode txt(std::string text) { return StyledNode{std::move(text)}; }

// Style entries that put an element in inline flow; elements given no style are laid out as blocks
// in these tests.
const Entries INLINE{{"display", "inline"}};

// The box of a single top-level element.
LayoutBox box_of(StyledNode node) {
    // A fresh BuildCtx on each call numbers each top-level box on its own, which is why the
    // expected ids restart at 1 in every case.
    BuildCtx ctx;
    return build_block_box(node.as_element(), ctx);
}

const std::vector<InlineItem>& items(const LayoutBox& box) {
    // std::get throws std::bad_variant_access when the box is not of inline kind, so a test that
    // expects inline content fails at once.
    return std::get<InlineKind>(box.kind).items;
}

const std::vector<LayoutBox>& blocks(const LayoutBox& box) {
    // Throws in the same way when the box does not hold block children.
    return std::get<BlockKind>(box.kind).boxes;
}

// The texts of a box's inline content, markers as "<marker>" and breaks as "<br>".
std::vector<std::string> texts(const LayoutBox& box) {
    std::vector<std::string> out;
    for (const InlineItem& item : items(box)) {
        if (const auto* t = std::get_if<TextItem>(&item)) out.push_back(t->text);
        if (std::holds_alternative<BreakItem>(item)) out.push_back("<br>");
        if (std::holds_alternative<MarkerItem>(item)) out.push_back("<marker>");
        // An atomic box is shown as one placeholder and its content is not expanded; each item
        // matches at most one alternative.
        if (std::holds_alternative<AtomicItem>(item)) out.push_back("<atomic>");
    }
    return out;
}

using Texts = std::vector<std::string>;

using layout::fragment::Fragment;

// The root fragment of top-level nodes laid out 300 wide, without fonts.
Fragment lay_out(const std::vector<StyledNode>& nodes) {
    // Diagnostics are collected but never read; only the fragment tree is checked.
    error::Diagnostics diagnostics;
    return layout::layout(nodes, std::make_shared<text::registry::FontRegistry>(), diagnostics, 300);
}

}  // namespace

TEST(LayoutBoxgen, InlineContentAndAnonymousParagraphs) {
    EXPECT_EQ(texts(box_of(el("div", {}, {txt("hello")}))), Texts{"hello"});

    // Inline runs on either side of a block child are wrapped in anonymous paragraphs, so the
    // div's three children become three blocks.
    const LayoutBox mixed = box_of(el("div", {}, {txt("a"), el("p", {}, {txt("b")}), txt("c")}));
    ASSERT_EQ(blocks(mixed).size(), 3u);
    const LayoutBox& first = blocks(mixed)[0];
    const LayoutBox& p = blocks(mixed)[1];
    const LayoutBox& last = blocks(mixed)[2];
    EXPECT_EQ(first.role, Role::Paragraph);
    EXPECT_EQ(texts(first), Texts{"a"});
    EXPECT_EQ(p.role, Role::Paragraph);
    EXPECT_EQ(texts(p), Texts{"b"});
    EXPECT_EQ(texts(last), Texts{"c"});
    // Ids: div 1, text a 2, p 3, text b 4, text c 5, then the anonymous boxes.
    EXPECT_EQ(mixed.id, 1u);
    EXPECT_EQ(p.id, 3u);
    // The anonymous boxes are numbered after every source node, so they take ids 6 and 7 rather
    // than sitting between the source ids.
    EXPECT_EQ(first.id, 6u);
    EXPECT_EQ(last.id, 7u);
    EXPECT_TRUE(first.attrs.empty());

    // Runs made only of whitespace (space, newline, U+2003) around a block make no anonymous
    // paragraph, leaving just the p.
    const LayoutBox padded = box_of(el("div", {}, {txt(" \n"), el("p"), txt("\u2003")}));
    ASSERT_EQ(blocks(padded).size(), 1u);
    // A no-break space keeps its anonymous paragraph.
    const LayoutBox kept = box_of(el("div", {}, {txt(" \n"), el("p"), txt(" \u00a0")}));
    ASSERT_EQ(blocks(kept).size(), 2u);
    EXPECT_EQ(texts(blocks(kept)[1]), Texts{" \u00a0"});
    // With no block sibling, whitespace-only text is not dropped; it stays as the div's inline
    // content.
    EXPECT_EQ(texts(box_of(el("div", {}, {txt("  ")}))), Texts{"  "});

    // A br between two spaces makes its run non-empty, so the middle anonymous paragraph keeps the
    // spaces and the break.
    const LayoutBox breaks = box_of(el("div", {}, {el("p"), txt(" "), el("br"), txt(" "), el("p")}));
    ASSERT_EQ(blocks(breaks).size(), 3u);
    EXPECT_EQ(texts(blocks(breaks)[1]), (Texts{" ", "<br>", " "}));
}

TEST(LayoutBoxgen, InlineElementsFlattenAndBlocksInsideThemAreAtomic) {
    const LayoutBox div = box_of(el("div", {}, {el("span", {{"display", "inline"}, {"color", "red"}},
                                                   {txt("x"), el("div", {}, {txt("inner")})})}));
    // The span is flattened: its text becomes a TextItem and the block div inside it becomes an
    // AtomicItem, so two items in all.
    ASSERT_EQ(items(div).size(), 2u);
    const auto& text = std::get<TextItem>(items(div)[0]);
    EXPECT_EQ(text.text, "x");
    // A flattened text item carries the computed style of the inline element around it.
    EXPECT_EQ(*text.style->find("color"), "red");
    const auto& atomic = std::get<AtomicItem>(items(div)[1]);
    EXPECT_EQ(texts(*atomic.box), Texts{"inner"});

    // An inline-block element is not flattened; it becomes one atomic item.
    const LayoutBox ib = box_of(el("div", {}, {el("span", {{"display", "inline-block"}}, {txt("y")})}));
    EXPECT_EQ(texts(ib), Texts{"<atomic>"});

    // An inline image is an atomic box, not flattened away.
    const LayoutBox icon =
        box_of(el("p", {}, {txt("see "), el("img", INLINE, {}, {{"src", "i.png"}}), txt(" here")}));
    EXPECT_EQ(texts(icon), (Texts{"see ", "<atomic>", " here"}));
    // The image's src attribute is stored on the atomic box it becomes.
    EXPECT_EQ(std::get<AtomicItem>(items(icon)[1]).box->image_src, "i.png");
}

TEST(LayoutBoxgen, HiddenElementsAreLeftOut) {
    struct Case {
        Entries style;
        bool hidden;
    };
    // Opacity of zero or below hides; a zero or tiny size hides only together with overflow
    // hidden; a value that does not parse as a number does not hide.
    const Case cases[] = {
        {{{"display", "none"}}, true},
        {{{"visibility", "hidden"}}, true},
        {{{"opacity", "0"}}, true},
        {{{"opacity", "-1"}}, true},
        {{{"clip", "rect(0 0 0 0)"}}, true},
        {{{"clip-path", "inset(50%)"}}, true},
        {{{"width", "1px"}, {"height", "1px"}, {"overflow", "hidden"}}, true},
        {{{"width", "0"}, {"height", "0px"}, {"overflow-y", "hidden"}}, true},
        {{{"opacity", "0.5"}}, false},
        {{{"opacity", "-inf"}}, false},  // unreadable, not a number at or below 0
        {{{"visibility", "collapse"}}, false},
        {{{"width", "1px"}, {"height", "1px"}}, false},
        {{{"clip-path", "inset(10%)"}}, false},
        {{}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // is_hidden is checked on the style alone, then through box building.
        EXPECT_EQ(is_hidden(ComputedStyle(c.style)), c.hidden);
        const LayoutBox div = box_of(el("div", {}, {el("p", c.style, {txt("x")})}));
        if (c.hidden) {
            // Once its only child is left out, the div has inline kind with no items; items()
            // would throw if the div were still a block container.
            EXPECT_TRUE(items(div).empty());
        } else {
            EXPECT_EQ(blocks(div).size(), 1u);
        }
    }
}

// Scripts, style sheets, templates and anything with the hidden attribute
// make no box, whatever their style, in block flow, inline content, flex
// containers and table rows alike.
TEST(LayoutBoxgen, ElementsThatAreNotContentAreLeftOut) {
    struct Case {
        std::string name;
        std::vector<node::Attr> attrs;
        bool left_out;
    };
    // The hidden attribute hides whatever its value, even "false"; only its exact name counts, so
    // data-hidden does not.
    const Case cases[] = {
        {"script", {}, true},
        {"style", {}, true},
        {"template", {}, true},
        {"p", {{"hidden", ""}}, true},
        {"p", {{"class", "x"}, {"hidden", "false"}}, true},
        {"noscript", {}, false},
        {"p", {{"data-hidden", ""}}, false},
    };
    const Entries FLEX{{"display", "flex"}};
    const Entries ROW{{"display", "table-row"}};
    for (const Case& c : cases) {
        // The last attribute name in the trace tells the two hidden p cases apart.
        SCOPED_TRACE(c.name + (c.attrs.empty() ? "" : " " + c.attrs.back().name));
        // An author style that would show it does not.
        const auto element = [&](const Entries& style) {
            return el(c.name, style, {txt("x")}, c.attrs);
        };
        const LayoutBox flow = box_of(el("div", {}, {txt("a"), element({}), txt("b")}));
        // Leaving the element out leaves only the texts a and b, so the div's content is inline;
        // when kept, the block splits it into blocks.
        EXPECT_EQ(std::holds_alternative<InlineKind>(flow.kind), c.left_out);
        const LayoutBox line = box_of(el("p", {}, {txt("a"), element(INLINE), txt("b")}));
        EXPECT_EQ(texts(line), c.left_out ? (Texts{"a", "b"}) : (Texts{"a", "x", "b"}));
        const LayoutBox flex = box_of(el("div", FLEX, {element({})}));
        // In a flex container the element would be the only item, so an empty item list means it
        // was left out.
        EXPECT_EQ(std::get<FlexKind>(flex.kind).items.empty(), c.left_out);
        const LayoutBox table = box_of(el("table", {{"display", "table"}},
                                          {el("tr", ROW, {element({{"display", "table-cell"}})})}));
        // The row holds its cells as block children, so an empty first row means the cell was left
        // out.
        EXPECT_EQ(blocks(std::get<TableKind>(table.kind).boxes.at(0)).empty(), c.left_out);
    }
}

TEST(LayoutBoxgen, TElementsBecomeMarkersOrTElementBoxes) {
    const LayoutBox p = box_of(el(
        "p", {},
        {txt("a"), tel(node::TKind::Footnote, {}, {txt("body")}),
         tel(node::TKind::Anchor, {{"name", "intro"}}), tel(node::TKind::Anchor, {{"name", ""}})}));
    // Inline t: elements become marker items and take no text.
    EXPECT_EQ(texts(p), (Texts{"a", "<marker>", "<marker>", "<marker>"}));
    EXPECT_EQ(std::get<MarkerItem>(items(p)[1]).kind, node::TKind::Footnote);
    // A footnote marker carries no name; an anchor with an empty name also gets nullopt rather
    // than "".
    EXPECT_EQ(std::get<MarkerItem>(items(p)[1]).name, std::nullopt);
    EXPECT_EQ(std::get<MarkerItem>(items(p)[2]).name, "intro");
    EXPECT_EQ(std::get<MarkerItem>(items(p)[3]).name, std::nullopt);

    const LayoutBox master = box_of(tel(node::TKind::PageMaster, {}, {el("p", {}, {txt("x")})}));
    // A top-level t: element becomes a TElementKind box with no role, its children kept inside it.
    EXPECT_EQ(std::get<TElementKind>(master.kind).kind, node::TKind::PageMaster);
    EXPECT_EQ(master.role, Role::None);

    // A hidden style does not remove a t: element.
    const LayoutBox div =
        box_of(el("div", {}, {tel(node::TKind::Region, {}, {}, {{"display", "none"}})}));
    EXPECT_EQ(blocks(div).size(), 1u);
}

// The source indices of the footnotes in a box tree, in tree order.
void footnotes_in(const LayoutBox& box, std::vector<std::uint32_t>& out) {
    if (box.footnote) out.push_back(*box.footnote);
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, InlineKind>) {
                for (const InlineItem& item : kind.items) {
                    if (const auto* m = std::get_if<MarkerItem>(&item); m && m->footnote) {
                        out.push_back(*m->footnote);
                    }
                    if (const auto* a = std::get_if<AtomicItem>(&item)) footnotes_in(*a->box, out);
                }
            } else if constexpr (std::is_same_v<Kind, BlockKind> || std::is_same_v<Kind, TableKind>) {
                for (const LayoutBox& b : kind.boxes) footnotes_in(b, out);
            } else if constexpr (std::is_same_v<Kind, FlexKind> || std::is_same_v<Kind, GridKind>) {
                for (const LayoutBox& b : kind.items) footnotes_in(b, out);
            }
        },
        box.kind);
}

TEST(LayoutBoxgen, FootnotesKeepTheirDocumentIndex) {
    // Footnotes are counted in document order, as their sources are
    // collected from the document tree: one that lays out nothing still
    // takes its index, and one inside a footnote belongs to the outer one.
    const Entries NONE{{"display", "none"}};
    const auto fn = [](std::vector<StyledNode> body = {}) {
        return tel(node::TKind::Footnote, {}, std::move(body));
    };
    const StyledNode doc = el(
        "div", {},
        {el("p", {}, {el("span", NONE, {fn()}), txt("a"), fn({fn()})}),       // 0 hidden, 1
         tel(node::TKind::PageMaster, {}, {el("p", {}, {fn()})}),            // 2 not laid out
         el("p", {}, {tel(node::TKind::Anchor, {{"name", "x"}}, {fn()}), fn()}),  // 3, 4
         el("div", NONE, {fn(), el("p", {}, {fn()})}),                       // 5, 6 hidden
         el("input", {}, {fn()}, {{"type", "submit"}, {"value", "Go"}}),      // 7 not laid out
         el("div", {{"display", "flex"}}, {el("span", NONE, {fn()}), fn()}),  // 8 hidden, 9
         el("p", {}, {el("br", {}, {fn()}), fn()}),                          // 10, 11
         // In a table: an anonymous cell, a hidden child after it, a cell.
         el("div", {{"display", "table"}},
            {txt("x"), fn(), el("span", NONE, {fn()}),                       // 12, 13 hidden
             el("div", {{"display", "table-cell"}}, {fn()})})});             // 14
    const LayoutBox div = box_of(doc);
    std::vector<std::uint32_t> found;
    footnotes_in(div, found);
    // Only footnotes that make a box appear. Index 0, 5, 6, 8 and 13 are hidden. Index 2 sits in a
    // page master, 3 in an anchor, 7 in an input and 10 in a br, and none of these is laid out.
    // All of them still use up their numbers.
    EXPECT_EQ(found, (std::vector<std::uint32_t>{1, 4, 9, 11, 12, 14}));
    // Laid out, each call's fragment carries its index, a footnote boxed in
    // a flex container (9) among them.
    std::vector<std::uint32_t> laid;
    // A generic lambda cannot name itself, so it takes itself as self to recurse; it collects
    // marker footnote indices in pre-order.
    const auto calls = [&](const auto& self, const Fragment& f) -> void {
        const auto* m = std::get_if<layout::fragment::MarkerContent>(&f.content);
        if (m != nullptr && m->footnote) laid.push_back(*m->footnote);
        for (const Fragment& child : f.children) self(self, child);
    };
    calls(calls, lay_out({doc}));
    // The fragment tree yields the same indices in the same order as the box tree.
    EXPECT_EQ(laid, found);
}

// Each inline item as its text (or kind) and the link it belongs to.
std::vector<std::string> linked(const LayoutBox& box) {
    std::vector<std::string> out;
    for (const InlineItem& item : items(box)) {
        std::string entry;
        const std::string* link = nullptr;
        if (const auto* t = std::get_if<TextItem>(&item)) {
            entry = t->text;
            // A null pointer means the text is not inside an internal link.
            link = t->link.get();
        } else if (const auto* a = std::get_if<AtomicItem>(&item)) {
            entry = "<atomic>";
            link = a->link.get();
        } else {
            entry = "<other>";
        }
        if (link != nullptr) entry += "@" + *link;
        out.push_back(entry);
    }
    return out;
}

TEST(LayoutBoxgen, InternalLinksAreInlineText) {
    auto link = [](std::string href, std::vector<StyledNode> content = {txt("t")}) {
        return box_of(el("div", {}, {txt("a "), el("a", INLINE, std::move(content), {{"href", std::move(href)}}),
                                     txt(" b")}));
    };
    // Only an href of the form "#name" links, and its target is stored without the '#'. A bare "#"
    // links nothing, and neither does a full URL with a fragment.
    EXPECT_EQ(linked(link("#top")), (Texts{"a ", "t@top", " b"}));
    EXPECT_EQ(linked(link("#")), (Texts{"a ", "t", " b"}));
    EXPECT_EQ(linked(link("https://x/#a")), (Texts{"a ", "t", " b"}));
    // Everything inside belongs to the link, boxes and nested elements too;
    // a link nested inside keeps its own content.
    const LayoutBox nested = link(
        "#out", {txt("x"), el("b", INLINE, {txt("y")}),
                 el("span", {{"display", "inline-block"}}, {txt("z")}), el("br"),
                 el("a", INLINE, {txt("in")}, {{"href", "#in"}}), txt("w")});
    // The br shows as "<other>" because linked reads no link from breaks. The nested link's text
    // takes "in" rather than the outer target.
    EXPECT_EQ(linked(nested), (Texts{"a ", "x@out", "y@out", "<atomic>@out", "<other>", "in@in",
                                     "w@out", " b"}));
    // One link's items share one target.
    const auto& x = std::get<TextItem>(items(nested)[1]);
    const auto& w = std::get<TextItem>(items(nested)[6]);
    // Comparing shared pointers tests identity: the items of one link point to one shared target
    // string.
    EXPECT_EQ(x.link, w.link);
    // A link set as an inline-block is one atomic box; its fragment links.
    const LayoutBox block = box_of(el("div", {}, {el("a", {{"display", "inline-block"}}, {txt("t")},
                                                     {{"href", "#top"}})}));
    // The atomic item of an inline-block link has no link of its own; the link sits inside its
    // box.
    EXPECT_EQ(linked(block), Texts{"<atomic>"});
}

TEST(LayoutBoxgen, ImageAndMaskSources) {
    struct Case {
        StyledNode node;
        std::optional<std::string> src;
        bool replaced;
    };
    // For img, a blank src falls back to data-src, and srcset yields its first candidate. A src
    // with other content is kept untrimmed. A CSS background image sets image_src but is not a
    // replaced source, even on an img.
    Case cases[] = {
        {el("img", {}, {}, {{"src", " "}, {"data-src", "x.png"}}), "x.png", true},
        {el("img", {}, {}, {{"srcset", "small.png 1x, big.png 2x"}}), "small.png", true},
        {el("img", {}, {}, {{"src", " a b.png"}}), " a b.png", true},
        {el("div", {{"background-image", "url('bg.png')"}}), "bg.png", false},
        {el("div", {{"background", "#fff url(\"b.png\") no-repeat"}}), "b.png", false},
        // The URL stops at the ")" closing url(: the rest is not part of it.
        {el("div", {{"background-image", "url(a.png), url(b.png)"}}), "a.png", false},
        {el("div", {{"background-image", "url(a(1).png)"}}), "a(1).png", false},
        {el("div", {{"background-image", "url()"}}), std::nullopt, false},
        {el("img", {{"background-image", "url(bg.png)"}}), "bg.png", false},
        {el("p", {}, {}, {{"src", "x.png"}}), std::nullopt, false},
    };
    // The cases are moved from, so the array is not const.
    for (Case& c : cases) {
        const LayoutBox b = box_of(std::move(c.node));
        EXPECT_EQ(b.image_src, c.src);
        EXPECT_EQ(b.src_is_replaced, c.replaced);
    }
    // An img without alt gets an empty alt; a non-image element gets nullopt.
    EXPECT_EQ(box_of(el("img")).alt, "");
    EXPECT_EQ(box_of(el("img", {}, {}, {{"alt", "Logo"}})).alt, "Logo");
    EXPECT_EQ(box_of(el("div")).alt, std::nullopt);

    // When mask-image is none, the prefixed mask shorthand supplies the mask URL; a gradient mask
    // gives no source.
    EXPECT_EQ(box_of(el("div", {{"mask-image", "none"}, {"-webkit-mask", "url(m.svg) center"}})).mask_src,
              "m.svg");
    EXPECT_EQ(box_of(el("div", {{"mask", "linear-gradient(red, blue)"}})).mask_src, std::nullopt);

    // Quotes and the spaces around them are stripped, and text after the closing parenthesis is
    // ignored. An uppercase URL( is not recognized, and an unclosed url( yields nothing.
    EXPECT_EQ(url_token("url(  \"x.png\"  )"), "x.png");
    EXPECT_EQ(url_token("URL(x.png)"), std::nullopt);
    EXPECT_EQ(url_token("url(x.png"), std::nullopt);
    EXPECT_EQ(url_token("url(x.png) repeat"), "x.png");
}

TEST(LayoutBoxgen, InputButtonsShowTheirValue) {
    // A submit or button input becomes its value as inline text; an empty value still gives one
    // empty text item.
    EXPECT_EQ(texts(box_of(el("input", INLINE, {}, {{"type", "submit"}, {"value", "Send"}}))),
              Texts{"Send"});
    EXPECT_EQ(texts(box_of(el("input", {}, {}, {{"type", "button"}, {"value", ""}}))), Texts{""});
    for (auto attrs : {std::vector<node::Attr>{{"type", "text"}, {"value", "Name"}},
                       std::vector<node::Attr>{{"type", "Submit"}, {"value", "Go"}},
                       std::vector<node::Attr>{{"type", "submit"}}}) {
        // Text inputs, a type that differs only in case ("Submit") and a submit with no value all
        // produce no text.
        EXPECT_EQ(texts(box_of(el("input", {}, {}, attrs))), Texts{});
    }
}

TEST(LayoutBoxgen, BoxesKeepTheAttributesLayoutReads) {
    // Links and table spans, every occurrence in document order; nothing else.
    const std::vector<node::Attr> attrs{{"class", "x"}, {"colspan", "2"}, {"href", "#a"},
                                        {"style", "color:red"}, {"rowspan", "3"},
                                        {"colspan", "4"}};
    const std::vector<std::pair<std::string, std::string>> kept{
        {"colspan", "2"}, {"href", "#a"}, {"rowspan", "3"}, {"colspan", "4"}};
    // An ordinary table cell and a t: page element filter their attributes the same way.
    for (const LayoutBox& box : {box_of(el("td", {}, {}, attrs)),
                                 box_of(tel(node::TKind::Page, attrs))}) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const node::Attr& a : box.attrs) got.emplace_back(a.name, a.value);
        EXPECT_EQ(got, kept);
    }
}

TEST(LayoutBoxgen, FlexAndGridContainers) {
    const Entries FLEX{{"display", "flex"}};
    const LayoutBox flex = box_of(
        el("div", FLEX,
           {txt("  "), el("span", INLINE, {txt("a")}), tel(node::TKind::Footnote),
            el("span", {{"display", "none"}}), el("br"), txt("\n")}));
    const auto& flex_items = std::get<FlexKind>(flex.kind).items;
    // Whitespace-only runs and the display:none span give no item, leaving the span, the footnote
    // box and the br run.
    ASSERT_EQ(flex_items.size(), 3u);
    EXPECT_EQ(texts(flex_items[0]), Texts{"a"});
    EXPECT_EQ(std::get<TElementKind>(flex_items[1].kind).kind, node::TKind::Footnote);
    EXPECT_EQ(texts(flex_items[2]), Texts({"<br>", "\n"}));  // br: with the text after it

    // A br joins the run of text around it, as in browsers: it breaks the
    // line of that anonymous item instead of making an item of its own.
    struct BrCase {
        const char* name;
        std::vector<StyledNode> children;
        std::vector<Texts> items;
    };
    const BrCase br_cases[] = {
        {"an address beside a label",
         {el("span", INLINE, {txt("A")}), txt("s 18"), el("br"), txt("411"), el("br"), txt("S")},
         {{"A"}, {"s 18", "<br>", "411", "<br>", "S"}}},
        {"between two inline elements",
         {el("span", INLINE, {txt("a")}), el("br"), el("span", INLINE, {txt("b")})},
         {{"a"}, {"<br>"}, {"b"}}},
        {"alone", {el("br")}, {{"<br>"}}},
        {"hidden", {txt("a"), el("br", {{"display", "none"}}), txt("b")}, {{"a", "b"}}},
    };
    // The same br cases are run for flex and grid containers, since both box their children as
    // items.
    for (const char* display : {"flex", "grid"}) {
        for (const BrCase& c : br_cases) {
            const LayoutBox box = box_of(el("div", {{"display", display}}, c.children));
            // Pick the item list that matches the container's kind.
            const std::vector<LayoutBox>& kids = std::holds_alternative<FlexKind>(box.kind)
                                                     ? std::get<FlexKind>(box.kind).items
                                                     : std::get<GridKind>(box.kind).items;
            std::vector<Texts> got;
            for (const LayoutBox& kid : kids) got.push_back(texts(kid));
            EXPECT_EQ(got, c.items) << display << ": " << c.name;
        }
    }

    // Text directly inside a flex container shows: each run becomes an
    // anonymous item, in order with the element items.
    const LayoutBox total = box_of(el("div", FLEX, {txt("Total: "), el("b", INLINE, {txt("5")})}));
    const auto& total_items = std::get<FlexKind>(total.kind).items;
    ASSERT_EQ(total_items.size(), 2u);
    EXPECT_EQ(texts(total_items[0]), Texts{"Total: "});
    // An anonymous item made from a run of text has the paragraph role.
    EXPECT_EQ(total_items[0].role, Role::Paragraph);
    EXPECT_EQ(texts(total_items[1]), Texts{"5"});

    const LayoutBox grid = box_of(el("div", {{"display", "grid"}}, {txt("a"), el("p"), txt("b")}));
    // In a grid, the two text runs become anonymous items on either side of the p, three items in
    // all.
    EXPECT_EQ(std::get<GridKind>(grid.kind).items.size(), 3u);

    // An anchor boxed inside a flex container keeps its name, and its
    // fragment names the destination.
    const StyledNode flexed = el("div", FLEX, {tel(node::TKind::Anchor, {{"name", "sec"}})});
    const LayoutBox anchored = box_of(flexed);
    const LayoutBox& anchor_box = std::get<FlexKind>(anchored.kind).items[0];
    EXPECT_EQ(anchor_box.anchor, "sec");
    const Fragment laid = lay_out({flexed});
    ASSERT_EQ(laid.children.size(), 1u);
    ASSERT_EQ(laid.children[0].children.size(), 1u);
    // The root fragment's first child is the flex container and its only child is the anchor's
    // fragment.
    const Fragment& fields = laid.children[0].children[0];
    EXPECT_EQ(fields.xref.anchor, "sec");
    ASSERT_TRUE(std::holds_alternative<layout::fragment::MarkerContent>(fields.content));
    EXPECT_EQ(std::get<layout::fragment::MarkerContent>(fields.content).kind, node::TKind::Anchor);
}

// What a laid-out box's fragment takes from its box and style.
TEST(LayoutBoxgen, FragmentFieldsOfABox) {
    // The element has two href attributes, and its style sets break, widow/orphan, position and
    // stacking values.
    const StyledNode node = el("h2",
                               {{"break-before", "page"}, {"break-after", "avoid"},
                                {"break-inside", "avoid"}, {"orphans", "4"},
                                {"position", "relative"}, {"z-index", "3"}},
                               {txt("t")}, {{"href", "#top"}, {"href", "#other"}});
    const Fragment laid = lay_out({node});
    ASSERT_EQ(laid.children.size(), 1u);
    const Fragment& f = laid.children[0];
    EXPECT_EQ(f.id, 1u);
    EXPECT_EQ(f.role, Role::Heading);
    EXPECT_EQ(f.heading_level, 2);
    // The first href wins, and its target is stored without the '#'.
    EXPECT_EQ(f.xref.link, "top");
    EXPECT_EQ(f.xref.anchor, std::nullopt);
    EXPECT_EQ(f.break_before, layout::value::BreakRule::Page);
    EXPECT_EQ(f.break_after, layout::value::BreakRule::Avoid);
    EXPECT_TRUE(f.break_inside_avoid);
    EXPECT_EQ(f.orphans, 4);
    // widows is not set, so the fragment keeps 2.
    EXPECT_EQ(f.widows, 2);
    EXPECT_EQ(f.z_index, 3);
    EXPECT_TRUE(f.positioned);
    // A block element's fragment has box content, not text or marker content.
    EXPECT_NE(std::get_if<layout::fragment::BoxContent>(&f.content), nullptr);
}

TEST(LayoutBoxgen, AnonymousBoxesTakeOnlyInheritedProperties) {
    const Entries style{{"--brand", "red"},    {"background-color", "blue"}, {"border", "1px solid"},
                        {"color", "green"},    {"font-size", "20px"},        {"margin", "10px"},
                        {"orphans", "3"},      {"padding", "4px"},           {"widows", "4"},
                        {"width", "50%"},      {"line-height", "2"}};
    const LayoutBox div = box_of(el("div", style, {txt("a"), el("p"), txt("b")}));
    const LayoutBox& anon = blocks(div)[0];
    const Entries expected{{"--brand", "red"}, {"color", "green"}, {"font-size", "20px"},
                           {"line-height", "2"}, {"orphans", "3"}, {"widows", "4"}};
    // Only inherited properties and the custom property reach the anonymous box. Background,
    // border, margin, padding and width stay on the div.
    EXPECT_EQ(*anon.style, ComputedStyle(expected));
    // Both anonymous boxes of one element share one derived style.
    EXPECT_EQ(anon.style.get(), blocks(div)[2].style.get());
}

TEST(LayoutBoxgen, Roles) {
    struct Case {
        std::string_view name;
        Role role;
        int level;
    };
    // A heading level is read from the digits after "h" and must be 1 to 6, so "h06" gives 6 and
    // "h7" and "h0" give no role. The test also expects "h+2" to give level 2.
    const Case cases[] = {
        {"h1", Role::Heading, 1},      {"h6", Role::Heading, 6},    {"h06", Role::Heading, 6},
        {"h+2", Role::Heading, 2},     {"h7", Role::None, 0},       {"h0", Role::None, 0},
        {"h", Role::None, 0},          {"hr", Role::None, 0},       {"p", Role::Paragraph, 0},
        {"li", Role::ListItem, 0},     {"td", Role::DataCell, 0},   {"strong", Role::Span, 0},
        {"section", Role::Division, 0}, {"figure", Role::None, 0},  {"ul", Role::List, 0},
        {"th", Role::HeaderCell, 0},   {"img", Role::Figure, 0},    {"table", Role::Table, 0},
        {"tr", Role::TableRow, 0},
    };
    for (const Case& c : cases) {
        const RoleOf r = role_of(c.name);
        EXPECT_EQ(r.role, c.role) << c.name;
        if (c.role == Role::Heading) {
            EXPECT_EQ(r.heading_level, c.level) << c.name;
        }
        // Building a box for the element gives the same role that role_of returns.
        EXPECT_EQ(box_of(el(std::string(c.name))).role, c.role) << c.name;
    }
    // build_tree wraps the top-level nodes in a root division with id 0. The p gets 1, the text
    // node 2, and the anonymous paragraph around the text 3.
    const LayoutBox root = build_tree({el("p"), txt("x")});
    EXPECT_EQ(root.id, 0u);
    EXPECT_EQ(root.role, Role::Division);
    EXPECT_EQ(blocks(root)[0].id, 1u);
    EXPECT_EQ(blocks(root)[1].id, 3u);  // after the text item (2)
}

// A resolved style follows the context it is asked in (parent font size,
// containing width), whatever was asked before through the same memo.
TEST(LayoutBoxgen, ResolvedStyleFollowsItsContext) {
    struct Context {
        float font_size;
        float width;
    };
    // Contexts 3 and 4 repeat contexts 0 and 2, so a repeated question can be answered from the
    // memo and must give the same numbers as the first time.
    const Context contexts[] = {{16, 300}, {10, 300}, {20, 500}, {16, 300}, {20, 500}};
    struct Case {
        const char* name;
        Entries style;
        float margins[5];  // margin-top in each context
        float font_sizes[5];
    };
    // For example, in "relative size" at parent size 16, the font size is 2em, so 32, and margin
    // 1em uses that own size, so 32. In "percentage", margin 10% of width 300 is 30 and of 500 is
    // 50.
    const Case cases[] = {
        {"absolute", {{"font-size", "12px"}, {"margin", "10px"}},
         {10, 10, 10, 10, 10}, {12, 12, 12, 12, 12}},
        {"em of an absolute size", {{"font-size", "12px"}, {"margin", "1em"}},
         {12, 12, 12, 12, 12}, {12, 12, 12, 12, 12}},
        {"em of the parent's size", {{"margin", "1em"}},
         {16, 10, 20, 16, 20}, {16, 10, 20, 16, 20}},
        {"relative size", {{"font-size", "2em"}, {"margin", "1em"}},
         {32, 20, 40, 32, 40}, {32, 20, 40, 32, 40}},
        {"percentage", {{"font-size", "10px"}, {"margin", "10%"}},
         {30, 30, 50, 30, 50}, {10, 10, 10, 10, 10}},
        {"px without a size", {{"margin", "10px"}},
         {10, 10, 10, 10, 10}, {16, 10, 20, 16, 20}},
    };
    // One memo is shared by every box and context, so stale entries for another context would show
    // up as wrong numbers.
    StyleMemo memo;
    std::vector<LayoutBox> boxes;
    for (const Case& c : cases) boxes.push_back(box_of(el("div", c.style)));
    // One memo for all: each box is asked with the others' answers in it.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (std::size_t k = 0; k < std::size(contexts); ++k) {
            const Context& at = contexts[k];
            // The resolved style is read before the next call to resolved.
            const layout::value::BoxStyle& s = boxes[i].resolved(at.font_size, at.width, memo);
            EXPECT_EQ(s.margin[0], cases[i].margins[k]) << cases[i].name << " in context " << k;
            EXPECT_EQ(s.font_size, cases[i].font_sizes[k]) << cases[i].name << " in context " << k;
        }
    }
}
