#pragma once
// The cascade of one render and the styled tree it produces.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "../node.hpp"
#include "parser.hpp"

namespace vellum::style {

namespace token {
struct StyleToken {
    std::vector<std::string> bases;
    std::vector<parser::Declaration> declarations;
};
using TokenMap = std::map<std::string, StyleToken>;
}  // namespace token

namespace cascade {

struct LeveledRule {
    parser::Rule rule;
    std::uint64_t order = 0;
    std::uint8_t level = 0;
};

struct Cascade {
    std::vector<LeveledRule> rules;
    token::TokenMap tokens;
};

using ComputedStyle = std::map<std::string, std::string>;

struct StyledElement;
struct StyledNode {
    std::variant<std::shared_ptr<StyledElement>, std::string> v;
};

struct StyledElement {
    node::ElementName name;
    std::vector<node::Attr> attrs;
    std::shared_ptr<const ComputedStyle> style;
    std::vector<StyledNode> children;
};

std::vector<StyledNode> style_tree(const node::Document& document, const Cascade& cascade);

}  // namespace cascade

cascade::Cascade build_cascade(std::string_view author_css, std::string_view second_sheet,
                               token::TokenMap tokens);

}  // namespace vellum::style
