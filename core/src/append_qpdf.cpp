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
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellum::append {

namespace {

enum class Outcome { Written, NoPages };

// Page attributes a page inherits from its ancestors (ISO 32000-1 §7.7.3.4).
constexpr std::array<const char*, 4> INHERITED{"/Resources", "/MediaBox", "/CropBox", "/Rotate"};
// The page itself plus this many ancestors; ends cyclic /Parent chains.
constexpr int MAX_ANCESTORS = 64;

// qpdf walks a page tree, and copies the objects a page reaches, by
// recursion: a crafted file nested deep enough exhausts the stack. Inputs
// nested deeper than this, which no real file comes near, are refused
// before qpdf walks them.
constexpr std::size_t MAX_DEPTH = 1000;

// A foreign document refused before qpdf walks it; reported as malformed.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Loaded {
    std::unique_ptr<QPDF> pdf;
    std::string name;  // as the input is called in messages
    std::optional<std::string> error;
};

// qpdf reads the buffer in place: `bytes` must outlive the document.
Loaded load(const VellumAppendBlob& bytes, std::string name, const char* password = nullptr) {
    Loaded loaded{std::make_unique<QPDF>(), std::move(name), std::nullopt};
    try {
        loaded.pdf->setSuppressWarnings(true);
        loaded.pdf->processMemoryFile(loaded.name.c_str(), reinterpret_cast<const char*>(bytes.data),
                                      bytes.size, password);
    } catch (const std::exception& e) {
        loaded.error = e.what();
    }
    return loaded;
}

// A leaf of the page tree that is a page: a dictionary whose /Type is /Page,
// or that has no /Type (qpdf supplies it). Anything else (an unreadable
// object, a font, a page-tree node without /Kids) is no page.
bool is_page(QPDFObjectHandle leaf) {
    if (!leaf.isDictionary()) return false;
    return !leaf.hasKey("/Type") || leaf.getKey("/Type").isNameAndEquals("/Page");
}

// Readies a document's page tree for qpdf's page walk, without recursion:
// leaves that are not pages are taken out of /Kids, and a tree deeper than
// MAX_DEPTH, or reaching a node twice (qpdf takes that for a loop), is
// refused. The walk starts where qpdf's does: from the catalog's /Pages,
// climbing /Parent links to the top.
void prune_page_tree(QPDF& pdf, const std::string& name) {
    QPDFObjectHandle top = pdf.getRoot().getKey("/Pages");
    std::set<QPDFObjGen> climbed;
    while (top.isDictionary() && top.hasKey("/Parent") && climbed.insert(top.getObjGen()).second) {
        top = top.getKey("/Parent");
    }
    struct Node {
        QPDFObjectHandle kids;
        int next = 0;
    };
    std::set<QPDFObjGen> reached{top.getObjGen()};
    std::vector<Node> path{Node{top.getKey("/Kids")}};
    while (!path.empty()) {
        Node& node = path.back();
        if (node.next >= node.kids.getArrayNItems()) {
            path.pop_back();
            continue;
        }
        QPDFObjectHandle kid = node.kids.getArrayItem(node.next);
        if (!kid.hasKey("/Kids")) {
            if (is_page(kid)) {
                ++node.next;
            } else {
                node.kids.eraseItem(node.next);
            }
            continue;
        }
        ++node.next;
        if (kid.isIndirect() && !reached.insert(kid.getObjGen()).second) {
            throw Refused(name + ": its page tree reaches a node more than once");
        }
        if (path.size() >= MAX_DEPTH) {
            throw Refused(name + ": its page tree is nested deeper than " +
                          std::to_string(MAX_DEPTH) + " levels");
        }
        path.push_back(Node{kid.getKey("/Kids")});
    }
}

// Refuses pages whose objects nest deeper than MAX_DEPTH where qpdf's copy
// would recurse: it follows what `roots` reach in the order qpdf's copy does
// (arrays in order, dictionaries by key, a stream's dictionary), copies each
// indirect object once, and stops at page-tree nodes and at other pages.
void check_copy_depth(const std::vector<QPDFObjectHandle>& roots, const std::string& name) {
    std::set<QPDFObjGen> reached;
    struct Level {
        std::vector<QPDFObjectHandle> items;
        std::size_t next = 0;
    };
    std::vector<Level> path;
    // Adds the level of `object`'s items to the path, if qpdf goes into it.
    auto enter = [&](QPDFObjectHandle object, bool top) {
        if (object.isPagesObject() || (!top && object.isPageObject())) return;
        if (object.isIndirect() && !reached.insert(object.getObjGen()).second) return;
        Level level;
        if (object.isArray()) {
            level.items = object.getArrayAsVector();
        } else if (object.isDictionary()) {
            for (auto& entry : object.getDictAsMap()) level.items.push_back(entry.second);
        } else if (object.isStream()) {
            level.items.push_back(object.getDict());
        }
        if (level.items.empty()) return;
        if (path.size() >= MAX_DEPTH) {
            throw Refused(name + ": its pages reach objects nested deeper than " +
                          std::to_string(MAX_DEPTH) + " levels");
        }
        path.push_back(std::move(level));
    };
    for (QPDFObjectHandle root : roots) {
        enter(root, true);
        while (!path.empty()) {
            Level& level = path.back();
            if (level.next == level.items.size()) {
                path.pop_back();
                continue;
            }
            enter(level.items[level.next++], false);
        }
    }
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
std::vector<QPDFObjectHandle> copy_pages(QPDF& base, Loaded& extra) {
    prune_page_tree(*extra.pdf, extra.name);
    std::vector<QPDFObjectHandle> pages = ordered_page_ids(*extra.pdf);
    std::vector<QPDFObjectHandle> annots(pages.size(), QPDFObjectHandle::newNull());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto& page = pages[i];
        if (!page.isDictionary()) continue;
        push_inherited_attributes(page);
        // The old page tree is not wanted in the result.
        page.removeKey("/Parent");
        if (page.hasKey("/Annots")) {
            annots[i] = page.getKey("/Annots");
            page.removeKey("/Annots");
            if (!annots[i].isIndirect()) annots[i] = extra.pdf->makeIndirectObject(annots[i]);
        }
    }
    std::vector<QPDFObjectHandle> roots = pages;
    for (auto& list : annots) {
        if (!list.isNull()) roots.push_back(list);
    }
    check_copy_depth(roots, extra.name);

    std::vector<QPDFObjectHandle> copies;
    copies.reserve(pages.size());
    for (auto& page : pages) {
        copies.push_back(page.isIndirect() ? base.copyForeignObject(page) : page.shallowCopy());
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (annots[i].isNull() || !copies[i].isDictionary()) continue;
        copies[i].replaceKey("/Annots", base.copyForeignObject(annots[i]));
    }
    return copies;
}

// Version texts compare byte by byte; a prefix is the smaller.
bool version_greater(const std::string& a, const std::string& b) { return a > b; }

// Writes the merged file into `sink`.
Outcome append_loaded(Loaded& loaded_base, std::vector<Loaded>& extras, VellumAppendSink sink,
                      void* context) {
    QPDF& base = *loaded_base.pdf;
    std::string version = base.getPDFVersion();
    prune_page_tree(base, loaded_base.name);
    std::vector<QPDFObjectHandle> pages = ordered_page_ids(base);
    for (auto& page : pages) push_inherited_attributes(page);

    for (auto& extra : extras) {
        const std::string extra_version = extra.pdf->getPDFVersion();
        if (version_greater(extra_version, version)) version = extra_version;
        for (auto& page : copy_pages(base, extra)) pages.push_back(page);
    }
    if (pages.empty()) return Outcome::NoPages;

    // One flat page tree under a minimal catalog.
    QPDFObjectHandle old_catalog = base.getRoot();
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
    // The base's pages stay the objects they were, so its named destinations
    // still point at them: keeping them keeps the base's internal links.
    if (QPDFObjectHandle dests = old_catalog.getKey("/Dests"); dests.isDictionary()) {
        catalog.replaceKey("/Dests", dests);
    }
    if (QPDFObjectHandle names = old_catalog.getKey("/Names"); names.isDictionary()) {
        if (QPDFObjectHandle tree_of_dests = names.getKey("/Dests"); tree_of_dests.isDictionary()) {
            QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
            kept.replaceKey("/Dests", tree_of_dests);
            catalog.replaceKey("/Names", kept);
        }
    }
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
        loaded.push_back(load(extras[i], "appended PDF " + std::to_string(loaded.size() + 1)));
        if (loaded.back().error) return malformed(sink, context, *loaded.back().error);
    }
    // Damage qpdf finds only when it walks the page tree or reads objects
    // while copying or writing, and inputs refused before qpdf walks them,
    // are reported the same way as a failed load.
    try {
        return append_loaded(loaded_base, loaded, sink, context) == Outcome::Written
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
