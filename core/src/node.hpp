#pragma once
// The document tree: what markup parsing builds and what styling and
// note expansion read. Plain owned values: no parent links, no sharing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellum::node {

// The fifteen `t:` element kinds, numbered 0..14 in this order.
enum class TKind : std::uint8_t {
    Footnote,
    FootnoteSeparator,
    RunningHeader,
    RunningFooter,
    PageMaster,
    Region,
    Variant,
    Page,
    Pages,
    UseMaster,
    Counter,
    Leader,
    Anchor,
    Endnote,
    Endnotes,
};

inline constexpr int T_KIND_COUNT = 15;
// Where a kind is stored in one byte, this value stands for "no kind".
inline constexpr std::uint8_t NO_T_KIND = 255;

// Exact, case-sensitive lookup of the name after the "t:" prefix.
std::optional<TKind> t_kind(std::string_view name);
// The markup name of a kind ("footnote", "running-header", ...).
std::string_view t_name(TKind kind);
// The display name of a kind ("Footnote", "RunningHeader", ...).
std::string_view t_display_name(TKind kind);

struct Attr {
    std::string name;
    std::string value;
};

// An ordinary element's local name, or the kind of a `t:` element.
using ElementName = std::variant<std::string, TKind>;

struct Element;
struct Node;

struct Element {
    ElementName name;
    std::vector<Attr> attrs;
    std::vector<Node> children;

    const std::string* attr(std::string_view attr_name) const;
    bool is_tag(std::string_view tag) const;
    std::optional<TKind> t() const;
};

struct Node {
    std::variant<Element, std::string> v;

    static Node element(Element e) { return Node{std::move(e)}; }
    static Node text(std::string s) { return Node{std::move(s)}; }

    bool is_element() const { return v.index() == 0; }
    bool is_text() const { return v.index() == 1; }
    Element& as_element() { return std::get<Element>(v); }
    const Element& as_element() const { return std::get<Element>(v); }
    std::string& as_text() { return std::get<std::string>(v); }
    const std::string& as_text() const { return std::get<std::string>(v); }
};

using Document = std::vector<Node>;

}  // namespace vellum::node
