// The plain styling walk: context chains, every rule tested against every
// element, no sharing. It is the reference the indexed path of style_tree is
// checked against.
#include "computed.hpp"
#include "matching.hpp"

namespace vellum::style::cascade {

// Candidates are pushed as hints, cellpadding, matching rules, tokens, then inline style.
// pick_winners chooses one per property, and finish_style resolves the result against the parent's
// style. The last entry of chain is the element itself.
ComputedStyle resolve_style(const node::Element& el, const std::vector<Ctx>& chain,
                            const ComputedStyle& parent, const Cascade& cascade) {
    // The nearest table ancestor, for the cellpadding hint.
    const node::Element* table = nullptr;
    // Starting at size - 1 with a post-decrement visits size - 2 down to 0. This skips the element
    // itself and finds the nearest table ancestor first.
    for (std::size_t i = chain.size() - 1; i-- > 0;) {
        if (chain[i].tag && *chain[i].tag == "table") {
            table = chain[i].element;
            break;
        }
    }
    const std::vector<parser::Declaration> hints = hint_decls(el);
    const std::vector<parser::Declaration> padding = cellpadding_decls(el, table);
    const std::vector<parser::Declaration> tokens = token_decls(el, cascade.tokens);
    const std::vector<parser::Declaration> inline_style = style_attr_decls(el);

    std::vector<Cand> cands;
    push_decls(cands, hints, LEVEL_AUTHOR, {0, 0, 0}, 0);
    push_decls(cands, padding, LEVEL_AUTHOR, {0, 0, 0}, 0);
    for (const LeveledRule& r : cascade.rules) {
        bool any = false;
        selector::Specificity best{0, 0, 0};
        // A rule is pushed once, with the highest specificity among its matching selectors. For
        // example, "p, #x" matching both is pushed with the specificity of #x.
        for (const selector::Selector& sel : r.rule.selectors) {
            if (!selector_matches(sel, chain)) continue;
            if (!any || sel.specificity > best) best = sel.specificity;
            any = true;
        }
        if (any) push_decls(cands, r.rule.declarations, r.level, best, r.order);
    }
    push_decls(cands, tokens, LEVEL_TOKEN, {0, 0, 0}, 0);
    push_decls(cands, inline_style, LEVEL_INLINE, {0, 0, 0}, 0);
    StyleMap map = finish_style(pick_winners(cands), parent);
    std::vector<ComputedStyle::Entry> entries(map.begin(), map.end());
    return ComputedStyle(std::move(entries));
}

std::vector<StyledNode> style_siblings(const std::vector<node::Node>& siblings,
                                       const std::vector<Ctx>& chain,
                                       const ComputedStyle& parent, const Cascade& cascade) {
    // positions holds one entry per element sibling, so k counts elements only and text nodes do
    // not advance it.
    const std::vector<Position> positions = sibling_positions(siblings);
    std::vector<Ctx> preceding;
    std::vector<StyledNode> out;
    std::size_t k = 0;
    for (const node::Node& n : siblings) {
        if (n.is_text()) {
            out.push_back(StyledNode{n.as_text()});
            continue;
        }
        const node::Element& el = n.as_element();
        // Each element's chain is a copy ending in its own context, so siblings never see each
        // other as ancestors.
        std::vector<Ctx> own_chain = chain;
        own_chain.push_back(ctx_of(el, positions[k], preceding));
        auto style = std::make_shared<const ComputedStyle>(
            resolve_style(el, own_chain, parent, cascade));
        std::vector<StyledNode> children = style_siblings(el.children, own_chain, *style, cascade);
        out.push_back(StyledNode{StyledElement{el.name, el.attrs, std::move(style),
                                               std::move(children)}});
        // This runs after the element's children are styled, so the element is never among its own
        // preceding siblings. Entries added here carry no preceding list of their own.
        preceding.push_back(ctx_of(el, positions[k], {}));
        ++k;
    }
    return out;
}

std::vector<StyledNode> style_tree_reference(const node::Document& document,
                                             const Cascade& cascade) {
    // html and body are made up without attributes or children so that rules naming them take
    // effect. html is never empty, and body is empty exactly when the document is. html's parent
    // style is a default ComputedStyle.
    const node::Element html{std::string("html"), {}, {}};
    const node::Element body{std::string("body"), {}, {}};
    std::vector<Ctx> chain;
    chain.push_back(ctx_of(html, Position{}, {}));
    chain.back().empty = false;
    const ComputedStyle html_style = resolve_style(html, chain, ComputedStyle(), cascade);
    chain.push_back(ctx_of(body, Position{}, {}));
    chain.back().empty = document.empty();
    const ComputedStyle body_style = resolve_style(body, chain, html_style, cascade);
    return style_siblings(document, chain, body_style, cascade);
}

}  // namespace vellum::style::cascade
