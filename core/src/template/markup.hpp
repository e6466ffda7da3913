#pragma once
// Parsing rendered HTML into the document tree.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../error.hpp"
#include "../node.hpp"

namespace vellum::template_::markup {

// Elements nested deeper than this fail the parse; later stages rely on it.
inline constexpr std::size_t MAX_NESTING = 256;

// The children of the HTML body element, `t:` elements recognised.
std::expected<node::Document, error::CompileError> parse(std::string_view html);

struct Parsed {
    node::Document document;
    // The `html` element (when present) then the `body` element, each with
    // its name and attributes and no children.
    std::vector<node::Element> roots;
    // The style sheets the markup holds, which a render does not read: every
    // `style` element and `link rel="stylesheet"`, in the head or the body,
    // in document order (the head's first), each with its name and
    // attributes and no children.
    std::vector<node::Element> sheets;
};

std::expected<Parsed, error::CompileError> parse_with_roots(std::string_view html);

// The name after "t:" of the unknown element a parse fault names; nothing
// for any other fault.
std::optional<std::string_view> unknown_element_name(const error::CompileError& err);

// Self-closing `<t:NAME .../>` tags written as an opening tag directly
// followed by its closing tag, so the HTML parser does not let them
// swallow what follows.
std::string expand_self_closing(std::string_view html);

}  // namespace vellum::template_::markup
