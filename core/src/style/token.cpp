#include "token.hpp"

namespace vellum::style::token {
namespace {

// Tokens may name each other as bases without cycle detection; this bounds
// the visits of one expansion so a self-referencing map stays cheap.
constexpr unsigned MAX_VISITS = 4096;

void resolve(std::string_view name, const TokenMap& tokens, unsigned depth,
             std::vector<parser::Declaration>& out, unsigned& visits) {
    if (depth > 31 || visits >= MAX_VISITS) return;
    ++visits;
    const auto it = tokens.find(name);
    if (it == tokens.end()) return;
    for (const std::string& base : it->second.bases) resolve(base, tokens, depth + 1, out, visits);
    out.insert(out.end(), it->second.declarations.begin(), it->second.declarations.end());
}

}  // namespace

void resolve_into(std::string_view name, const TokenMap& tokens, unsigned depth,
                  std::vector<parser::Declaration>& out) {
    unsigned visits = 0;
    resolve(name, tokens, depth, out, visits);
}

}  // namespace vellum::style::token
