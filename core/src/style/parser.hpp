#pragma once
// CSS text into rules and at-rules: a tolerant character-level parser that
// never fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "selector.hpp"

namespace vellum::style::parser {

struct Declaration {
    std::string property;  // trimmed, ASCII-lower-cased
    std::string value;     // trimmed, without a trailing "!important"
    bool important = false;
    friend bool operator==(const Declaration&, const Declaration&) = default;
};

struct Rule {
    std::vector<selector::Selector> selectors;  // never empty
    std::vector<Declaration> declarations;
};

// An at-rule: lower-cased name, its prelude and its raw block body.
// `rules_before` is the number of style rules of the same sheet written
// before it, so the cascade can keep source order across conditional blocks.
struct AtRule {
    std::string name;
    std::string prelude;
    std::string body;
    std::size_t rules_before = 0;
};

// Text the parser leaves out, and why. `text` is as written, trimmed, with
// each run of white space made one space; `rules_before` as for AtRule.
struct Skipped {
    enum class Why : std::uint8_t {
        BlockNotClosed,  // a block still open where the text ends
        StrayBrace,      // a "}" with no block open: the rest of the text is lost
        NoSelector,      // a block with nothing before it
        NoBlock,         // text at the end that opens no block
        Selector,        // a selector that cannot be read (its rule keeps the others)
        PseudoElement,   // a selector of a pseudo-element, which gets no box
        Declaration,     // a declaration without a colon, a property name or a value
        Value,           // a value the parser refuses (a negative font-size)
    };
    std::string text;
    Why why = Why::Declaration;
    std::size_t rules_before = 0;
};

struct Stylesheet {
    std::vector<Rule> rules;
    std::vector<AtRule> at_rules;
    std::vector<Skipped> skipped;
};

Stylesheet parse_stylesheet(std::string_view css);
// The declarations of a block; pieces that give none go to `skipped` when
// given (blank pieces excepted).
std::vector<Declaration> parse_declarations(std::string_view block,
                                            std::vector<Skipped>* skipped = nullptr);
std::optional<Declaration> parse_declaration(std::string_view piece);

}  // namespace vellum::style::parser
