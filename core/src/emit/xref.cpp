#include "xref.hpp"

namespace vellum::emit::xref {

void walk(const layout::fragment::Fragment& root, std::size_t page_index,
          std::map<std::string, Anchor>& anchors, std::vector<Link>& links, float page_height) {
    std::vector<const layout::fragment::Fragment*> stack{&root};
    while (!stack.empty()) {
        const auto& fragment = *stack.back();
        stack.pop_back();
        if (fragment.xref.anchor)
            anchors.try_emplace(*fragment.xref.anchor,
                                Anchor{page_index, fragment.x, fragment.y, page_height});
        if (fragment.xref.link)
            links.push_back(Link{*fragment.xref.link, fragment.x, fragment.y, fragment.width,
                                 fragment.height, page_height});
        for (auto it = fragment.children.rbegin(); it != fragment.children.rend(); ++it)
            stack.push_back(&*it);
    }
}

}  // namespace vellum::emit::xref
