#pragma once
// Parsing rendered HTML into the document tree.
#include <expected>
#include <string_view>

#include "../error.hpp"
#include "../node.hpp"

namespace vellum::template_::markup {

// The children of the HTML body element, `t:` elements recognised.
std::expected<node::Document, error::CompileError> parse(std::string_view html);

}  // namespace vellum::template_::markup
