// Small shared pieces of the style records.
#include <algorithm>

#include "cascade.hpp"

namespace vellum::style::cascade {

// When each name is strictly less than the next, the entries are taken as they are; otherwise they
// are stably sorted and equal names collapse so the last one's value stays. For example
// [(b,1),(a,2),(b,3)] becomes [(a,2),(b,3)]. Either way find() can binary-search them.
ComputedStyle::ComputedStyle(std::vector<Entry> entries) {
    // Entries from an ordered map arrive sorted and unique.
    if (std::adjacent_find(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return !(a.first < b.first);
        }) == entries.end()) {
        entries_ = std::move(entries);
        return;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    // Keep the last of equal names.
    std::vector<Entry> out;
    out.reserve(entries.size());
    for (auto& e : entries) {
        if (!out.empty() && out.back().first == e.first) {
            out.back().second = std::move(e.second);
        } else {
            out.push_back(std::move(e));
        }
    }
    entries_ = std::move(out);
}

// Binary search over the sorted, unique names. Returns a pointer into the stored entries, or null
// when the name is absent.
const std::string* ComputedStyle::find(std::string_view name) const {
    const auto it = std::lower_bound(
        entries_.begin(), entries_.end(), name,
        [](const Entry& e, std::string_view n) { return std::string_view(e.first) < n; });
    if (it != entries_.end() && it->first == name) return &it->second;
    return nullptr;
}

std::string_view ComputedStyle::get_or(std::string_view name, std::string_view fallback) const {
    const std::string* v = find(name);
    return v ? std::string_view(*v) : fallback;
}

// A plain substring test on every value. Any '%' or the letters "em" anywhere, as in "2em" or
// "1.5rem", counts as relative.
bool ComputedStyle::has_no_relative_units() const {
    for (const Entry& e : entries_) {
        const std::string& v = e.second;
        if (v.find('%') != std::string::npos || v.find("em") != std::string::npos) return false;
    }
    return true;
}

// Linear scan in attribute order. The first attribute of that name wins, and null is returned when
// there is none.
const std::string* StyledElement::attr(std::string_view attr_name) const {
    for (const node::Attr& a : attrs) {
        if (a.name == attr_name) return &a.value;
    }
    return nullptr;
}

bool StyledElement::is_tag(std::string_view tag) const {
    const std::string* s = std::get_if<std::string>(&name);
    return s && *s == tag;
}

// Only set when the name holds a node::TKind rather than a tag string.
std::optional<node::TKind> StyledElement::t() const {
    if (const node::TKind* k = std::get_if<node::TKind>(&name)) return *k;
    return std::nullopt;
}

}  // namespace vellum::style::cascade
