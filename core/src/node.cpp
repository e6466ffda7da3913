/*
 * Maps `t:` element kinds to and from their markup and display names through one table indexed by
 * the kind's number, and answers name and attribute questions about an element.
 */
#include "node.hpp"

#include <array>

namespace vellum::node {

namespace {

struct KindName {
    std::string_view markup;
    std::string_view display;
};

// Entries must stay in TKind order: t_kind returns a match's position as the kind, and t_name and
// t_display_name index by the kind's number.
constexpr std::array<KindName, T_KIND_COUNT> KIND_NAMES{{
    {"footnote", "Footnote"},
    {"footnote-separator", "FootnoteSeparator"},
    {"running-header", "RunningHeader"},
    {"running-footer", "RunningFooter"},
    {"page-master", "PageMaster"},
    {"region", "Region"},
    {"variant", "Variant"},
    {"page", "Page"},
    {"pages", "Pages"},
    {"use-master", "UseMaster"},
    {"counter", "Counter"},
    {"leader", "Leader"},
    {"anchor", "Anchor"},
    {"endnote", "Endnote"},
    {"endnotes", "Endnotes"},
}};

}  // namespace

// Linear scan over fifteen names; a name still carrying "t:" matches none and gives nothing.
std::optional<TKind> t_kind(std::string_view name) {
    for (std::size_t i = 0; i < KIND_NAMES.size(); ++i) {
        if (KIND_NAMES[i].markup == name) return static_cast<TKind>(i);
    }
    return std::nullopt;
}

std::string_view t_name(TKind kind) { return KIND_NAMES[static_cast<std::size_t>(kind)].markup; }

std::string_view t_display_name(TKind kind) {
    return KIND_NAMES[static_cast<std::size_t>(kind)].display;
}

// The first attribute with that exact name; the pointer goes stale once `attrs` changes.
const std::string* Element::attr(std::string_view attr_name) const {
    for (const Attr& a : attrs) {
        if (a.name == attr_name) return &a.value;
    }
    return nullptr;
}

// A `t:` element never matches, even when `tag` is its markup name.
bool Element::is_tag(std::string_view tag) const {
    const auto* s = std::get_if<std::string>(&name);
    return s != nullptr && *s == tag;
}

std::optional<TKind> Element::t() const {
    if (const auto* k = std::get_if<TKind>(&name)) return *k;
    return std::nullopt;
}

}  // namespace vellum::node
