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

// Marked content of a node on a page after its first (ISO 32000-1
// §14.7.4.3: a marked-content reference names its page).
struct MarkedContentRef {
    std::size_t page = 0;
    std::int32_t mcid = 0;
};

struct StructNode {
    std::vector<std::size_t> kids{};
    std::vector<std::int32_t> mcids{};  // marked-content ids on `page`, ascending
    std::optional<std::string> alt{};
    std::size_t page = 0;  // the page it begins on
    std::string struct_type;
    // A Link node: the position of its annotation in the document's links.
    std::optional<std::size_t> annotation{};
    // Its marked content on later pages, in page order.
    std::vector<MarkedContentRef> refs{};
    // A table cell's attributes: what a header cell heads, and the columns
    // and rows the cell spans.
    layout::fragment::HeaderScope scope = layout::fragment::HeaderScope::None;
    std::uint16_t col_span = 1;
    std::uint16_t row_span = 1;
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
    // By the number its slices carry (`BoxContent::slice_of`), the node a
    // box cut over pages made on its first page: the node its content
    // hangs under (an item's LBody).
    std::vector<std::optional<std::size_t>> slice_nodes{};

    // Adds the structure of one fragment tree on page `page`. The slices of
    // one box cut over pages make one element; a table header row repeated
    // above its table's continuation makes none (it is painted as an
    // artifact); the content of a list item goes into its LBody.
    void walk(const layout::fragment::Fragment& fragment, std::size_t page,
              std::optional<std::size_t> parent, std::int32_t& mcid);
    // Adds the node of a fragment with a structure type, under `parent` (a
    // root without one); returns the node its content goes under.
    std::size_t add_node(const layout::fragment::Fragment& fragment, std::string_view type,
                         std::size_t page, std::optional<std::size_t> parent);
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
