#pragma once
// Named style tokens, pulled into an element through its `t:style` attribute.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "parser.hpp"

namespace vellum::style::token {

struct StyleToken {
    std::vector<std::string> bases;
    std::vector<parser::Declaration> declarations;
};

using TokenMap = std::map<std::string, StyleToken, std::less<>>;

// Appends the declarations of token `name` (its bases' first) to `out`.
void resolve_into(std::string_view name, const TokenMap& tokens, unsigned depth,
                  std::vector<parser::Declaration>& out);

}  // namespace vellum::style::token
