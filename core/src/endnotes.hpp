#pragma once
// Endnotes: each `t:endnote` becomes a numbered superscript reference and its
// content moves into a block built in place of the first `t:endnotes`.
#include <string_view>
#include <vector>

#include "error.hpp"
#include "node.hpp"

namespace vellum::endnotes {

// The class of the element each endnote is printed in, inside the block.
inline constexpr std::string_view ENTRY_CLASS = "endnote";

// Endnotes with no `t:endnotes` to list them print only their references:
// that is told in `diagnostics` (UnsupportedHtml).
node::Document expand(node::Document document, error::Diagnostics& diagnostics);

// Replaces references by numbered `sup` elements, appending each content to `bodies`.
node::Document mark_nodes(node::Document nodes, std::vector<node::Document>& bodies);

// Builds the block in place of the first placeholder; later placeholders in
// lists still being visited are removed.
void place_into(node::Document& nodes, const std::vector<node::Document>& bodies, bool& placed);

}  // namespace vellum::endnotes
