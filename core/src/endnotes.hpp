#pragma once
// Endnotes: each `t:endnote` becomes a numbered superscript reference and its
// content moves into a block built in place of the first `t:endnotes`.
#include <vector>

#include "error.hpp"
#include "node.hpp"

namespace vellum::endnotes {

// Endnotes with no `t:endnotes` to list them print only their references:
// that is told in `diagnostics` (UnsupportedHtml).
node::Document expand(node::Document document, error::Diagnostics& diagnostics);

// Replaces references by numbered `sup` elements, appending each content to `bodies`.
node::Document mark_nodes(node::Document nodes, std::vector<node::Document>& bodies);

// Builds the block in place of the first placeholder; later placeholders in
// lists still being visited are removed.
void place_into(node::Document& nodes, const std::vector<node::Document>& bodies, bool& placed);

}  // namespace vellum::endnotes
