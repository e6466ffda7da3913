#pragma once
// CSS text into rules and at-rules.
#include <string>
#include <string_view>
#include <vector>

namespace vellum::style::parser {

struct Declaration {
    std::string property;
    std::string value;
    bool important = false;
};

struct Rule {
    std::string selector_text;
    std::vector<Declaration> declarations;
};

// An at-rule: lower-cased name, its prelude and its raw block body.
struct AtRule {
    std::string name;
    std::string prelude;
    std::string body;
};

struct Stylesheet {
    std::vector<Rule> rules;
    std::vector<AtRule> at_rules;
};

Stylesheet parse_stylesheet(std::string_view css);

}  // namespace vellum::style::parser
