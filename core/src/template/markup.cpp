#include "markup.hpp"

#include <myhtml/api.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include "../unicode.hpp"
#include "insert_watch.hpp"

namespace vellum::template_::markup {

namespace {

using DomNode = myhtml_tree_node_t;

struct TreeDeleter {
    void operator()(myhtml_tree_t* tree) const { myhtml_tree_destroy(tree); }
};
using Tree = std::unique_ptr<myhtml_tree_t, TreeDeleter>;

// A tree that parsed a document up to this size is kept for the next parse
// of its thread: setting up a tree costs more than parsing a running
// region's few elements, which are parsed once per page. A larger
// document's tree is released, so a thread does not hold on to its pools.
constexpr std::size_t KEEP_TREE_MAX = std::size_t{64} << 10;

// One HTML parser per thread, created on first use (single-threaded mode),
// with the tree of its last small parse.
struct Parser {
    myhtml_t* handle = nullptr;
    Tree kept;
    Parser() {
        handle = myhtml_create();
        if (handle != nullptr &&
            myhtml_init(handle, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) {
            myhtml_destroy(handle);
            handle = nullptr;
        }
    }
    ~Parser() {
        kept.reset();  // before the parser it belongs to
        if (handle != nullptr) myhtml_destroy(handle);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The kept tree, cleaned, or a new one.
    Tree tree() {
        if (kept) {
            myhtml_tree_clean(kept.get());
            return std::move(kept);
        }
        Tree fresh(myhtml_tree_create());
        if (!fresh || myhtml_tree_init(fresh.get(), handle) != MyHTML_STATUS_OK) {
            throw error::InternalError("the HTML parser could not create a tree");
        }
        return fresh;
    }
};

bool is_element(DomNode* node) {
    const myhtml_tag_id_t id = myhtml_node_tag_id(node);
    return id != MyHTML_TAG__UNDEF && id != MyHTML_TAG__TEXT && id != MyHTML_TAG__COMMENT &&
           id != MyHTML_TAG__DOCTYPE && id != MyHTML_TAG__END_OF_FILE;
}

std::string_view name_of(myhtml_tree_t* tree, DomNode* node) {
    std::size_t length = 0;
    const char* name = myhtml_tag_name_by_id(tree, myhtml_node_tag_id(node), &length);
    return name == nullptr ? std::string_view{} : std::string_view(name, length);
}

// Fills `attrs` with the attributes of `node`, in order, sized once.
void collect_attrs(DomNode* node, std::vector<node::Attr>& attrs) {
    myhtml_tree_attr_t* const first = myhtml_node_attribute_first(node);
    if (first == nullptr) return;
    std::size_t n = 0;
    for (myhtml_tree_attr_t* attr = first; attr != nullptr; attr = myhtml_attribute_next(attr)) ++n;
    attrs.reserve(n);
    for (myhtml_tree_attr_t* attr = first; attr != nullptr; attr = myhtml_attribute_next(attr)) {
        std::size_t key_length = 0, value_length = 0;
        const char* key = myhtml_attribute_key(attr, &key_length);
        const char* value = myhtml_attribute_value(attr, &value_length);
        attrs.push_back(node::Attr{key ? std::string(key, key_length) : std::string(),
                                   value ? std::string(value, value_length) : std::string()});
    }
}

std::vector<node::Attr> collect_attrs(DomNode* node) {
    std::vector<node::Attr> attrs;
    collect_attrs(node, attrs);
    return attrs;
}

// The first element named `name` below `root` (excluded), depth first in
// document order.
DomNode* find_element(myhtml_tree_t* tree, DomNode* root, std::string_view name) {
    DomNode* node = myhtml_node_child(root);
    while (node != nullptr) {
        if (is_element(node) && name_of(tree, node) == name) return node;
        if (DomNode* child = myhtml_node_child(node)) {
            node = child;
            continue;
        }
        while (node != nullptr && node != root && myhtml_node_next(node) == nullptr) {
            node = myhtml_node_parent(node);
        }
        if (node == nullptr || node == root) return nullptr;
        node = myhtml_node_next(node);
    }
    return nullptr;
}

// HTML's ASCII white space, which separates the tokens of a rel list.
bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// Whether an element of this tag id and attributes is a style sheet: a
// `style` element, or a `link` whose rel lists "stylesheet" (HTML §4.6.7:
// space-separated, ASCII case-insensitive).
bool is_sheet(myhtml_tag_id_t id, const std::vector<node::Attr>& attrs) {
    if (id == MyHTML_TAG_STYLE) return true;
    if (id != MyHTML_TAG_LINK) return false;
    for (const node::Attr& a : attrs) {
        if (a.name != "rel") continue;
        bool found = false;
        std::size_t i = 0;
        const std::string_view rel = a.value;
        while (i < rel.size() && !found) {
            while (i < rel.size() && is_html_space(rel[i])) ++i;
            const std::size_t start = i;
            while (i < rel.size() && !is_html_space(rel[i])) ++i;
            found = ascii_iequal(rel.substr(start, i - start), "stylesheet");
        }
        return found;
    }
    return false;
}

// The style sheets below `root` (excluded), depth first in document order.
void collect_sheets(DomNode* root, std::vector<node::Element>& sheets) {
    DomNode* node = myhtml_node_child(root);
    while (node != nullptr) {
        const myhtml_tag_id_t id = myhtml_node_tag_id(node);
        if (id == MyHTML_TAG_STYLE || id == MyHTML_TAG_LINK) {
            std::vector<node::Attr> attrs = collect_attrs(node);
            if (is_sheet(id, attrs)) {
                sheets.push_back(node::Element{
                    std::string(id == MyHTML_TAG_STYLE ? "style" : "link"), std::move(attrs), {}});
            }
        }
        if (DomNode* child = myhtml_node_child(node)) {
            node = child;
            continue;
        }
        while (node != nullptr && node != root && myhtml_node_next(node) == nullptr) {
            node = myhtml_node_parent(node);
        }
        if (node == nullptr || node == root) return;
        node = myhtml_node_next(node);
    }
}

error::CompileError nesting_error() {
    return error::CompileError::render("document nesting is deeper than 256 elements");
}

constexpr std::string_view UNKNOWN_PREFIX = "unknown t: element 't:";

// An element's tree name: its `t:` kind, or its name as the parser gives it.
std::expected<node::ElementName, error::CompileError> element_name(std::string_view name) {
    if (name.size() >= 2 && name.starts_with("t:")) {
        const std::string_view rest = name.substr(2);
        if (auto kind = node::t_kind(rest)) return *kind;
        return std::unexpected(error::CompileError{
            std::string(UNKNOWN_PREFIX) + std::string(rest) + "'", error::Span{},
            error::ErrorCode::UnknownElement});
    }
    return std::string(name);
}

// Element names by tag id, so each id is looked up once per parse. Ids of
// elements the parser does not know grow from the last standard one; ids
// past the index are looked up each time. A returned name stays valid until
// the next add().
class NameCache {
public:
    const node::ElementName* find(myhtml_tag_id_t id) const {
        return id < index_.size() && index_[id] != 0 ? &names_[index_[id] - 1] : nullptr;
    }
    const node::ElementName* add(myhtml_tag_id_t id, node::ElementName name) {
        if (id >= MAX_ID) {
            other_ = std::move(name);
            return &other_;
        }
        names_.push_back(std::move(name));
        if (id >= index_.size()) index_.resize(id + 1);
        index_[id] = static_cast<std::uint16_t>(names_.size());
        return &names_.back();
    }

private:
    static constexpr myhtml_tag_id_t MAX_ID = 4096;
    std::vector<std::uint16_t> index_;  // position in names_ plus one; 0: none
    std::vector<node::ElementName> names_;
    node::ElementName other_;  // the last name past the index
};

// Converts the children of `parent` without recursion: one frame per open
// element, each holding the element being filled and the next DOM child. An
// element goes into its parent's list when it opens; every list is sized
// from the DOM first, so it never grows and the frames' pointers stay valid.
// The style sheets met on the way go to `sheets`.
std::expected<node::Document, error::CompileError> convert_children(
    myhtml_tree_t* tree, DomNode* parent, std::vector<node::Element>& sheets) {
    struct Frame {
        node::Element* element;
        DomNode* next;
    };
    // Comments and document types, counted here but skipped, are rare.
    const auto reserve_children = [](node::Element& element, DomNode* first) {
        std::size_t n = 0;
        for (DomNode* c = first; c != nullptr; c = myhtml_node_next(c)) ++n;
        element.children.reserve(n);
    };
    // A new child, built in place (an empty element until filled).
    const auto append = [](node::Element& element) -> node::Node& {
        if (element.children.size() == element.children.capacity()) {
            throw error::InternalError("a child list is sized from the DOM");
        }
        return element.children.emplace_back();
    };
    NameCache names;
    node::Element root;
    std::vector<Frame> stack;
    stack.reserve(16);
    stack.push_back(Frame{&root, myhtml_node_child(parent)});
    reserve_children(root, stack.back().next);
    for (;;) {
        Frame& top = stack.back();
        DomNode* dom = top.next;
        if (dom == nullptr) {
            if (stack.size() == 1) break;
            stack.pop_back();
            continue;
        }
        top.next = myhtml_node_next(dom);
        const myhtml_tag_id_t id = myhtml_node_tag_id(dom);
        if (id == MyHTML_TAG__TEXT) {
            std::size_t length = 0;
            const char* text = myhtml_node_text(dom, &length);
            append(*top.element).v.emplace<std::string>(text != nullptr ? text : "",
                                                        text != nullptr ? length : 0);
            continue;
        }
        if (!is_element(dom)) continue;  // comments, document types
        const node::ElementName* name = names.find(id);
        if (name == nullptr) {
            auto found = element_name(name_of(tree, dom));
            if (!found) return std::unexpected(found.error());
            name = names.add(id, std::move(*found));
        }
        if (stack.size() > MAX_NESTING) return std::unexpected(nesting_error());
        node::Element& element = append(*top.element).as_element();
        element.name = *name;
        collect_attrs(dom, element.attrs);
        if (is_sheet(id, element.attrs)) sheets.push_back(node::Element{*name, element.attrs, {}});
        DomNode* first = myhtml_node_child(dom);
        reserve_children(element, first);
        stack.push_back(Frame{&element, first});
    }
    return std::move(root.children);
}

// The next "<t:" at or after `from`, the letter t in either case (the HTML
// parser lower-cases tag names, so <T:PAGES/> is the same element).
std::size_t find_t_tag(std::string_view html, std::size_t from) {
    // Colons are much rarer than "<": find each one and look behind it.
    for (std::size_t colon = html.find(':', from + 2); colon != std::string_view::npos;
         colon = html.find(':', colon + 1)) {
        if (html[colon - 2] == '<' && (html[colon - 1] == 't' || html[colon - 1] == 'T')) {
            return colon - 2;
        }
    }
    return std::string_view::npos;
}

// Whether expand_self_closing would change `html`: it has a `<t:...>` tag
// ending in "/>" (the same scan as the expansion's).
bool has_self_closing_t(std::string_view html) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = find_t_tag(html, pos);
        if (at == std::string_view::npos) return false;
        const std::size_t gt = html.find('>', at);
        if (gt == std::string_view::npos) return false;
        if (html[gt - 1] == '/') return true;
        pos = gt + 1;
    }
}

}  // namespace

std::string expand_self_closing(std::string_view html) {
    std::string out;
    out.reserve(html.size() + html.size() / 16);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = find_t_tag(html, pos);
        if (at == std::string_view::npos) break;
        out.append(html.substr(pos, at - pos));
        const std::size_t gt = html.find('>', at);
        if (gt == std::string_view::npos) {
            pos = at;
            break;
        }
        if (html[gt - 1] == '/') {
            const std::string_view tag = html.substr(at, gt - 1 - at);
            std::size_t name_end = 1;
            while (name_end < tag.size()) {
                const unicode::CodePoint cp = unicode::decode_utf8(tag, name_end);
                if (unicode::is_white_space(cp.value)) break;
                name_end += cp.length;
            }
            out.append(tag);
            out.append("></");
            out.append(tag.substr(1, name_end - 1));
            out.append(">");
        } else {
            out.append(html.substr(at, gt + 1 - at));
        }
        pos = gt + 1;
    }
    out.append(html.substr(pos));
    return out;
}

std::expected<Parsed, error::CompileError> parse_with_roots(std::string_view html) {
    thread_local Parser parser;
    if (parser.handle == nullptr) throw error::InternalError("the HTML parser could not start");
    Tree tree = parser.tree();
    // Most documents have nothing to expand and are parsed without a copy.
    std::string expanded;
    std::string_view text = html;
    if (has_self_closing_t(html)) {
        expanded = expand_self_closing(html);
        text = expanded;
    }
    InsertWatch watch;
    myhtml_tree_parse_flags_set(tree.get(), MyHTML_TREE_PARSE_FLAGS_CLEAN);
    myhtml_callback_tree_node_insert_set(tree.get(), on_insert, &watch);
    const mystatus_t status = myhtml_parse(tree.get(), MyENCODING_UTF_8, text.data(), text.size());
    myhtml_callback_tree_node_insert_set(tree.get(), nullptr, nullptr);
    if (watch.too_deep) return std::unexpected(nesting_error());
    if (status != MyHTML_STATUS_OK) throw error::InternalError("the HTML parser failed");
    DomNode* document = myhtml_tree_get_document(tree.get());
    Parsed parsed;
    if (DomNode* html_element = find_element(tree.get(), document, "html")) {
        parsed.roots.push_back(node::Element{std::string("html"), collect_attrs(html_element), {}});
    }
    if (DomNode* head = find_element(tree.get(), document, "head")) {
        collect_sheets(head, parsed.sheets);
    }
    DomNode* body = find_element(tree.get(), document, "body");
    // A frameset document has no body: it yields an empty tree.
    if (body == nullptr) return parsed;
    parsed.roots.push_back(node::Element{std::string("body"), collect_attrs(body), {}});
    auto children = convert_children(tree.get(), body, parsed.sheets);
    if (!children) return std::unexpected(children.error());
    parsed.document = std::move(*children);
    if (text.size() <= KEEP_TREE_MAX) parser.kept = std::move(tree);
    return parsed;
}

std::expected<node::Document, error::CompileError> parse(std::string_view html) {
    auto parsed = parse_with_roots(html);
    if (!parsed) return std::unexpected(parsed.error());
    return std::move(parsed->document);
}

std::optional<std::string_view> unknown_element_name(const error::CompileError& err) {
    const std::string_view message = err.message;
    if (err.code != error::ErrorCode::UnknownElement || !message.starts_with(UNKNOWN_PREFIX) ||
        !message.ends_with('\'')) {
        return std::nullopt;
    }
    return message.substr(UNKNOWN_PREFIX.size(), message.size() - UNKNOWN_PREFIX.size() - 1);
}

}  // namespace vellum::template_::markup
