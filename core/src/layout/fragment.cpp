#include "fragment.hpp"

#include <utility>

namespace vellum::layout::fragment {

namespace {

// Destroys a list of subtrees two levels at a time, so no destructor call
// recurses into a deep subtree: the grandchildren lists are moved (never the
// fragments themselves) to a pending stack, then the list goes with
// fragments whose children have no children left.
void release(std::vector<Fragment>&& fragments) {
    std::vector<Fragment> list = std::move(fragments);
    std::vector<std::vector<Fragment>> pending;
    for (;;) {
        for (Fragment& f : list) {
            for (Fragment& child : f.children) {
                if (child.children.empty()) continue;
                pending.push_back(std::move(child.children));
                child.children.clear();  // a moved-from vector is empty; say so
            }
        }
        list.clear();
        if (pending.empty()) return;
        list = std::move(pending.back());
        pending.pop_back();
    }
}

}  // namespace

const GlyphRun& TextContent::glyph_run() const {
    static const GlyphRun EMPTY;
    return glyphs ? *glyphs : EMPTY;
}

Fragment::Fragment(const Fragment& other) : FragmentFields(other) {
    // Copy level by level: each pair is a copied fragment whose children
    // still have to be copied from its source.
    std::vector<std::pair<Fragment*, const Fragment*>> pending;
    const auto copy_children = [&pending](Fragment* dst, const Fragment* src) {
        dst->children.reserve(src->children.size());
        for (const Fragment& child : src->children) {
            dst->children.emplace_back(static_cast<const FragmentFields&>(child));
        }
        // The children vector is complete: addresses inside it are stable.
        for (std::size_t i = 0; i < src->children.size(); ++i) {
            if (!src->children[i].children.empty()) {
                pending.emplace_back(&dst->children[i], &src->children[i]);
            }
        }
    };
    copy_children(this, &other);
    while (!pending.empty()) {
        const auto [dst, src] = pending.back();
        pending.pop_back();
        copy_children(dst, src);
    }
}

Fragment& Fragment::operator=(const Fragment& other) {
    if (this != &other) {
        Fragment copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Fragment& Fragment::operator=(Fragment&& other) noexcept {
    if (this == &other) return *this;
    // `other` may live inside our own subtree: take our children aside first
    // and release them only after `other` has been moved from.
    std::vector<Fragment> old = std::move(children);
    static_cast<FragmentFields&>(*this) = std::move(static_cast<FragmentFields&>(other));
    children = std::move(other.children);
    other.children.clear();
    release(std::move(old));
    return *this;
}

Fragment::~Fragment() {
    if (!children.empty()) release(std::move(children));
}

void Fragment::translate(float dx, float dy) {
    x += dx;
    y += dy;
    any_descendant(*this, [&](Fragment& child) {
        child.x += dx;
        child.y += dy;
        return false;
    });
}

std::optional<std::string> link_target(std::string_view href) {
    if (href.size() < 2 || href.front() != '#') return std::nullopt;
    return std::string(href.substr(1));
}

std::optional<std::string> link_of(const std::vector<node::Attr>& attrs) {
    for (const node::Attr& a : attrs) {
        if (a.name == "href") return link_target(a.value);
    }
    return std::nullopt;
}

}  // namespace vellum::layout::fragment
