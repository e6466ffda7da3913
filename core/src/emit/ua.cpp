/*
 * Builds the tagged-PDF structure tree from laid-out fragments and works out the visible text of
 * links. TreeBuilder::walk runs once per fragment tree of a page. It gives text and images
 * marked-content ids from a counter the caller owns and attaches them to structure nodes, which
 * are referred to by their index in `nodes`. add_links for a page must run after all of that
 * page's walks and before the next page's, because it scans the trailing entries of `runs`.
 * link_texts separately gathers a page's painted glyphs and maps them to text through each font's
 * glyph table, cached across calls in GlyphTextCache.
 */
#include "ua.hpp"

#include <algorithm>
#include <cmath>

#include "../error.hpp"
#include "../unicode.hpp"

namespace vellum::emit::ua {

std::optional<std::string_view> struct_type(layout::fragment::Role role,
                                            std::uint8_t heading_level) {
    using R = layout::fragment::Role;
    switch (role) {
        case R::Division: return "Div";
        case R::Heading: {
            // Levels 0 and 1 both give H1, and any level above 6 is clamped to H6, so every level
            // maps to a valid heading type.
            static constexpr std::string_view LEVELS[] = {"H1", "H1", "H2", "H3", "H4", "H5", "H6"};
            return LEVELS[heading_level > 6 ? 6 : heading_level];
        }
        case R::Paragraph: return "P";
        case R::List: return "L";
        case R::ListItem: return "LI";
        case R::ListBody: return "LBody";
        case R::Table: return "Table";
        case R::TableRow: return "TR";
        case R::HeaderCell: return "TH";
        case R::DataCell: return "TD";
        case R::Figure: return "Figure";
        case R::Span: return "Span";
        case R::Note: return "Note";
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
        const auto* box = fragment.box();
        // A repeated box adds neither a node nor marked content, and its children are dropped too
        // because they are never pushed.
        if (box != nullptr && box->repeated) continue;
        std::optional<std::size_t> parent = item.parent;
        if (auto type = struct_type(fragment.role, fragment.heading_level)) {
            // A slice_of of 0 means the box is not a slice; any other value indexes slice_nodes.
            const std::uint32_t slice = box != nullptr ? box->slice_of : 0;
            if (slice != 0 && slice < slice_nodes.size() && slice_nodes[slice]) {
                // A later slice of a box: its element is made.
                parent = slice_nodes[slice];
            } else {
                // For a list item, add_node returns its LBody, which then becomes the parent of
                // this fragment's content and children.
                parent = add_node(fragment, *type, page, parent);
                // Recorded here so that a later slice reuses the same content node: a list item
                // split over pages 3 and 4 puts its page-4 text into the LBody made on page 3.
                if (slice != 0) {
                    if (slice_nodes.size() <= slice) slice_nodes.resize(slice + 1);
                    slice_nodes[slice] = parent;
                }
            }
        }
        // Text or an image with no enclosing element gets a fresh root P node on this page, so
        // every piece of marked content has an owner.
        if (fragment.text() != nullptr || fragment.image() != nullptr) {
            std::size_t owner;
            if (parent) {
                owner = *parent;
            } else {
                nodes.push_back(StructNode{.page = page, .struct_type = "P"});
                owner = nodes.size() - 1;
                roots.push_back(owner);
            }
            // Checked before use, so the mcid++ below never overflows the signed 32-bit counter.
            if (mcid == INT32_MAX) throw error::InternalError("marked-content ids fit 32 bits");
            // Only text goes into `runs`; an image gets an mcid but add_links never moves it into
            // a Link.
            if (fragment.text() != nullptr) runs.push_back(MarkedRun{&fragment, page, owner, mcid});
            // Plain mcids are kept only for the page the node began on. Later pages need a
            // reference that names the page: a paragraph begun on page 2 records its page-3 run as
            // {3, mcid}.
            if (nodes[owner].page == page) {
                nodes[owner].mcids.push_back(mcid++);
            } else {
                nodes[owner].refs.push_back(MarkedContentRef{page, mcid++});
            }
        }
        // Children are pushed in reverse so that the first child is popped first; this keeps
        // document order and keeps mcids ascending within a page.
        for (auto it = fragment.children.rbegin(); it != fragment.children.rend(); ++it)
            stack.push_back(Item{&*it, parent});
    }
}

std::size_t TreeBuilder::add_node(const layout::fragment::Fragment& fragment,
                                  std::string_view type, std::size_t page,
                                  std::optional<std::size_t> parent) {
    // Alt text always comes from the fragment; the table-cell fields are set only for a box and
    // otherwise keep their defaults (no scope, spans of 1).
    StructNode node{.alt = fragment.alt, .page = page, .struct_type = std::string(type)};
    if (const auto* box = fragment.box()) {
        node.scope = box->scope;
        node.col_span = box->col_span;
        node.row_span = box->row_span;
    }
    nodes.push_back(std::move(node));
    std::size_t index = nodes.size() - 1;
    if (parent) nodes[*parent].kids.push_back(index);
    else roots.push_back(index);
    // No marker is drawn, so an item has no Lbl: all it holds is its body
    // (ISO 32000-1 §14.8.4.3.3).
    if (fragment.role == layout::fragment::Role::ListItem) {
        nodes.push_back(StructNode{.page = page, .struct_type = "LBody"});
        nodes[index].kids.push_back(nodes.size() - 1);
        index = nodes.size() - 1;
    }
    return index;
}

void TreeBuilder::add_links(std::size_t page, const std::vector<xref::Link>& links) {
    // This page's runs are the last ones walked.
    std::size_t first = runs.size();
    while (first > 0 && runs[first - 1].page == page) --first;
    // Indexed relative to `first`, so each run moves into at most one Link even where links
    // overlap.
    std::vector<bool> taken(runs.size() - first, false);
    for (const xref::Link& link : links) {
        std::optional<std::size_t> owner;
        std::vector<std::size_t> whole;  // runs the link covers glyph for glyph
        for (std::size_t r = first; r < runs.size(); ++r) {
            const auto& fragment = *runs[r].fragment;
            const auto& glyphs = fragment.text()->glyph_run();
            std::size_t inside = 0;
            // Coverage is tested at glyph origins (the fragment's position plus the glyph's
            // offset), not over glyph boxes.
            for (const auto& g : glyphs)
                if (xref::covers(link, fragment.x + g.x, fragment.y + g.y)) ++inside;
            // The owner is that of the first run in walk order that the link touches at all, even
            // partly.
            if (inside > 0 && !owner) owner = runs[r].owner;
            // A run is whole only when every glyph origin lies inside; a run with no glyphs never
            // qualifies because `inside` must be positive.
            if (inside > 0 && inside == glyphs.size()) whole.push_back(r);
        }
        nodes.push_back(StructNode{.page = page, .struct_type = "Link",
                                   .annotation = link_nodes.size()});
        const std::size_t index = nodes.size() - 1;
        link_nodes.push_back(index);
        // A link over no text still gets a Link node, placed as a root.
        if (!owner) {
            roots.push_back(index);
            continue;
        }
        nodes[*owner].kids.push_back(index);
        // The link's own text moves into it, so that the link reads as one
        // piece; a run shared with surrounding text stays with its owner
        // (which may have begun on an earlier page).
        StructNode& from = nodes[*owner];
        for (std::size_t r : whole) {
            // A run that belongs to another node stays where it is, as does one already taken by
            // an earlier link on this page.
            if (runs[r].owner != *owner || taken[r - first]) continue;
            taken[r - first] = true;
            const std::int32_t m = runs[r].mcid;
            // The id is removed from whichever list holds it: from `mcids` if the owner began on
            // this page, and from the page's refs otherwise.
            if (from.page == page) {
                std::erase(from.mcids, m);
            } else {
                std::erase_if(from.refs, [&](const MarkedContentRef& ref) {
                    return ref.page == page && ref.mcid == m;
                });
            }
            // The Link node begins on this page, so the moved ids go into its plain `mcids`.
            nodes[index].mcids.push_back(m);
        }
        // Sorting restores the ascending order that `mcids` keeps, because the runs were gathered
        // in walk order.
        std::sort(nodes[index].mcids.begin(), nodes[index].mcids.end());
    }
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Runs of ASCII white space become one space; none at either end.
std::string collapse_spaces(std::string_view text) {
    std::string out;
    bool pending = false;
    for (char c : text) {
        if (is_space(c)) {
            // `pending` is set only once something has been written, so leading blanks vanish; a
            // trailing blank is never flushed. For example, "  a \n b " becomes "a b".
            pending = !out.empty();
            continue;
        }
        if (pending) out.push_back(' ');
        pending = false;
        out.push_back(c);
    }
    return out;
}

// A gap of this many ems between two glyphs on one baseline reads as a word
// break where no blank is drawn (beside an inline box, between text runs).
constexpr float WORD_GAP = 0.15f;

// A painted glyph of a page, at its pen position.
struct PageGlyph {
    float x = 0;
    float y = 0;    // baseline
    float end = 0;  // x plus the glyph's advance
    float gap = 0;  // the space beyond `end` that reads as a word break
    std::size_t font = 0;
    std::size_t run = 0;  // ordinal of its text run on the page
    std::uint16_t glyph = 0;
    bool blank_after = false;  // a word break's blanks are drawn after it
};

std::vector<PageGlyph> page_glyphs(const paginate::Page& page, const fonts::FontStore& store) {
    std::vector<PageGlyph> out;
    std::size_t run = 0;
    for (const auto* list : {&page.body, &page.header, &page.footer, &page.footnotes}) {
        for (const auto& root : *list) {
            std::vector<const layout::fragment::Fragment*> stack{&root};
            while (!stack.empty()) {
                const auto& fragment = *stack.back();
                stack.pop_back();
                const auto* text = fragment.text();
                // Fully transparent text is skipped, and it does not advance the run count.
                if (text != nullptr && text->color.a != 0) {
                    const auto font = store.find(text->face);
                    if (!font) throw error::InternalError("face was collected before emission");
                    // This scale converts font units to text space; a face with zero units per em
                    // gets zero advances, so `end` equals `x`.
                    const float scale =
                        text->face.units_per_em > 0 ? text->size / text->face.units_per_em : 0;
                    for (const auto& g : text->glyph_run()) {
                        const float x = fragment.x + g.x;
                        out.push_back({x, fragment.y + g.y,
                                       x + scale * text->face.glyph_advance(g.glyph_id),
                                       WORD_GAP * text->size, *font, run, g.glyph_id,
                                       g.spaces_after != 0});
                    }
                    ++run;
                }
                for (auto it = fragment.children.rbegin(); it != fragment.children.rend(); ++it)
                    stack.push_back(&*it);
            }
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> link_texts(const paginate::Page& page,
                                    const std::vector<xref::Link>& links,
                                    const fonts::FontStore& store, GlyphTextCache& cache) {
    std::vector<std::string> texts;
    // Returns before collecting glyphs, so a page without links costs nothing.
    if (links.empty()) return texts;
    const std::vector<PageGlyph> glyphs = page_glyphs(page, store);
    // Sized to the store's font count so that every font index from page_glyphs is valid; entries
    // already cached are kept.
    cache.fonts.resize(store.fonts.size());
    for (const xref::Link& link : links) {
        std::string text;
        const PageGlyph* last = nullptr;
        for (const PageGlyph& g : glyphs) {
            if (!xref::covers(link, g.x, g.y)) continue;
            // A new line or a gap wider than a letter's reads as a word break.
            if (last != nullptr &&
                (std::abs(last->y - g.y) > 0.5f || g.x > last->end + last->gap ||
                 g.x < last->x))
                text.push_back(' ');
            last = &g;
            auto& font_texts = cache.fonts[g.font];
            // A font's glyph table is built on first use and reused by later links and pages.
            if (!font_texts) font_texts = fonts::glyph_texts(store.fonts[g.font]);
            if (auto it = font_texts->find(g.glyph); it != font_texts->end())
                for (char32_t c : it->second) unicode::append_utf8(text, c);
            // Blanks the run draws after this glyph become a space, which collapse_spaces later
            // merges with any inserted gap space.
            if (g.blank_after) text.push_back(' ');
        }
        text = collapse_spaces(text);
        // When nothing readable remains, the link's target name is used as its text.
        texts.push_back(text.empty() ? link.target : std::move(text));
    }
    return texts;
}

void begin_artifact(writer::Content& content) { content.op({writer::name("Artifact")}, "BMC"); }

}  // namespace vellum::emit::ua
