#pragma once
// Watching the HTML parser insert nodes into its tree, to mend a fault of the
// parser's text storage before it can do harm. Apart from markup.cpp because
// it reads the parser's own node records, whose headers do not combine with
// the parser's API header.

struct myhtml_tree;
struct myhtml_tree_node;

namespace vellum::template_::markup {

// The parser's node-insert callback.
void on_insert(myhtml_tree* tree, myhtml_tree_node* node, void* ctx);

}  // namespace vellum::template_::markup
