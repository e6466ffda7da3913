#include "pipeline.hpp"

#include <sys/mman.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "../../../core/src/emit/document.hpp"
#include "../../../core/src/emit/writer.hpp"
#include "../../../core/src/endnotes.hpp"
#include "../../../core/src/image.hpp"
#include "../../../core/src/interrupt.hpp"
#include "../../../core/src/layout/layout.hpp"
#include "../../../core/src/paginate/footnotes.hpp"
#include "../../../core/src/paginate/geometry.hpp"
#include "../../../core/src/paginate/paginate.hpp"
#include "../../../core/src/render/audit.hpp"
#include "../../../core/src/render/bands.hpp"
#include "../../../core/src/render/footnotes.hpp"
#include "../../../core/src/render/html_audit.hpp"
#include "../../../core/src/style/cascade.hpp"
#include "../../../core/src/style/parser.hpp"
#include "../../../core/src/template/markup.hpp"
#include "../errors.hpp"

namespace vellum {

namespace {

// The bytes object of the finished file, given as its blocks in order, which
// are released. A large file is never held twice at its full size.
py::Ref bytes_object(std::vector<append::Bytes>& blocks) {
    std::size_t size = 0;
    for (const append::Bytes& block : blocks) size += block.size();
    py::Ref bytes = py::Ref::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
    if (!bytes) throw error::InternalError("could not create the PDF bytes object");
    char* dst = PyBytes_AsString(bytes.get());
    if (dst == nullptr) throw error::InternalError("could not create the PDF bytes object");
    // A small file is simply copied; the storage of a large one goes back to
    // the system as the copy proceeds: a large block's pages slice by slice,
    // the many small blocks the writer makes by trimming the heap once every
    // slice's worth of them is freed.
    constexpr std::size_t SLICE = std::size_t{8} << 20;
    const bool release = size > 4 * SLICE;
    const long page_size = sysconf(_SC_PAGESIZE);
    const std::uintptr_t page = page_size > 0 ? static_cast<std::uintptr_t>(page_size) : 4096;
    std::size_t at = 0;
    [[maybe_unused]] std::size_t freed = 0;
    for (append::Bytes& block : blocks) {
        const std::uint8_t* src = block.data();
        const auto base = reinterpret_cast<std::uintptr_t>(src);
        std::uintptr_t released = (base + page - 1) / page * page;  // first whole page
        for (std::size_t done = 0; done < block.size();) {
            const std::size_t n = std::min(SLICE, block.size() - done);
            std::memcpy(dst + at, src + done, n);
            done += n;
            at += n;
            // Only whole pages of the block's own storage that are already copied.
            const std::uintptr_t end = (base + done) / page * page;
            if (release && block.size() >= SLICE && end > released) {
                madvise(reinterpret_cast<void*>(released), end - released, MADV_DONTNEED);
                released = end;
            }
        }
        if (block.size() < SLICE) freed += block.size();
        append::Bytes().swap(block);
#ifdef __GLIBC__
        if (release && freed >= SLICE) {
            malloc_trim(0);
            freed = 0;
        }
#endif
    }
    blocks.clear();
    return bytes;
}

std::unexpected<py::Ref> fail(const error::CompileError& err) {
    // KeyboardInterrupt, SystemExit, MemoryError from a template render.
    if (template_::is_interpreter_exception(err)) {
        return std::unexpected(template_::take_interpreter_exception());
    }
    return std::unexpected(errors::build(err));
}

// The band height a measured region takes: its height, at most the margin.
float band_height(const std::optional<layout::fragment::Fragment>& region, float current,
                  float margin) {
    if (!region) return current;
    return std::min(region->height, margin);
}

// The body's document: the main template rendered with `now` visible only
// while it renders, its markup parsed in place (the style sheets it holds
// told to the audit), endnotes expanded, anchors of one name told.
std::expected<node::Document, py::Ref> read_document(const template_::Program& program,
                                                     const RenderArgs& args,
                                                     render::CssAudit& audit,
                                                     error::Diagnostics& diagnostics) {
    auto html = template_::render_named_text(program, "__main__", args.data.get(), args.now);
    if (!html) return fail(html.error());
    auto parsed = template_::markup::parse_with_roots(html->text);
    if (!parsed) return fail(template_::locate_in_template(program, std::move(parsed.error())));
    html->bytes = py::Ref{};
    html->text = {};
    audit.template_sheets(parsed->sheets);
    audit.root_elements(parsed->roots);
    node::Document document = endnotes::expand(std::move(parsed->document), diagnostics);
    render::audit_anchors(document, diagnostics);
    return document;
}

// The footnotes of the document, in document order, and how they are
// numbered: the first "footnote-reset" found decides.
struct Footnotes {
    std::vector<render::FootnoteSrc> sources;
    bool per_page_numbering = false;
};

Footnotes collect_footnotes(const node::Document& document) {
    Footnotes footnotes;
    for (const node::Node& n : document) render::collect_footnotes_node(n, footnotes.sources);
    for (const node::Node& n : document) {
        if (auto reset = render::find_reset_node(n)) {
            footnotes.per_page_numbering = (*reset == "page");
            break;
        }
    }
    return footnotes;
}

// The body laid out at the content width, against the first page's body
// (band heights known) as the initial containing block. The document is
// released once it is styled (the styled tree holds copies of everything
// later steps read), and the styled tree once it is laid out, so layout
// reuses their memory.
layout::fragment::Fragment lay_out_body(node::Document document,
                                        const style::cascade::Cascade& cascade,
                                        const RenderArgs& args, const PageGeometry& geometry,
                                        const image::ImageResolver& images,
                                        render::CssAudit& audit,
                                        error::Diagnostics& diagnostics) {
    std::vector<style::cascade::StyledNode> styled =
        style::cascade::style_tree(document, cascade, &audit);
    node::Document().swap(document);
    render::audit_html(styled, render::HtmlPlace::Body, diagnostics);
    const float body_width = geometry.width - (geometry.margin_right + geometry.margin_left);
    const float body_height = paginate::footnotes::body_height(geometry);
    const layout::ImageCtx image_ctx{.max_height = body_height, .resolver = &images};
    return layout::layout_with_images(styled, args.fonts, image_ctx, diagnostics, body_width,
                                      body_height);
}

// The header and footer band heights, each region measured once with the
// measurement page facts; the measured layouts are dropped.
std::expected<void, py::Ref> measure_bands(const RegionCtx& region_ctx, PageGeometry& geometry,
                                           error::Diagnostics& diagnostics) {
    auto header =
        render::render_region(region_ctx, "__header__", MEASURE_PAGE_INFO, geometry, diagnostics);
    if (!header) return fail(header.error());
    geometry.header_height = band_height(*header, geometry.header_height, geometry.margin_top);
    header->reset();
    auto footer =
        render::render_region(region_ctx, "__footer__", MEASURE_PAGE_INFO, geometry, diagnostics);
    if (!footer) return fail(footer.error());
    geometry.footer_height = band_height(*footer, geometry.footer_height, geometry.margin_bottom);
    return {};
}

// The pages of the body with their footnote bands. Each call stands for the
// footnote its marker came from; the notes are numbered over the footnotes
// with a call. With per-page numbering the first pagination tells which page
// each call lands on, and the notes numbered per page are paginated again.
// The last pagination moves the layout's subtrees into the pages instead of
// copying them.
std::vector<paginate::Page> paginate_body(layout::fragment::Fragment root, Footnotes footnotes,
                                          const style::cascade::Cascade& cascade,
                                          const RenderArgs& args, const PageGeometry& geometry,
                                          render::CssAudit& audit,
                                          error::Diagnostics& diagnostics) {
    const std::vector<bool> called = render::tag_markers_in(root, footnotes.sources.size());
    std::vector<paginate::footnotes::Note> notes = render::flow_notes(
        cascade, args.fonts, footnotes.sources, render::continuous_marks(footnotes.sources, called),
        geometry, diagnostics, &audit);
    if (!footnotes.per_page_numbering) {
        return paginate::paginate_with_footnotes(std::move(root), geometry, notes, diagnostics);
    }
    const std::vector<paginate::Page> first =
        paginate::paginate_with_footnotes(root, geometry, notes, diagnostics);
    notes = render::flow_notes(cascade, args.fonts, footnotes.sources,
                               render::page_reset_marks(footnotes.sources, first), geometry,
                               diagnostics, &audit);
    return paginate::paginate_with_footnotes(std::move(root), geometry, notes, diagnostics);
}

// The header and footer bands of every page, rendered with its page facts.
std::expected<void, py::Ref> place_bands(const RegionCtx& region_ctx,
                                         std::vector<paginate::Page>& pages,
                                         error::Diagnostics& diagnostics) {
    const auto total = static_cast<std::uint32_t>(pages.size());
    for (paginate::Page& page : pages) {
        const PageInfo info{
            .number = page.number,
            .total = total,
            .is_first = page.number == 1,
            .is_last = page.number == total,
        };
        for (const std::string_view name : {"__header__", "__footer__"}) {
            if (auto placed = render::place_band(region_ctx, page, info, name, diagnostics);
                !placed) {
                return fail(placed.error());
            }
        }
    }
    return {};
}

// The file: the pages written, then the caller's PDFs appended. The written
// file is encrypted under the user password when asked: the append opens it
// with that password to keep its pages and encryption.
std::expected<py::Ref, py::Ref> write_pdf(std::vector<paginate::Page> pages, const RenderArgs& args,
                                          const std::optional<std::vector<append::Bytes>>& append_pdfs,
                                          const image::ImageResolver& images,
                                          error::Diagnostics& diagnostics) {
    std::vector<std::string> unresolved;
    std::vector<append::Bytes> pdf =
        emit::document::build_blocks(std::move(pages), args.emit, images, &unresolved);
    // A link that leads nowhere gets no annotation.
    for (const std::string& target : unresolved)
        render::report_html(diagnostics, "link to \"#" + target + "\"", "no anchor of that name");
    if (append_pdfs && !append_pdfs->empty()) {
        const std::string base_password =
            args.emit.encryption ? args.emit.encryption->user_password : std::string();
        auto merged = merge_appended(emit::writer::join(pdf), *append_pdfs, base_password);
        if (!merged) return std::unexpected(errors::from_append(merged.error()));
        pdf.clear();
        pdf.push_back(std::move(*merged));
    }
    return bytes_object(pdf);
}

}  // namespace

std::expected<RenderResult, py::Ref> run_pipeline(
    const template_::Program& program, RenderArgs args,
    std::optional<std::vector<append::Bytes>> append_pdfs) {
    // Layout and pagination give pending signals (Ctrl-C) to the interpreter.
    const interrupt::Scope interruptible;
    const image::NoImages no_images;

    error::Diagnostics diagnostics{program.lints};
    // Author CSS the render does not apply is reported as each stage meets it.
    render::CssAudit audit(*args.fonts, diagnostics);
    const style::cascade::Cascade cascade = style::build_cascade(args.css, "", {}, &audit);
    const std::vector<style::parser::AtRule> at_rules =
        style::parser::parse_stylesheet(args.css).at_rules;
    RegionCache region_cache;
    const RegionCtx region_ctx{
        .now = args.now,
        .program = &program,
        .data = args.data.get(),
        .cascade = &cascade,
        .registry = args.fonts,
        .images = &no_images,
        .cache = &region_cache,
        .audit = &audit,
    };

    auto document = read_document(program, args, audit, diagnostics);
    if (!document) return std::unexpected(std::move(document.error()));
    Footnotes footnotes = collect_footnotes(*document);

    std::vector<paginate::geometry::UnreadDeclaration> unread_page;
    auto resolved = paginate::geometry::resolve_geometry(
        at_rules, paginate::geometry::DEFAULT_GEOMETRY, &unread_page);
    if (!resolved) return fail(resolved.error());
    audit.page_declarations(unread_page);
    PageGeometry geometry = *resolved;
    // Size and margins are checked before layout, the bands once measured.
    if (auto room = paginate::geometry::check_body_room(geometry); !room) {
        return fail(room.error());
    }

    // The bands do not depend on the body: measured first, they give the
    // body height the body is laid out against.
    if (auto measured = measure_bands(region_ctx, geometry, diagnostics); !measured) {
        return std::unexpected(std::move(measured.error()));
    }
    if (auto room = paginate::geometry::check_body_room(geometry); !room) {
        return fail(room.error());
    }
    layout::fragment::Fragment root = lay_out_body(std::move(*document), cascade, args, geometry,
                                                   no_images, audit, diagnostics);
    std::vector<paginate::Page> pages = paginate_body(std::move(root), std::move(footnotes), cascade,
                                                      args, geometry, audit, diagnostics);
    if (auto placed = place_bands(region_ctx, pages, diagnostics); !placed) {
        return std::unexpected(std::move(placed.error()));
    }
    const auto page_count = static_cast<std::uint32_t>(pages.size());

    auto pdf = write_pdf(std::move(pages), args, append_pdfs, no_images, diagnostics);
    if (!pdf) return std::unexpected(std::move(pdf.error()));
    return RenderResult{std::move(diagnostics), std::move(*pdf), page_count};
}

std::expected<append::Bytes, append::AppendError> merge_appended(
    append::Bytes base, const std::vector<append::Bytes>& extras, const std::string& base_password) {
    if (extras.empty()) return base;
    return append::append_pdfs(base, extras, base_password);
}

}  // namespace vellum
