#include "insert_watch.hpp"

#include <mycore/utils/mchar_async.h>
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <cstddef>

#include "markup.hpp"

namespace vellum::template_::markup {

namespace {

// The parser drops the leading white space of some text (a document's first
// text, text after head elements) by moving the start of its string forward,
// but leaves the string's capacity as it was. Text merged into that node
// later was then copied past the end of its storage, over whatever the parser
// had placed next. The capacity is set to what the storage holds before
// anything can be merged into the node.
void fix_text_capacity(myhtml_tree_node_t* node) {
    if (node->token == nullptr) return;
    mycore_string_t& str = node->token->str;
    if (str.data == nullptr) return;
    const std::size_t held = mchar_async_get_size_by_data(str.data);
    if (str.size > held) str.size = held;
}

// Whether `node` lies more than MAX_NESTING elements below the body. A node
// that far from the root without meeting the body counts too: the tree is
// that deep wherever it grows. Visits at most MAX_NESTING + 1 ancestors.
bool deeper_than_limit(const myhtml_tree_t* tree, const myhtml_tree_node_t* node) {
    std::size_t depth = 1;
    for (const myhtml_tree_node_t* up = node->parent; up != nullptr; up = up->parent) {
        if (up == tree->node_body || depth > MAX_NESTING) return depth > MAX_NESTING;
        ++depth;
    }
    return false;
}

}  // namespace

// The parser's scope checks walk its stack of open elements, so its work is
// quadratic in the nesting depth; once an element is deeper than the limit
// the parse is bound to fail, and the tree is no longer built.
void on_insert(myhtml_tree* tree, myhtml_tree_node* node, void* ctx) {
    if (node->tag_id == MyHTML_TAG__TEXT) {
        fix_text_capacity(node);
        return;
    }
    auto* watch = static_cast<InsertWatch*>(ctx);
    if (watch->too_deep || node->tag_id == MyHTML_TAG__COMMENT || !deeper_than_limit(tree, node)) {
        return;
    }
    watch->too_deep = true;
    myhtml_tree_parse_flags_set(tree, MyHTML_TREE_PARSE_FLAGS_WITHOUT_PROCESS_TOKEN);
}

}  // namespace vellum::template_::markup
