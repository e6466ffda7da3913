#pragma once
// Watching the HTML parser insert nodes into its tree: a parse nested deeper
// than the limit stops early, and a fault of the parser's text storage is
// mended before it can do harm. Apart from markup.cpp because it reads the
// parser's own node and tree records, whose headers do not combine with the
// parser's API header.

struct myhtml_tree;
struct myhtml_tree_node;

namespace vellum::template_::markup {

// The state of one parse, given to the callback as its context.
struct InsertWatch {
    // An element was inserted deeper than MAX_NESTING below the body: the
    // rest of the text is only tokenized, no longer built into the tree.
    bool too_deep = false;
};

// The parser's node-insert callback; `ctx` is the parse's InsertWatch.
void on_insert(myhtml_tree* tree, myhtml_tree_node* node, void* ctx);

}  // namespace vellum::template_::markup
