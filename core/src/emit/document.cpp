/*
 * Turns paginated pages into the bytes of a PDF file, optionally tagged (PDF/UA), archival
 * (PDF/A), watermarked or encrypted. `write_document` makes one pass over the pages to collect
 * fonts, images and links, and drops links whose targets cannot be resolved. It builds the
 * structure tree when tagging is on, then `make_plan` fixes every object number in a `Plan` before
 * anything is written. Each `write_*` helper then reads that shared plan, so an object and every
 * reference to it agree on its number. The font and image stores check that they take exactly
 * their planned numbers. The trailer comes last, and encryption, if any, covers the joined file.
 */
#include "document.hpp"

#include <algorithm>
#include <string>

#include "../error.hpp"
#include "encrypt/encrypt.hpp"
#include "fonts.hpp"
#include "icc.hpp"
#include "image.hpp"
#include "page.hpp"
#include "pdfa.hpp"
#include "watermark.hpp"
#include "writer.hpp"
#include "xref.hpp"

namespace vellum::emit::document {

using writer::Array;
using writer::Dict;
using writer::Object;
using writer::Ref;

namespace {

// Scales page geometry and fragment positions into the units written to the file; a page 800 wide
// gets a MediaBox width of 800 × 0.75 = 600.
constexpr float PT = 0.75f;
// Used whenever `options.creation_date` is absent, so the Info date, the XMP packet and the PDF/A
// identifier never depend on the clock.
constexpr std::int64_t DEFAULT_CREATION_DATE = 946684800;  // 2000-01-01T00:00:00Z
constexpr std::string_view PRODUCER = "vellum-pdf";

// Hands out consecutive object numbers; running past the largest signed
// 32-bit value is an internal error.
struct Counter {
    // Object numbers start at 1.
    std::int64_t next = 1;

    // Reserves `count` consecutive numbers and returns the first. The test keeps the last one,
    // `next + count - 1`, within INT32_MAX. With next = INT32_MAX, a count of 1 passes, while a
    // count of 2 throws because next > INT32_MAX - 1. A count below 1 also throws.
    std::int32_t take(std::int64_t count = 1) {
        if (count < 1 || next > INT32_MAX - count + 1)
            throw error::InternalError("indirect reference out of valid range");
        const auto n = static_cast<std::int32_t>(next);
        next += count;
        return n;
    }
};

// Numbers every object in the order the writers emit them: catalog, page tree, a page/content pair
// per page, fonts, images, Info, Dests, link annotations, PDF/A objects, then structure objects.
// With two pages, the catalog is 1 and the page tree 2. The pages take (3,4) and (5,6), and the
// first font is 7.
Plan make_plan(const std::vector<paginate::Page>& pages, const fonts::FontStore& font_store,
               const image::ImageStore& image_store, const xref::Xref& refs,
               const EmitOptions& options, std::optional<ua::TreeBuilder> tree) {
    Plan plan;
    plan.pdf_a = options.pdf_a;
    plan.pdf_ua = options.pdf_ua;
    Counter n;
    plan.catalog = n.take();
    plan.page_tree = n.take();
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const std::int32_t page = n.take();
        // The page dictionary and its content stream get adjacent numbers, page first.
        plan.pages.emplace_back(page, n.take());
    }
    // Clamped before the cast so that a counter already past INT32_MAX cannot wrap. With no fonts,
    // `first_font` still names the next free number.
    plan.first_font = static_cast<std::int32_t>(std::min<std::int64_t>(n.next, INT32_MAX));
    // Each font reserves a block of five numbers; the plan keeps only the first of each block.
    for (std::size_t j = 0; j < font_store.fonts.size(); ++j) plan.fonts.push_back(n.take(5));
    plan.first_image = static_cast<std::int32_t>(std::min<std::int64_t>(n.next, INT32_MAX));
    // An image with alpha reserves two numbers, otherwise one. `write_fonts_and_images` checks
    // that the store uses exactly these.
    for (const auto& used : image_store.images) plan.images.push_back(n.take(used.image.alpha ? 2 : 1));
    plan.info = n.take();
    plan.has_dests = !refs.anchors.empty();
    // The Dests object exists only when at least one anchor survived; `write_catalog` and
    // `write_dests` test `has_dests` the same way.
    if (plan.has_dests) plan.dests = n.take();
    // `refs.links` holds one list per page, so `page_annots[k]` is page k's annotation numbers.
    // `plan.links` is the same numbers flattened in page-then-link order, and
    // `write_link_annotations` walks them in that order.
    for (const auto& links : refs.links) {
        auto& annots = plan.page_annots.emplace_back();
        for (std::size_t i = 0; i < links.size(); ++i) {
            annots.push_back(n.take());
            plan.links.push_back(annots.back());
        }
    }
    if (plan.pdf_a) {
        plan.icc_profile = n.take();
        plan.metadata = n.take();
    }
    // `structure_tree` returns a tree only when `pdf_ua` is set, so `plan.ua` is present exactly
    // when tagged output was asked for.
    if (plan.pdf_ua && tree) {
        ua::UaPlan u{.tree = std::move(*tree)};
        u.struct_tree_root = n.take();
        u.document = n.take();
        for (std::size_t i = 0; i < u.tree.nodes.size(); ++i) u.node_ids.push_back(n.take());
        // One parent-tree array per page, keyed by the page's index in `write_structure`.
        for (std::size_t k = 0; k < pages.size(); ++k) u.page_arrays.push_back(n.take());
        u.metadata = n.take();
        plan.ua = std::move(u);
    }
    // The highest number taken; the writer is sized from it.
    plan.last = static_cast<std::int32_t>(n.next - 1);
    // Each link annotation needs its own Link element, because `write_structure` pairs them by
    // position.
    if (plan.ua && plan.ua->tree.link_nodes.size() != plan.links.size())
        throw error::InternalError("one ref per link");
    return plan;
}

writer::String info_text(const std::string& value, bool pdf_a) {
    // Under PDF/A the Info entries must equal their XMP counterparts, which
    // cannot hold characters XML forbids.
    return writer::text(pdf_a ? pdfa::xml_clean(value) : value);
}

void write_catalog(writer::Writer& out, const Plan& plan, const EmitOptions& options) {
    Dict catalog;
    // Every catalog names the page tree; the other entries depend on the plan and options.
    catalog.set("Type", writer::name("Catalog")).set("Pages", Ref{plan.page_tree});
    if (plan.has_dests) catalog.set("Dests", Ref{plan.dests});
    // AES-256 under revision 6 is Adobe's extension level 8 to PDF 1.7
    // (ISO 32000-2 §7.6.4.1 made it part of PDF 2.0).
    if (options.encryption) {
        Dict adbe;
        // Declared whenever encryption is requested, regardless of the other options.
        adbe.set("BaseVersion", writer::name("1.7")).set("ExtensionLevel", 8);
        Dict extensions;
        extensions.set("ADBE", std::move(adbe));
        catalog.set("Extensions", std::move(extensions));
    }
    if (plan.pdf_a) {
        Dict intent;
        const auto srgb = writer::text("sRGB IEC61966-2.1");
        // The same sRGB text fills the identifier, condition and Info entries. The profile itself
        // is the stream `write_pdfa` writes at `icc_profile`.
        intent.set("Type", writer::name("OutputIntent"))
            .set("S", writer::name("GTS_PDFA1"))
            .set("OutputConditionIdentifier", srgb)
            .set("OutputCondition", srgb)
            .set("Info", srgb)
            .set("DestOutputProfile", Ref{plan.icc_profile});
        catalog.set("Metadata", Ref{plan.metadata}).set("OutputIntents", Array{{std::move(intent)}});
    }
    if (plan.ua) {
        Dict mark_info;
        mark_info.set("Marked", true);
        Dict viewer;
        viewer.set("DisplayDocTitle", true);
        catalog.set("StructTreeRoot", Ref{plan.ua->struct_tree_root})
            .set("MarkInfo", std::move(mark_info));
        // The catalog has a single Metadata entry. When both PDF/A and PDF/UA are on, it points at
        // the PDF/A packet.
        if (!plan.pdf_a) catalog.set("Metadata", Ref{plan.ua->metadata});
        // Without a language in the options, tagged output declares "en-US".
        catalog.set("Lang", writer::text(options.lang ? *options.lang : std::string("en-US")))
            .set("ViewerPreferences", std::move(viewer));
    }
    out.object(Ref{plan.catalog}, catalog);
}

// Builds the one resource dictionary that `write_pages` shares across all pages. Font j is named
// "F" followed by j, and image i "Im" followed by i, following the order of `plan.fonts` and
// `plan.images`.
Dict resources(const Plan& plan, const EmitOptions& options) {
    Dict font_dict;
    for (std::size_t j = 0; j < plan.fonts.size(); ++j)
        font_dict.set("F" + std::to_string(j), Ref{plan.fonts[j]});
    Dict xobjects;
    for (std::size_t i = 0; i < plan.images.size(); ++i)
        xobjects.set("Im" + std::to_string(i), Ref{plan.images[i]});
    Dict res;
    res.set("Font", std::move(font_dict)).set("XObject", std::move(xobjects));
    // The watermark's transparency state is added only outside PDF/A. Its fill opacity comes from
    // `watermark_opacity`.
    if (options.watermark && !options.pdf_a) {
        Dict gs;
        gs.set("Type", writer::name("ExtGState")).set("ca", watermark_opacity(*options.watermark));
        Dict states;
        states.set("GSwm", std::move(gs));
        res.set("ExtGState", std::move(states));
    }
    return res;
}

// The table attributes of a cell (ISO 32000-1 §14.8.5.7): a header cell's
// scope (every TH has one, PDF/UA-1 §7.5) and a spanning cell's spans.
std::optional<Dict> table_attributes(const ua::StructNode& node) {
    using layout::fragment::HeaderScope;
    // A TH always gets attributes. A TD gets them only when it spans; for example, a TD with
    // col_span 2 yields O Table and ColSpan 2. Any other element gets none.
    const bool header = node.struct_type == "TH";
    if (!header && node.struct_type != "TD") return std::nullopt;
    if (!header && node.col_span == 1 && node.row_span == 1) return std::nullopt;
    Dict attr;
    attr.set("O", writer::name("Table"));
    if (header) attr.set("Scope", writer::name(node.scope == HeaderScope::Row ? "Row" : "Column"));
    if (node.row_span > 1) attr.set("RowSpan", static_cast<std::int64_t>(node.row_span));
    if (node.col_span > 1) attr.set("ColSpan", static_cast<std::int64_t>(node.col_span));
    return attr;
}

// Writes the structure tree root, the Document element, one element per tree node and each page's
// parent-tree array. It requires `plan.ua`, so it is only reached through `write_ua`.
void write_structure(writer::Writer& out, const Plan& plan) {
    const ua::UaPlan& u = *plan.ua;
    const auto& nodes = u.tree.nodes;
    // Keys 0 to n - 1 are the pages' /StructParents, then one key per link
    // annotation (its /StructParent) naming its Link element.
    Array nums;
    for (std::size_t k = 0; k < u.page_arrays.size(); ++k)
        nums.push(static_cast<std::int64_t>(k)).push(Ref{u.page_arrays[k]});
    // With three pages and two links, keys 0 to 2 are the page arrays, and keys 3 and 4 are the
    // Link elements. `write_link_annotations` gives the annotations the same numbers as their
    // StructParent, pages.size() + link_index.
    for (std::size_t l = 0; l < u.tree.link_nodes.size(); ++l)
        nums.push(static_cast<std::int64_t>(u.page_arrays.size() + l))
            .push(Ref{u.node_ids[u.tree.link_nodes[l]]});
    Dict parent_tree;
    parent_tree.set("Nums", std::move(nums));
    // Every Note has an identifier (PDF/UA-1 §7.9), found through the ID
    // tree (ISO 32000-1 §14.7.2): a name tree, its keys in byte order.
    std::vector<std::pair<std::string, std::size_t>> note_ids;
    // Notes are numbered "note-1", "note-2" and so on, in node order.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].struct_type == "Note")
            note_ids.emplace_back("note-" + std::to_string(note_ids.size() + 1), i);
    }
    Dict root;
    root.set("Type", writer::name("StructTreeRoot"))
        .set("K", Ref{u.document})
        .set("ParentTree", std::move(parent_tree))
        .set("ParentTreeNextKey",
             static_cast<std::int64_t>(u.page_arrays.size() + u.tree.link_nodes.size()));
    if (!note_ids.empty()) {
        // The sort is by byte order of the identifier, so "note-10" comes before "note-2". The
        // unsorted `note_ids` keeps node order for the element loop below.
        std::vector<std::pair<std::string, std::size_t>> sorted = note_ids;
        std::sort(sorted.begin(), sorted.end());
        Array names;
        for (const auto& [id, node] : sorted) names.push(writer::literal(id)).push(Ref{u.node_ids[node]});
        Dict id_tree;
        id_tree.set("Names", std::move(names));
        root.set("IDTree", std::move(id_tree));
    }
    out.object(Ref{u.struct_tree_root}, root);

    Array roots;
    for (std::size_t r : u.tree.roots) roots.push(Ref{u.node_ids[r]});
    Dict document;
    document.set("Type", writer::name("StructElem"))
        .set("S", writer::name("Document"))
        .set("P", Ref{u.struct_tree_root})
        .set("K", std::move(roots));
    out.object(Ref{u.document}, document);

    // Every node starts with the Document element as its parent. Nodes listed as some node's kid
    // are then repointed, so only the roots keep Document.
    std::vector<std::int32_t> parent(nodes.size(), u.document);
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (std::size_t kid : nodes[i].kids) parent[kid] = u.node_ids[i];
    std::size_t notes = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const ua::StructNode& node = nodes[i];
        Dict elem;
        elem.set("Type", writer::name("StructElem"))
            .set("S", writer::name(node.struct_type))
            .set("P", Ref{parent[i]})
            .set("Pg", Ref{plan.pages.at(node.page).first});
        if (node.alt) elem.set("Alt", writer::text(*node.alt));
        // `notes` advances in the same node order that filled `note_ids`, so each Note's ID is the
        // one its ID-tree entry names.
        if (node.struct_type == "Note") elem.set("ID", writer::literal(note_ids.at(notes++).first));
        if (std::optional<Dict> attr = table_attributes(node)) elem.set("A", Array{{std::move(*attr)}});
        // The kids come in a fixed order: child elements first, then this page's marked-content
        // ids as plain integers, then references to content on other pages, then the link
        // annotation.
        Array kids;
        for (std::size_t kid : node.kids) kids.push(Ref{u.node_ids[kid]});
        for (std::int32_t m : node.mcids) kids.push(m);
        // Content on later pages: marked-content references naming their
        // page (ISO 32000-1 §14.7.4.3).
        for (const ua::MarkedContentRef& ref : node.refs) {
            Dict mcr;
            mcr.set("Type", writer::name("MCR"))
                .set("Pg", Ref{plan.pages.at(ref.page).first})
                .set("MCID", ref.mcid);
            kids.push(std::move(mcr));
        }
        if (node.annotation) {
            Dict objr;
            objr.set("Type", writer::name("OBJR"))
                .set("Obj", Ref{plan.links.at(*node.annotation)})
                .set("Pg", Ref{plan.pages.at(node.page).first});
            kids.push(std::move(objr));
        }
        elem.set("K", std::move(kids));
        out.object(Ref{u.node_ids[i]}, elem);
    }

    // Each page's array: the element owning each of its marked-content ids.
    std::vector<std::vector<std::int32_t>> owners(u.page_arrays.size());
    for (std::size_t k = 0; k < owners.size(); ++k)
        owners[k].assign(static_cast<std::size_t>(std::max(0, u.tree.mcid_counts.at(k))), u.document);
    // Ignores a page or id outside the counted range rather than writing past the array.
    const auto own = [&](std::size_t page, std::int32_t m, std::size_t node) {
        if (page < owners.size() && m >= 0 && static_cast<std::size_t>(m) < owners[page].size())
            owners[page][static_cast<std::size_t>(m)] = u.node_ids[node];
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (std::int32_t m : nodes[i].mcids) own(nodes[i].page, m, i);
        for (const ua::MarkedContentRef& ref : nodes[i].refs) own(ref.page, ref.mcid, i);
    }
    for (std::size_t k = 0; k < u.page_arrays.size(); ++k) {
        Array entries;
        for (std::int32_t owner : owners[k]) entries.push(Ref{owner});
        out.object(Ref{u.page_arrays[k]}, Object{std::move(entries)});
    }
}

// Fonts, images and the watermark's resources: one walk of the pages does
// what `FontStore::collect` and `ImageStore::collect` do. The glyph
// numbering of every subset is fixed before any page is painted.
void collect_resources(const std::vector<paginate::Page>& pages, const EmitOptions& options,
                       const vellum::image::ImageResolver& resolver, fonts::FontStore& font_store,
                       image::ImageStore& image_store) {
    // Text fragments feed their glyphs to the font store, and image fragments register their
    // sources. Any other fragment is skipped.
    paginate::for_each_fragment(pages, [&](const layout::fragment::Fragment& fragment) {
        if (const auto* text = fragment.text()) font_store.collect_text(*text);
        else if (const auto* image = fragment.image()) image_store.record(image->src, resolver);
    });
    if (options.watermark) {
        if (const auto* mark = std::get_if<ImageWatermark>(&*options.watermark)) {
            image_store.record(mark->src, resolver);
        } else if (const auto& text = std::get<std::shared_ptr<const TextWatermark>>(*options.watermark)) {
            const std::size_t font = font_store.face_index(text->face);
            const std::string_view source = text->text;
            for (const auto& g : text->face.shape(source)) {
                // Glyphs marked plain are added with an empty text. The others carry the slice of
                // the watermark text from `text_begin` to `text_end` that they were shaped from.
                font_store.add_glyphs(
                    font, g.glyph_id,
                    g.plain ? std::string_view() : source.substr(g.text_begin, g.text_end - g.text_begin));
            }
        }
    }
    // Runs after every glyph, including the watermark's, has been added.
    font_store.prepare();
}

// The anchors and links of every page.
xref::Xref collect_refs(const std::vector<paginate::Page>& pages) {
    xref::Xref refs;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        // The page height in output units, which `xref::walk` is given.
        const float h = PT * pages[k].geometry.height;
        // Added for every page, even one without links, so `refs.links[k]` always belongs to page
        // k.
        auto& links = refs.links.emplace_back();
        for (const auto* list : {&pages[k].body, &pages[k].header, &pages[k].footer,
                                 &pages[k].footnotes})
            for (const auto& fragment : *list) xref::walk(fragment, k, refs.anchors, links, h);
    }
    return refs;
}

// The structure tree of tagged output (body and footnotes; the bands are
// artifacts), with each page's marked-content count and link elements.
std::optional<ua::TreeBuilder> structure_tree(const std::vector<paginate::Page>& pages,
                                              const xref::Xref& refs, const EmitOptions& options) {
    // Without PDF/UA there is no tree, and `make_plan` then plans no structure objects.
    if (!options.pdf_ua) return std::nullopt;
    ua::TreeBuilder tree;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        // Marked-content ids restart at 0 on each page, as the painting counter in `write_pages`
        // does.
        std::int32_t mcid = 0;
        for (const auto* list : {&pages[k].body, &pages[k].footnotes})
            for (const auto& fragment : *list) tree.walk(fragment, k, std::nullopt, mcid);
        // This per-page count sizes the page's parent-tree array in `write_structure`.
        tree.mcid_counts.push_back(mcid);
        tree.add_links(k, refs.links[k]);
    }
    return tree;
}

void write_page_tree(writer::Writer& out, const Plan& plan) {
    Array kids;
    // Only the page dictionary numbers are listed, in page order; the content-stream numbers are
    // not.
    for (const auto& [page, content] : plan.pages) kids.push(Ref{page});
    Dict page_tree;
    page_tree.set("Type", writer::name("Pages"))
        .set("Kids", std::move(kids))
        .set("Count", static_cast<std::int64_t>(plan.pages.size()));
    out.object(Ref{plan.page_tree}, page_tree);
}

// The text each link annotation reads as under tagged output, per page and
// link (nothing without it).
std::vector<std::vector<std::string>> link_contents(const std::vector<paginate::Page>& pages,
                                                    const xref::Xref& refs, const Plan& plan,
                                                    const fonts::FontStore& font_store) {
    // One list per page. The lists stay empty without tagged output, where
    // `write_link_annotations` never reads them.
    std::vector<std::vector<std::string>> contents(refs.links.size());
    if (plan.ua) {
        // Shared across all pages, so glyph texts looked up once are reused.
        ua::GlyphTextCache glyph_texts;
        for (std::size_t k = 0; k < refs.links.size(); ++k)
            contents[k] = ua::link_texts(pages[k], refs.links[k], font_store, glyph_texts);
    }
    return contents;
}

// Every page's dictionary and content stream. One page dictionary serves
// every page (its shared resources are built once): the entries that differ
// are replaced in place, and those some pages lack are dropped again. With
// `release`, each page's fragments are let go of once it is painted.
void write_pages(writer::Writer& out, const std::vector<paginate::Page>& pages, const Plan& plan,
                 const EmitOptions& options, const fonts::FontStore& font_store,
                 const image::ImageStore& image_store, std::vector<paginate::Page>* release) {
    // MediaBox and Contents start as placeholders, so their positions fall among the common
    // entries. Each page then overwrites them in place.
    Dict page_dict;
    page_dict.set("Type", writer::name("Page"))
        .set("Parent", Ref{plan.page_tree})
        .set("MediaBox", Array{{0, 0, 0, 0}})
        .set("Contents", Ref{});
    if (plan.ua) page_dict.set("StructParents", std::int64_t{0});
    page_dict.set("Resources", resources(plan, options));
    // Counts the entries every page shares, with StructParents included only under PDF/UA.
    const std::size_t common_entries = page_dict.entries.size();
    // One content buffer for every page: its room is made once; the texts
    // painting reuses are kept across pages.
    writer::Content content;
    page::PaintCache paint_cache;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const paginate::Page& page = pages[k];
        const float w = PT * page.geometry.width;
        const float h = PT * page.geometry.height;
        // Drops the Annots and Tabs left by the previous page, which is what the common count
        // exists for.
        page_dict.entries.resize(common_entries);
        page_dict.set("MediaBox", Array{{0, 0, w, h}}).set("Contents", Ref{plan.pages[k].second});
        if (plan.ua) page_dict.set("StructParents", static_cast<std::int64_t>(k));
        if (!plan.page_annots[k].empty()) {
            Array annots;
            for (std::int32_t a : plan.page_annots[k]) annots.push(Ref{a});
            page_dict.set("Annots", std::move(annots));
            // Tagged output: annotations are visited in structure order.
            if (plan.ua) page_dict.set("Tabs", writer::name("S"));
        }
        // Each page dictionary is written before its content stream, matching their adjacent plan
        // numbers.
        out.object(Ref{plan.pages[k].first}, page_dict);

        // Clearing the buffer keeps its allocation. The graphics-state nesting is reset to zero
        // for the new page.
        content.bytes.clear();
        content.save_level = 0;
        // Drawn before any fragment, so the page's content is painted over it.
        if (options.watermark)
            watermark::draw(content, *options.watermark,
                            {font_store, image_store, w, h, options.cmyk, options.pdf_a,
                             options.pdf_ua});
        const page::PaintCtx ctx{font_store, image_store, h, options.cmyk,
                                 !page::draws_notdef(options.pdf_a, options.pdf_ua)};
        std::int32_t mcid = 0;
        // With a null counter, painting assigns no marked-content ids; the counter exists only for
        // tagged output.
        std::int32_t* counter = options.pdf_ua ? &mcid : nullptr;
        for (const auto& f : page.body)
            page::paint_fragment(content, f, ctx, paint_cache, counter, false);
        // Header and footer fragments are painted with the last argument true, unlike body and
        // footnotes.
        for (const auto& f : page.header)
            page::paint_fragment(content, f, ctx, paint_cache, counter, true);
        for (const auto& f : page.footer)
            page::paint_fragment(content, f, ctx, paint_cache, counter, true);
        for (const auto& f : page.footnotes)
            page::paint_fragment(content, f, ctx, paint_cache, counter, false);
        // Nothing reads the page's fragments from here on: their memory is
        // free for the file's blocks, this page's stream first.
        if (release != nullptr) {
            // Under `build_blocks`, `release` is the same vector as `pages`, so `page` refers to
            // this element. Its lists are freed only after painting no longer reads them.
            paginate::Page& painted = (*release)[k];
            for (auto* list : {&painted.body, &painted.header, &painted.footer, &painted.footnotes})
                std::vector<layout::fragment::Fragment>().swap(*list);
        }
        out.stream(Ref{plan.pages[k].second}, Dict{}, content.finished());
    }
}

void write_fonts_and_images(writer::Writer& out, const Plan& plan,
                            const fonts::FontStore& font_store,
                            const image::ImageStore& image_store) {
    // Each store writes its objects from its planned first number onward and returns the numbers
    // it used. A mismatch with the plan would leave references dangling, so it throws.
    std::int32_t next = plan.first_font;
    if (font_store.write(out, next) != plan.fonts)
        throw error::InternalError("fonts take their planned numbers");
    next = plan.first_image;
    if (image_store.write(out, next) != plan.images)
        throw error::InternalError("images take their planned numbers");
}

void write_info(writer::Writer& out, const Plan& plan, const EmitOptions& options,
                std::int64_t seconds) {
    Dict info;
    // The Producer entry is always present; Title, Author, Subject and Keywords appear only when
    // given.
    info.set("Producer", writer::text(PRODUCER));
    if (options.title) info.set("Title", info_text(*options.title, options.pdf_a));
    if (options.author) info.set("Author", info_text(*options.author, options.pdf_a));
    if (options.subject) info.set("Subject", info_text(*options.subject, options.pdf_a));
    if (options.keywords) info.set("Keywords", info_text(*options.keywords, options.pdf_a));
    info.set("CreationDate", writer::literal(writer::pdf_date(seconds)));
    out.object(Ref{plan.info}, info);
}

void write_dests(writer::Writer& out, const Plan& plan, const xref::Xref& refs) {
    if (!plan.has_dests) return;
    Dict dests;
    for (const auto& [name, anchor] : refs.anchors) {
        // Entries are appended directly in the order of `refs.anchors`, each anchor's name as its
        // key.
        dests.entries.push_back(
            {name, Array{{Ref{plan.pages.at(anchor.page).first}, writer::name("XYZ"),
                          PT * anchor.x, anchor.page_height - PT * anchor.y, 0}}});
    }
    out.object(Ref{plan.dests}, dests);
}

// Link annotations in link order; `contents` as link_contents() gives them.
void write_link_annotations(writer::Writer& out, const Plan& plan, const xref::Xref& refs,
                            const std::vector<std::vector<std::string>>& contents) {
    std::size_t link_index = 0;
    for (std::size_t k = 0; k < refs.links.size(); ++k) {
        const auto& links = refs.links[k];
        for (std::size_t i = 0; i < links.size(); ++i) {
            const xref::Link& link = links[i];
            // Guards the index into `plan.links` before use, so more links than planned throws
            // instead of reading out of range.
            if (link_index >= plan.links.size()) throw error::InternalError("one ref per link");
            const float h = link.page_height;
            Dict action;
            action.set("Type", writer::name("Action"))
                .set("S", writer::name("GoTo"))
                .set("D", writer::name(link.target));
            Dict annot;
            annot.set("Type", writer::name("Annot"))
                .set("Subtype", writer::name("Link"))
                .set("Rect", Array{{PT * link.x, h - PT * (link.y + link.height),
                                    PT * (link.x + link.width), h - PT * link.y}})
                .set("Border", Array{{0, 0, 0}})
                .set("A", std::move(action));
            // PDF/A requires every annotation to be printable (ISO 19005-2
            // §6.3.2: F present, Print set, Hidden and NoView clear).
            if (plan.pdf_a) annot.set("F", 4);
            // Tagged output: the annotation belongs to its Link element and
            // says in words where it leads.
            if (plan.ua) {
                annot.set("StructParent",
                          static_cast<std::int64_t>(plan.pages.size() + link_index));
                // The text is the one `link_contents` found for this page and link.
                annot.set("Contents", writer::text(contents[k].at(i)));
            }
            out.object(Ref{plan.links[link_index++]}, annot);
        }
    }
    // Fewer links than planned would leave reserved numbers unwritten, so this throws too.
    if (link_index != plan.links.size()) throw error::InternalError("one ref per link");
}

// The output intent's profile and the XMP metadata of PDF/A, and the
// document identifier it derives from them (none without PDF/A).
std::optional<std::array<std::uint8_t, 16>> write_pdfa(writer::Writer& out, const Plan& plan,
                                                       const EmitOptions& options,
                                                       std::int64_t seconds) {
    if (!plan.pdf_a) return std::nullopt;
    // The profile stream's dictionary declares three components, with a CalRGB alternate described
    // by this white point, gamma and matrix.
    Dict cal;
    cal.set("WhitePoint", Array{{0.9505, 1, 1.0888}})
        .set("Gamma", Array{{2.2, 2.2, 2.2}})
        .set("Matrix", Array{{0.4124, 0.2126, 0.0193, 0.3576, 0.715, 0.1192, 0.1805, 0.0722,
                              0.9505}});
    Dict profile;
    profile.set("N", 3)
        .set("Alternate", Array{{writer::name("CalRGB"), std::move(cal)}})
        .set("Range", Array{{0, 1, 0, 1, 0, 1}});
    out.stream(Ref{plan.icc_profile}, profile, icc::srgb_profile());
    Dict meta;
    meta.set("Type", writer::name("Metadata")).set("Subtype", writer::name("XML"));
    out.stream(Ref{plan.metadata}, meta, pdfa::pdfa_packet(options, seconds));
    // The identifier depends only on the options and the date, so the same inputs always yield the
    // same identifier.
    return pdfa::document_id(options, seconds);
}

// The structure tree and the PDF/UA metadata of tagged output.
void write_ua(writer::Writer& out, const Plan& plan, const EmitOptions& options) {
    if (!plan.ua) return;
    write_structure(out, plan);
    Dict meta;
    meta.set("Type", writer::name("Metadata")).set("Subtype", writer::name("XML"));
    out.stream(Ref{plan.ua->metadata}, meta, pdfa::ua_packet(options));
}

// The cross-reference table and trailer, then encryption of the whole.
std::vector<std::vector<std::uint8_t>> finish(writer::Writer&& out, const Plan& plan,
                                              std::optional<std::array<std::uint8_t, 16>> id,
                                              const EmitOptions& options) {
    // The trailer names the catalog and Info, plus the identifier when PDF/A made one.
    std::vector<std::vector<std::uint8_t>> blocks =
        std::move(out).finish_blocks(writer::Trailer{Ref{plan.catalog}, Ref{plan.info}, id});
    if (!options.encryption) return blocks;
    // Encryption works on the whole joined file, so the result is a single block instead of the
    // writer's several.
    const std::vector<std::uint8_t> plain = writer::join(blocks);
    std::vector<std::vector<std::uint8_t>> encrypted;
    encrypted.push_back(encrypt::encrypt_pdf(plain, *options.encryption));
    return encrypted;
}

// The file's blocks; with `release`, the pages whose fragments are let go
// of as soon as nothing more reads them (the very pages of `pages`). Every
// object number is planned before the first object is written; the objects
// are then written in plan order.
std::vector<std::vector<std::uint8_t>> write_document(const std::vector<paginate::Page>& pages,
                                                      const EmitOptions& options,
                                                      const vellum::image::ImageResolver& resolver,
                                                      std::vector<paginate::Page>* release,
                                                      std::vector<std::string>* unresolved_links) {
    fonts::FontStore font_store;
    image::ImageStore image_store;
    collect_resources(pages, options, resolver, font_store, image_store);
    xref::Xref refs = collect_refs(pages);
    // Links whose targets have no anchor are removed before planning, so no annotation number is
    // reserved for them. Their names go to the caller when asked.
    std::vector<std::string> unresolved = xref::drop_unresolved(refs);
    if (unresolved_links != nullptr) *unresolved_links = std::move(unresolved);
    const Plan plan = make_plan(pages, font_store, image_store, refs, options,
                                structure_tree(pages, refs, options));

    // The writer is sized by the highest planned number.
    writer::Writer out(plan.last);
    write_catalog(out, plan, options);
    write_page_tree(out, plan);
    // Taken before the pages are painted and let go of.
    const std::vector<std::vector<std::string>> contents =
        link_contents(pages, refs, plan, font_store);
    write_pages(out, pages, plan, options, font_store, image_store, release);
    write_fonts_and_images(out, plan, font_store, image_store);
    // One date serves the Info dictionary, the PDF/A packet and the identifier.
    const std::int64_t seconds = options.creation_date.value_or(DEFAULT_CREATION_DATE);
    write_info(out, plan, options, seconds);
    write_dests(out, plan, refs);
    write_link_annotations(out, plan, refs, contents);
    // Empty unless PDF/A, in which case the trailer carries the identifier derived here.
    const std::optional<std::array<std::uint8_t, 16>> id = write_pdfa(out, plan, options, seconds);
    write_ua(out, plan, options);
    return finish(std::move(out), plan, id, options);
}

}  // namespace

// Owns its pages, and passes them both as the input and as `release`, so each page's fragments are
// freed once painted. The caller gets the blocks without joining them.
std::vector<std::vector<std::uint8_t>> build_blocks(
    std::vector<paginate::Page> pages, const EmitOptions& options,
    const vellum::image::ImageResolver& images, std::vector<std::string>* unresolved_links) {
    return write_document(pages, options, images, &pages, unresolved_links);
}

// Leaves the caller's pages untouched (no release) and joins the blocks into one buffer.
std::vector<std::uint8_t> build(const std::vector<paginate::Page>& pages, const EmitOptions& options,
                                const vellum::image::ImageResolver& images,
                                std::vector<std::string>* unresolved_links) {
    std::vector<std::vector<std::uint8_t>> blocks =
        write_document(pages, options, images, nullptr, unresolved_links);
    return writer::join(blocks);
}

}  // namespace vellum::emit::document
