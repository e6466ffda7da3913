#pragma once
// The cascade of one render and the styled tree it produces.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "../node.hpp"
#include "parser.hpp"
#include "token.hpp"
#include "watch.hpp"

namespace vellum::style {

namespace cascade {

// Cascade levels, lowest first.
inline constexpr std::uint8_t LEVEL_DEFAULT = 0;  // the default style sheet
inline constexpr std::uint8_t LEVEL_AUTHOR = 1;   // author CSS and presentational hints
inline constexpr std::uint8_t LEVEL_TOKEN = 2;    // style tokens (`t:style`)
inline constexpr std::uint8_t LEVEL_SECOND = 3;   // the second author-level sheet
inline constexpr std::uint8_t LEVEL_INLINE = 4;   // the `style` attribute

struct LeveledRule {
    parser::Rule rule;
    std::uint64_t order = 0;  // position number, unique within the cascade
    std::uint8_t level = 0;
};

// Rules bucketed by their selectors' rightmost compound; built once per
// cascade by build_cascade (opaque here).
struct RuleIndex;

struct Cascade {
    std::vector<LeveledRule> rules;
    token::TokenMap tokens;
    // Built by build_cascade; style_tree builds its own when it is absent or
    // does not cover `rules`.
    std::shared_ptr<const RuleIndex> index;
};

// The computed style of one element: property name to value text, ordered
// by name byte-wise. Immutable once built; shared through StylePtr.
class ComputedStyle {
public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Entry>::const_iterator;

    ComputedStyle() = default;
    // Entries in any order; for a repeated name the last one counts.
    explicit ComputedStyle(std::vector<Entry> entries);

    // The value of `name`, or nullptr when the style has none.
    const std::string* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    // The value of `name`, or `fallback` when absent.
    std::string_view get_or(std::string_view name, std::string_view fallback) const;

    // All entries, ordered by name byte-wise.
    std::span<const Entry> entries() const { return entries_; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // True when no value contains "%" or "em" anywhere (so "rem" and any value
    // containing the letters "em" count as relative).
    bool has_no_relative_units() const;

    friend bool operator==(const ComputedStyle&, const ComputedStyle&) = default;

private:
    std::vector<Entry> entries_;
};

using StylePtr = std::shared_ptr<const ComputedStyle>;

struct StyledNode;

struct StyledElement {
    node::ElementName name;
    std::vector<node::Attr> attrs;
    StylePtr style;  // never null
    std::vector<StyledNode> children;

    // The value of the first attribute named exactly `attr_name`, or nullptr.
    const std::string* attr(std::string_view attr_name) const;
    // True for an ordinary element whose name is exactly `tag`.
    bool is_tag(std::string_view tag) const;
    // The kind of a `t:` element.
    std::optional<node::TKind> t() const;
};

// A styled element, or a run of text (a copy of the text node's text).
struct StyledNode {
    std::variant<StyledElement, std::string> v;

    bool is_element() const { return v.index() == 0; }
    bool is_text() const { return v.index() == 1; }
    StyledElement& as_element() { return std::get<StyledElement>(v); }
    const StyledElement& as_element() const { return std::get<StyledElement>(v); }
    std::string& as_text() { return std::get<std::string>(v); }
    const std::string& as_text() const { return std::get<std::string>(v); }
};

// Styles the top-level nodes of a document (or a footnote body, or a band).
// They are styled as the children of a synthetic `html` > `body` pair, which
// the cascade styles like any element but which produce no styled node: the
// body's style is the parent style of the top-level nodes. `watch`, when
// given, is told of `style` attributes and var() substitutions.
std::vector<StyledNode> style_tree(const node::Document& document, const Cascade& cascade,
                                   AuthorWatch* watch = nullptr);

// The 16 inherited property names, in order.
std::span<const std::string_view> inherited_properties();

}  // namespace cascade

// The process-wide parsed default style sheet, parsed on first use.
const parser::Stylesheet& UA_SHEET();

// One cascade from the author CSS, the second author-level sheet (level 3)
// and the style tokens (taken over). `watch`, when given, is told of the two
// sheets' rules and of the at-rules the cascade leaves aside.
cascade::Cascade build_cascade(std::string_view author_css, std::string_view second_sheet,
                               token::TokenMap tokens, AuthorWatch* watch = nullptr);

// Appends a sheet's rules at `level`, with the rules of its applicable
// @media/@supports blocks where they stand in the sheet; `watch` as above.
void add_leveled(std::vector<cascade::LeveledRule>& out, std::uint64_t& counter,
                 std::uint8_t level, parser::Stylesheet sheet, AuthorWatch* watch = nullptr);

// Whether a @media prelude holds for the fixed 1280 x 800 viewport.
bool media_holds(std::string_view prelude);
// @supports conditions (prelude trimmed and ASCII-lower-cased).
bool supports_or(std::string_view text);
bool supports_and(std::string_view text);
bool supports_unary(std::string_view text);
std::vector<std::string_view> split_top(std::string_view text, std::string_view op);
// A media-feature length in CSS pixels.
std::optional<float> parse_len(std::string_view text);

}  // namespace vellum::style
