// libvellum_append.so: appending foreign PDF documents with qpdf. Loaded by
// the core (append.cpp) on the first append; see append_qpdf.hpp.
#include "append_qpdf.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <array>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace vellum::append {

namespace {

enum class Outcome { Written, NoPages };

// Page attributes a page inherits from its ancestors (ISO 32000-1 §7.7.3.4).
constexpr std::array<const char*, 4> INHERITED{"/Resources", "/MediaBox", "/CropBox", "/Rotate"};
// The page itself plus this many ancestors; ends cyclic /Parent chains.
constexpr int MAX_ANCESTORS = 64;

struct Loaded {
    std::unique_ptr<QPDF> pdf;
    std::optional<std::string> error;
};

// qpdf reads the buffer in place: `bytes` must outlive the document.
Loaded load(const VellumAppendBlob& bytes, const char* description, const char* password = nullptr) {
    Loaded loaded{std::make_unique<QPDF>(), std::nullopt};
    try {
        loaded.pdf->setSuppressWarnings(true);
        loaded.pdf->processMemoryFile(description, reinterpret_cast<const char*>(bytes.data),
                                      bytes.size, password);
    } catch (const std::exception& e) {
        loaded.error = e.what();
    }
    return loaded;
}

// The document's pages in page order, page 1 first.
std::vector<QPDFObjectHandle> ordered_page_ids(QPDF& pdf) { return pdf.getAllPages(); }

// Writes the nearest value of each inheritable attribute into the page itself.
void push_inherited_attributes(QPDFObjectHandle page) {
    if (!page.isDictionary()) return;
    std::array<std::optional<QPDFObjectHandle>, INHERITED.size()> taken;
    QPDFObjectHandle node = page;
    for (int visited = 0;; ++visited) {
        for (std::size_t i = 0; i < INHERITED.size(); ++i) {
            if (!taken[i] && node.hasKey(INHERITED[i])) taken[i] = node.getKey(INHERITED[i]);
        }
        if (visited == MAX_ANCESTORS || !node.hasKey("/Parent")) break;
        QPDFObjectHandle parent = node.getKey("/Parent");
        if (!parent.isIndirect() || !parent.isDictionary()) break;
        node = parent;
    }
    for (std::size_t i = 0; i < INHERITED.size(); ++i) {
        if (taken[i]) page.replaceKey(INHERITED[i], *taken[i]);
    }
}

// Copies the pages of `extra` into `base` and returns the copies in order.
// All pages go first without their /Annots, so that a link from one page to
// another of the same document finds its target already copied (qpdf turns a
// reference to a page it has not copied into null); then the annotations.
std::vector<QPDFObjectHandle> copy_pages(QPDF& base, QPDF& extra) {
    std::vector<QPDFObjectHandle> pages = ordered_page_ids(extra);
    std::vector<std::optional<QPDFObjectHandle>> annots(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto& page = pages[i];
        if (!page.isDictionary()) continue;
        push_inherited_attributes(page);
        // The old page tree is not wanted in the result.
        page.removeKey("/Parent");
        if (page.hasKey("/Annots")) {
            annots[i] = page.getKey("/Annots");
            page.removeKey("/Annots");
        }
    }
    std::vector<QPDFObjectHandle> copies;
    copies.reserve(pages.size());
    for (auto& page : pages) {
        copies.push_back(page.isIndirect() ? base.copyForeignObject(page) : page.shallowCopy());
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!annots[i] || !copies[i].isDictionary()) continue;
        QPDFObjectHandle list = *annots[i];
        if (!list.isIndirect()) list = extra.makeIndirectObject(list);
        copies[i].replaceKey("/Annots", base.copyForeignObject(list));
    }
    return copies;
}

// Version texts compare byte by byte; a prefix is the smaller.
bool version_greater(const std::string& a, const std::string& b) { return a > b; }

// Writes the merged file into `sink`.
Outcome append_loaded(QPDF& base, std::vector<Loaded>& extras, VellumAppendSink sink,
                      void* context) {
    std::string version = base.getPDFVersion();
    std::vector<QPDFObjectHandle> pages = ordered_page_ids(base);
    for (auto& page : pages) push_inherited_attributes(page);

    for (auto& extra : extras) {
        const std::string extra_version = extra.pdf->getPDFVersion();
        if (version_greater(extra_version, version)) version = extra_version;
        for (auto& page : copy_pages(base, *extra.pdf)) pages.push_back(page);
    }
    if (pages.empty()) return Outcome::NoPages;

    // One flat page tree under a minimal catalog.
    QPDFObjectHandle tree = base.makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (auto& page : pages) {
        if (page.isDictionary()) page.replaceKey("/Parent", tree);
        kids.appendItem(page);
    }
    tree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    tree.replaceKey("/Kids", kids);
    QPDFObjectHandle catalog = base.makeIndirectObject(QPDFObjectHandle::newDictionary());
    catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
    catalog.replaceKey("/Pages", tree);
    base.getTrailer().replaceKey("/Root", catalog);

    // The writer emits only what the trailer reaches: the old catalogs, page
    // trees and everything hanging only from them are dropped.
    QPDFWriter writer(base);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    if (base.isEncrypted()) {
        // Forcing a version would silently drop the base's encryption; only
        // raising it keeps it (the chosen version is never below the base's).
        writer.setMinimumPDFVersion(version);
    } else {
        writer.forcePDFVersion(version);
    }
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    sink(context, buffer->getBuffer(), buffer->getSize());
    return Outcome::Written;
}

int malformed(VellumAppendSink sink, void* context, const std::string& detail) {
    sink(context, reinterpret_cast<const unsigned char*>(detail.data()), detail.size());
    return VELLUM_APPEND_MALFORMED;
}

int append_pdfs(const VellumAppendBlob& base, const VellumAppendBlob* extras,
                std::size_t extra_count, const char* base_password, VellumAppendSink sink,
                void* context) {
    Loaded loaded_base = load(base, "base PDF", base_password);
    if (loaded_base.error) return malformed(sink, context, *loaded_base.error);
    std::vector<Loaded> loaded;
    loaded.reserve(extra_count);
    for (std::size_t i = 0; i < extra_count; ++i) {
        loaded.push_back(load(extras[i], ("appended PDF " + std::to_string(loaded.size() + 1)).c_str()));
        if (loaded.back().error) return malformed(sink, context, *loaded.back().error);
    }
    // Damage qpdf finds only when it walks the page tree or reads objects
    // while copying or writing is reported the same way as a failed load.
    try {
        return append_loaded(*loaded_base.pdf, loaded, sink, context) == Outcome::Written
                   ? VELLUM_APPEND_OK
                   : VELLUM_APPEND_NO_PAGES;
    } catch (const std::exception& e) {
        return malformed(sink, context, e.what());
    }
}

}  // namespace

}  // namespace vellum::append

extern "C" __attribute__((visibility("default"))) int vellum_append_pdfs(
    const VellumAppendBlob* base, const VellumAppendBlob* extras, std::size_t extra_count,
    const char* base_password, VellumAppendSink sink, void* context) noexcept {
    try {
        return vellum::append::append_pdfs(*base, extras, extra_count, base_password, sink,
                                           context);
    } catch (const std::bad_alloc&) {
        return VELLUM_APPEND_OUT_OF_MEMORY;
    } catch (...) {
        // Anything else escaped qpdf outside its documented faults.
        static constexpr char DETAIL[] = "unexpected failure while appending";
        sink(context, reinterpret_cast<const unsigned char*>(DETAIL), sizeof DETAIL - 1);
        return VELLUM_APPEND_MALFORMED;
    }
}
