#include "insert_watch.hpp"

#include <mycore/utils/mchar_async.h>
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <cstddef>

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

}  // namespace

void on_insert(myhtml_tree*, myhtml_tree_node* node, void*) {
    if (node->tag_id == MyHTML_TAG__TEXT) fix_text_capacity(node);
}

}  // namespace vellum::template_::markup
