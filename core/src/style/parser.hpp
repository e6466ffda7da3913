#pragma once
// CSS text into rules and at-rules: a tolerant character-level parser that
// never fails.
#include <cstddef>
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

struct Stylesheet {
    std::vector<Rule> rules;
    std::vector<AtRule> at_rules;
};

Stylesheet parse_stylesheet(std::string_view css);
std::vector<Declaration> parse_declarations(std::string_view block);
std::optional<Declaration> parse_declaration(std::string_view piece);

}  // namespace vellum::style::parser
