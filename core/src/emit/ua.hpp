#pragma once
// Tagged PDF: the structure nodes built from the fragments' roles, and the
// marked-content helpers the page painter shares with them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../layout/fragment.hpp"
#include "writer.hpp"

namespace vellum::emit::ua {

struct StructNode {
    std::vector<std::size_t> kids{};
    std::vector<std::int32_t> mcids{};  // marked-content ids on `page`, ascending
    std::optional<std::string> alt{};
    std::size_t page = 0;
    std::string struct_type;
};

struct TreeBuilder {
    std::vector<StructNode> nodes;
    std::vector<std::size_t> roots;
    std::vector<std::int32_t> mcid_counts;  // per page

    // Adds the structure of one fragment tree on page `page`.
    void walk(const layout::fragment::Fragment& fragment, std::size_t page,
              std::optional<std::size_t> parent, std::int32_t& mcid);
};

// The structure type of a role code, or nothing for "no element".
std::optional<std::string_view> struct_type(std::uint8_t role, std::uint8_t heading_level);

// /Artifact BMC
void begin_artifact(writer::Content& content);

}  // namespace vellum::emit::ua
