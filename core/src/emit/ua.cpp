#include "ua.hpp"

#include "../error.hpp"

namespace vellum::emit::ua {

std::optional<std::string_view> struct_type(std::uint8_t role, std::uint8_t heading_level) {
    namespace r = layout::fragment::role;
    switch (role) {
        case r::DIVISION: return "Div";
        case r::HEADING: {
            static constexpr std::string_view LEVELS[] = {"H1", "H1", "H2", "H3", "H4", "H5", "H6"};
            return LEVELS[heading_level > 6 ? 6 : heading_level];
        }
        case r::PARAGRAPH: return "P";
        case r::LIST: return "L";
        case r::LIST_ITEM: return "LI";
        case r::LIST_BODY: return "LBody";
        case r::TABLE: return "Table";
        case r::TABLE_ROW: return "TR";
        case r::HEADER_CELL: return "TH";
        case r::DATA_CELL: return "TD";
        case r::FIGURE: return "Figure";
        case r::SPAN: return "Span";
        default: return std::nullopt;
    }
}

void TreeBuilder::walk(const layout::fragment::Fragment& root, std::size_t page,
                       std::optional<std::size_t> root_parent, std::int32_t& mcid) {
    // Depth first without recursion: each entry carries the parent its
    // fragment hangs under.
    struct Item {
        const layout::fragment::Fragment* fragment;
        std::optional<std::size_t> parent;
    };
    std::vector<Item> stack{{&root, root_parent}};
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const auto& fragment = *item.fragment;
        std::optional<std::size_t> parent = item.parent;
        if (auto type = struct_type(fragment.role, fragment.heading_level)) {
            nodes.push_back(StructNode{.alt = fragment.alt, .page = page,
                                       .struct_type = std::string(*type)});
            const std::size_t index = nodes.size() - 1;
            if (parent) nodes[*parent].kids.push_back(index);
            else roots.push_back(index);
            parent = index;
        }
        if (fragment.text() != nullptr || fragment.image() != nullptr) {
            std::size_t owner;
            if (parent) {
                owner = *parent;
            } else {
                nodes.push_back(StructNode{.page = page, .struct_type = "P"});
                owner = nodes.size() - 1;
                roots.push_back(owner);
            }
            if (mcid == INT32_MAX) throw error::InternalError("marked-content ids fit 32 bits");
            nodes[owner].mcids.push_back(mcid++);
        }
        for (auto it = fragment.children.rbegin(); it != fragment.children.rend(); ++it)
            stack.push_back(Item{&*it, parent});
    }
}

void begin_artifact(writer::Content& content) { content.op({writer::name("Artifact")}, "BMC"); }

}  // namespace vellum::emit::ua
