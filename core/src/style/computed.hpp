#pragma once
// From candidate declarations to one element's computed style: winners,
// inheritance, "inherit", var() and the font size in pixels.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cascade.hpp"
#include "matching.hpp"
#include "selector.hpp"

namespace vellum::style::cascade {

// Views into declarations that outlive the candidate list.
struct Cand {
    std::string_view property;
    std::string_view value;
    bool important = false;
    std::uint8_t level = 0;
    selector::Specificity specificity{0, 0, 0};
    std::uint64_t position = 0;  // the rule's position number
    std::uint64_t index = 0;     // the declaration's index in its block
};

using StyleMap = std::map<std::string, std::string, std::less<>>;

void push_decls(std::vector<Cand>& cands, const std::vector<parser::Declaration>& decls,
                std::uint8_t level, selector::Specificity specificity, std::uint64_t position);

// One winner per property: the greatest (important, level, specificity,
// position, index); among equal keys the last appended. A longhand that
// loses to a shorthand of it is left out (see settle_shorthands).
StyleMap pick_winners(const std::vector<Cand>& cands);

// An HTML width/height attribute as a CSS length: "50%" stays, a number
// gets "px"; anything else gives nothing.
std::optional<std::string> attr_length(std::string_view value);

// Longest value text var() substitution may produce; a longer result makes
// the value unresolvable (empty).
inline constexpr std::size_t MAX_VAR_OUTPUT = 64 * 1024;

// `value` with its var() references replaced from `custom` (expanded through
// at most 17 levels; a reference to a name being expanded takes its
// fallback). nullopt when the output would exceed MAX_VAR_OUTPUT or the work
// bound is reached.
std::optional<std::string> substitute_vars(std::string_view value, const StyleMap& custom,
                                           unsigned depth,
                                           const std::vector<std::string_view>& expanding);
void resolve_var_refs(StyleMap& style);

// The list-style-type a `list-style` value sets (CSS Lists 3 §3.4): its
// token that is neither a position nor an image; "none" when "none" is all
// that is left and "disc" when nothing is. Nothing for the CSS-wide keywords
// that inherit (inherit, unset, revert), which leave the inherited type.
std::optional<std::string_view> list_style_type_of(std::string_view value);

// The font size in pixels of a trimmed font-size value under a parent size;
// nothing for a value it cannot read, which keeps the parent's size.
std::optional<float> font_size_value(std::string_view value, float parent);
float font_size_px(std::string_view value, float parent);

// Steps after the winners: inheritance from `parent`, "inherit", var() and
// the font size.
StyleMap finish_style(StyleMap own, const ComputedStyle& parent);

// The same steps over borrowed text, for style_tree's shared styles.
using EntryView = std::pair<std::string_view, std::string_view>;

// What finish_entries needs from one parent style, prepared once per parent.
struct ParentPart {
    const ComputedStyle* style = nullptr;
    std::vector<EntryView> inherited;  // inherited names and custom properties, by name
    float font_px = 16.0f;
    // Normalised font sizes by value text, under this parent (bounded).
    std::vector<std::pair<std::string, std::string>> font_sizes;
    // var() results by value text, for children that declare no custom
    // property and so see the parent's (bounded).
    std::vector<std::pair<std::string, std::string>> var_results;
};
ParentPart parent_part(const ComputedStyle& parent);

// finish_style over `own` (sorted by name, unique): the finished entries,
// sorted by name, in `out`. Values it produces are kept in `store` (or in
// `parent`) and stay valid until the next call. `watch`, when given, is told
// of each value var() substitution gives a property other than a custom one.
void finish_entries(std::span<const EntryView> own, ParentPart& parent,
                    std::vector<EntryView>& out, std::vector<std::string>& store,
                    AuthorWatch* watch = nullptr);

// The declarations an element contributes besides the cascade's rules.
// Presentational hints (bgcolor, width, height, color of `font`), level 1.
std::vector<parser::Declaration> hint_decls(const node::Element& el);
// The cellpadding hint of a td/th, given its nearest table ancestor (or
// null), level 1.
std::vector<parser::Declaration> cellpadding_decls(const node::Element& el,
                                                   const node::Element* table);
// Style tokens named by the `t:style` attribute, level 2.
std::vector<parser::Declaration> token_decls(const node::Element& el,
                                             const token::TokenMap& tokens);
// The `style` attribute, level 4.
std::vector<parser::Declaration> style_attr_decls(const node::Element& el);

// The plain styling walk, the reference for style_tree's indexed path: every
// rule is tested against every element through context chains, nothing is
// shared. It recurses once per nesting level, so callers bound the depth.
ComputedStyle resolve_style(const node::Element& el, const std::vector<Ctx>& chain,
                            const ComputedStyle& parent, const Cascade& cascade);
std::vector<StyledNode> style_siblings(const std::vector<node::Node>& siblings,
                                       const std::vector<Ctx>& chain,
                                       const ComputedStyle& parent, const Cascade& cascade);
// style_siblings under the same synthetic html and body as style_tree.
std::vector<StyledNode> style_tree_reference(const node::Document& document,
                                             const Cascade& cascade);

}  // namespace vellum::style::cascade
