#pragma once
// Tagged PDF: the structure nodes built from the fragments' roles, and the
// marked-content helpers the page painter shares with them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../layout/fragment.hpp"
#include "../paginate/paginate.hpp"
#include "fonts.hpp"
#include "writer.hpp"
#include "xref.hpp"

namespace vellum::emit::ua {

struct StructNode {
    std::vector<std::size_t> kids{};
    std::vector<std::int32_t> mcids{};  // marked-content ids on `page`, ascending
    std::optional<std::string> alt{};
    std::size_t page = 0;
    std::string struct_type;
    // A Link node: the position of its annotation in the document's links.
    std::optional<std::size_t> annotation{};
};

// A text run the walk gave a marked-content id, and the node that owns it.
struct MarkedRun {
    const layout::fragment::Fragment* fragment = nullptr;
    std::size_t page = 0;
    std::size_t owner = 0;
    std::int32_t mcid = 0;
};

struct TreeBuilder {
    std::vector<StructNode> nodes;
    std::vector<std::size_t> roots;
    std::vector<std::int32_t> mcid_counts;  // per page
    std::vector<MarkedRun> runs{};          // every marked text run, in walk order
    std::vector<std::size_t> link_nodes{};  // per link of the document: its Link node

    // Adds the structure of one fragment tree on page `page`.
    void walk(const layout::fragment::Fragment& fragment, std::size_t page,
              std::optional<std::size_t> parent, std::int32_t& mcid);
    // Adds a Link node for each link of page `page`, once that page is
    // walked. The node hangs under the node owning the first text run the
    // link covers (under the Document element when it covers none) and takes
    // over the marked-content ids of the runs it covers wholly.
    void add_links(std::size_t page, const std::vector<xref::Link>& links);
};

// Text of the glyphs of each font, as its ToUnicode map reads, built on
// first use.
struct GlyphTextCache {
    std::vector<std::optional<std::map<std::uint16_t, std::u32string>>> fonts{};
};

// The /Contents of each link of a page: the text of the painted glyphs
// inside its rectangle, in paint order, white space collapsed; the target
// name for a link that covers no text.
std::vector<std::string> link_texts(const paginate::Page& page,
                                    const std::vector<xref::Link>& links,
                                    const fonts::FontStore& store, GlyphTextCache& cache);

// The structure type of a role code, or nothing for "no element".
std::optional<std::string_view> struct_type(layout::fragment::Role role,
                                            std::uint8_t heading_level);

// /Artifact BMC
void begin_artifact(writer::Content& content);

}  // namespace vellum::emit::ua
