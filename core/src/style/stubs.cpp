/*
 * Defines three style entry points whose bodies only call error::stage_not_built with their own
 * qualified name, so every call ends in that error path.
 */
#include "../error.hpp"
#include "cascade.hpp"

namespace vellum::style {

parser::Stylesheet parser::parse_stylesheet(std::string_view) {
    error::stage_not_built("style::parser::parse_stylesheet");
}

cascade::Cascade build_cascade(std::string_view, std::string_view, token::TokenMap) {
    error::stage_not_built("style::build_cascade");
}

std::vector<cascade::StyledNode> cascade::style_tree(const node::Document&, const Cascade&) {
    error::stage_not_built("style::cascade::style_tree");
}

}  // namespace vellum::style
