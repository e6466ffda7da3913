/*
 * Tests append::append_pdfs, which joins a base PDF and a list of extra PDFs into one byte buffer,
 * or returns an AppendError that is either Malformed (with a detail text) or NoPages. Inputs come
 * from several places: generated documents, documents built with emit::writer::Writer,
 * hand-written object text assembled by raw_document, fixture files and encrypt_pdf. Each
 * successful result is parsed again by qpdf through Result. The assertions cover page order and
 * the flat page tree, inherited attributes, link targets, the header version, encryption, named
 * destinations, and the refusal of damaged or deeply nested inputs. Where the qpdf program is
 * installed, `qpdf --check` also runs on some results.
 */
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <fstream>
#include <iterator>

#include "append.hpp"
#include "emit/encrypt/encrypt.hpp"
#include "pdf_tools.hpp"

using namespace vellum;
using append::Bytes;

namespace {

// Builds a generated document of `pages` pages whose content streams hold text such as "(label
// 1)"; the tests search for that text to tell the pages apart after appending.
Bytes document(int pages, std::string label, std::string version = "1.7") {
    test_pdf::DocSpec spec;
    spec.pages = pages;
    spec.label = std::move(label);
    spec.version = std::move(version);
    return test_pdf::make_document(spec);
}

// Reads a fixture under VELLUM_TEST_DATA/pdf. A file that cannot be opened gives an empty buffer,
// which is why the caller asserts that the buffer is not empty.
Bytes fixture(const std::string& name) {
    std::ifstream in(std::string(VELLUM_TEST_DATA) + "/pdf/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The appended result as qpdf reads it back.
struct Result {
    // Declared before pdf, so it is initialised first, and the constructor hands qpdf a pointer
    // into this stored buffer rather than into the argument.
    Bytes bytes;
    std::unique_ptr<QPDF> pdf = std::make_unique<QPDF>();

    explicit Result(Bytes b) : bytes(std::move(b)) {
        // Silences qpdf's warnings so that repairs made while reading damaged results do not flood
        // the test output.
        pdf->setSuppressWarnings(true);
        pdf->processMemoryFile("result", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::vector<QPDFObjectHandle> pages() { return pdf->getAllPages(); }
    std::string content(std::size_t page) {
        // Takes /Contents to be a single stream, as every document appended here writes it;
        // qpdf_dl_all decodes all filters so the page text can be searched. at() throws on an
        // index past the last page.
        auto buffer = pages().at(page).getKey("/Contents").getStreamData(qpdf_dl_all);
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    }
    // The first eight characters, for example "%PDF-1.7", carry the version the result declares.
    std::string header() { return test_pdf::as_text(bytes).substr(0, 8); }
};

// On failure this records a test failure and parses the base instead, so the caller's later
// expectations still run on a real document rather than touching an empty expected value.
Result appended(const Bytes& base, const std::vector<Bytes>& extras) {
    auto out = append::append_pdfs(base, extras);
    if (!out) {
        ADD_FAILURE() << "append failed";
        return Result(base);
    }
    return Result(std::move(*out));
}

// Gives every EXPECT message some text: the Malformed detail, a marker on success, or "<NoPages>"
// for any error that is not Malformed.
std::string malformed_detail(const std::expected<Bytes, append::AppendError>& out) {
    if (out) return "<succeeded>";
    const auto* m = std::get_if<append::Malformed>(&out.error());
    return m ? m->detail : "<NoPages>";
}

}  // namespace

TEST(Append, PagesInOrderUnderOneFlatTree) {
    // The base gives 2 pages and the extras give 3 and 1, so the result has 6 pages in argument
    // order.
    Result r = appended(document(2, "Base"), {document(3, "Extra"), document(1, "Last")});
    const auto pages = r.pages();
    ASSERT_EQ(pages.size(), 6u);
    const char* expected[] = {"(Base 1)", "(Base 2)", "(Extra 1)", "(Extra 2)", "(Extra 3)", "(Last 1)"};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_NE(r.content(i).find(expected[i]), std::string::npos) << i;
    }
    QPDFObjectHandle root = r.pdf->getRoot();
    EXPECT_EQ(root.getKeys(), (std::set<std::string>{"/Type", "/Pages"}));
    QPDFObjectHandle tree = root.getKey("/Pages");
    EXPECT_EQ(tree.getKey("/Count").getIntValue(), 6);
    // The tree is one level deep: every kid is a page, in the same order getAllPages reports, and
    // each kid's /Parent is the root node itself.
    ASSERT_EQ(tree.getKey("/Kids").getArrayNItems(), 6);
    for (int i = 0; i < 6; ++i) {
        QPDFObjectHandle kid = tree.getKey("/Kids").getArrayItem(i);
        EXPECT_EQ(kid.getObjGen(), pages[static_cast<std::size_t>(i)].getObjGen());
        EXPECT_EQ(kid.getKey("/Parent").getObjGen(), tree.getObjGen());
    }
    // The base's document information stays; no other catalog survives.
    EXPECT_EQ(r.pdf->getTrailer().getKey("/Info").getKey("/Producer").getUTF8Value(), "vellum-pdf");
    const std::string text = test_pdf::as_text(r.bytes);
    // find and rfind agree only when "/Catalog" occurs at most once, so no catalog from an extra
    // was copied.
    EXPECT_EQ(text.find("/Catalog"), text.rfind("/Catalog"));
    // Classic table, no object streams.
    EXPECT_NE(text.find("\nxref\n"), std::string::npos);
    EXPECT_EQ(text.find("/ObjStm"), std::string::npos);

    // The external check runs only where the program is installed, so the test still passes on
    // machines without it.
    if (test_pdf::have_program("qpdf")) {
        test_pdf::TempFile file(r.bytes);
        const auto check = test_pdf::run("qpdf --check " + file.path());
        EXPECT_EQ(check.status, 0) << check.output;
    }
}

TEST(Append, InheritedAttributesMoveOntoPages) {
    test_pdf::DocSpec spec;
    spec.pages = 2;
    // Puts /MediaBox on the page-tree node instead of the pages. The extra's tree is dropped, so
    // an inherited value must be copied onto each page to survive.
    spec.mediabox_on_tree = true;
    Result r = appended(document(1, "Base"), {test_pdf::make_document(spec)});
    auto pages = r.pages();
    ASSERT_EQ(pages.size(), 3u);
    for (auto& page : pages) {
        ASSERT_TRUE(page.hasKey("/MediaBox"));
        // Item 3 is the box's upper y coordinate, which must equal the value the tree node
        // carried.
        EXPECT_EQ(page.getKey("/MediaBox").getArrayItem(3).getNumericValue(), 792);
        EXPECT_TRUE(page.hasKey("/Resources"));
    }
}

TEST(Append, LinksBetweenAppendedPagesSurvive) {
    // Page 2 links back to page 1 and page 1 forward to page 2.
    test_pdf::DocSpec spec;
    spec.pages = 2;
    spec.link_last_to_first = true;
    spec.link_first_to_last = true;
    Result r = appended(document(1, "Base"), {test_pdf::make_document(spec)});
    auto pages = r.pages();
    ASSERT_EQ(pages.size(), 3u);
    // Each pair is (from, to) as page indices in the result. The extra's two pages follow the
    // base's single page, so its "page 2 to page 1" link becomes 2 → 1.
    const std::pair<std::size_t, std::size_t> links[] = {{2, 1}, {1, 2}};
    for (const auto& [from, to] : links) {
        QPDFObjectHandle annots = pages[from].getKey("/Annots");
        ASSERT_TRUE(annots.isArray()) << from;
        ASSERT_EQ(annots.getArrayNItems(), 1);
        QPDFObjectHandle dest = annots.getArrayItem(0).getKey("/Dest");
        ASSERT_TRUE(dest.isArray()) << from;
        // The destination must name the copied page object in the result, not the object it had in
        // the extra.
        EXPECT_EQ(dest.getArrayItem(0).getObjGen(), pages[to].getObjGen()) << from << " -> " << to;
    }
}

TEST(Append, HighestVersionByText) {
    struct Case {
        std::string base;
        std::vector<std::string> extras;
        std::string header;
    };
    // Each case lists the base version, the extras' versions and the expected header. For example,
    // 1.4 with 1.7 and 1.5 gives "%PDF-1.7", the largest of the three, and equal versions leave
    // the header unchanged.
    const Case cases[] = {
        {"1.7", {"1.4"}, "%PDF-1.7"},
        {"1.7", {"2.0"}, "%PDF-2.0"},
        {"1.4", {"1.7", "1.5"}, "%PDF-1.7"},
        {"1.4", {"1.4"}, "%PDF-1.4"},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> extras;
        for (const auto& v : c.extras) extras.push_back(document(1, "X", v));
        Result r = appended(document(1, "Base", c.base), extras);
        EXPECT_EQ(r.header(), c.header) << c.base;
    }
}

TEST(Append, ForeignCompressedInputKeepsItsStreams) {
    const Bytes foreign = fixture("objstm-3pages.pdf");
    ASSERT_FALSE(foreign.empty());
    Result r = appended(document(1, "Base"), {foreign});
    auto pages = r.pages();
    // One base page plus the fixture's three pages.
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_NE(r.content(3).find("(Foreign 3)"), std::string::npos);
    EXPECT_EQ(r.header(), "%PDF-1.7");
    // The appended page's stream is copied as it was, still Flate-compressed.
    EXPECT_TRUE(pages[1].getKey("/Contents").getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
    // Objects read out of the fixture's object streams are written back as ordinary objects.
    EXPECT_EQ(test_pdf::as_text(r.bytes).find("/ObjStm"), std::string::npos);
}

TEST(Append, UnreadableInputsAreMalformed) {
    const Bytes good = document(1, "Good");
    const Bytes junk = test_pdf::as_bytes("this is not a PDF at all, just words");
    struct Case {
        Bytes base;
        std::vector<Bytes> extras;
        std::string detail_part;
    };
    // The detail names the first input that fails. Extras are counted from 1, so the junk in the
    // second extra slot of the first case is "appended PDF 2", and an empty buffer in the first
    // slot is "appended PDF 1".
    const Case cases[] = {
        {good, {good, junk, good}, "appended PDF 2"},
        {good, {Bytes{}}, "appended PDF 1"},
        {junk, {good}, "base PDF"},
        {junk, {junk}, "base PDF"},  // the first failing input is reported
    };
    for (const auto& c : cases) {
        const auto out = append::append_pdfs(c.base, c.extras);
        ASSERT_FALSE(out.has_value());
        ASSERT_TRUE(std::holds_alternative<append::Malformed>(out.error()));
        EXPECT_NE(malformed_detail(out).find(c.detail_part), std::string::npos) << malformed_detail(out);
    }
}

TEST(Append, NoPagesAnywhere) {
    const Bytes empty = document(0, "None");
    // NoPages is returned only when neither the base nor any extra has a page; the second half
    // shows that pages in an extra alone are enough.
    const auto out = append::append_pdfs(empty, {empty, empty});
    ASSERT_FALSE(out.has_value());
    EXPECT_TRUE(std::holds_alternative<append::NoPages>(out.error()));

    // Pages in an extra are enough.
    Result r = appended(empty, {document(2, "Extra")});
    EXPECT_EQ(r.pages().size(), 2u);
}

TEST(Append, EncryptedInputs) {
    emit::encrypt::Encryption open_lock;  // empty user password: opens without one
    open_lock.owner_password = "owner";
    open_lock.print = false;
    emit::encrypt::Encryption locked;
    locked.user_password = "secret";

    // An extra that opens without a password is decrypted into the result.
    const Bytes open_extra = emit::encrypt::encrypt_pdf(document(2, "Sealed"), open_lock);
    // The extra opens with the empty user password, so its pages are decrypted and copied in, and
    // the result is not encrypted.
    Result r = appended(document(1, "Base"), {open_extra});
    ASSERT_EQ(r.pages().size(), 3u);
    EXPECT_NE(r.content(2).find("(Sealed 2)"), std::string::npos);
    EXPECT_FALSE(r.pdf->isEncrypted());

    // One that needs a password cannot be read.
    const Bytes locked_extra = emit::encrypt::encrypt_pdf(document(1, "Locked"), locked);
    // An extra that needs a password ends in a Malformed error whose detail mentions the password.
    const auto out = append::append_pdfs(document(1, "Base"), {locked_extra});
    ASSERT_FALSE(out.has_value());
    EXPECT_NE(malformed_detail(out).find("password"), std::string::npos) << malformed_detail(out);

    // An encrypted base keeps its encryption and permissions.
    Result kept = appended(emit::encrypt::encrypt_pdf(document(1, "Base"), open_lock),
                           {document(1, "Extra")});
    EXPECT_TRUE(kept.pdf->isEncrypted());
    // The open_lock settings cleared printing, so a false allowPrintLowRes shows that the base's
    // permissions survived along with its encryption.
    EXPECT_FALSE(kept.pdf->allowPrintLowRes());
    ASSERT_EQ(kept.pages().size(), 2u);
    EXPECT_NE(kept.content(1).find("(Extra 1)"), std::string::npos);
}

TEST(Append, NoExtrasRewritesTheBase) {
    // With no extras the base is still rewritten, and its catalog is reduced to /Type and /Pages.
    Result r = appended(document(2, "Base"), {});
    EXPECT_EQ(r.pages().size(), 2u);
    EXPECT_EQ(r.pdf->getRoot().getKeys(), (std::set<std::string>{"/Type", "/Pages"}));
}

namespace {

// One page under a page-tree node whose /Parent is itself, and, when
// `kids_loop`, whose /Kids also lists itself.
Bytes damaged_tree(bool kids_loop) {
    using namespace emit::writer;
    // The count matches the four objects written below.
    Writer w(4);
    w.object(Ref{1}, Dict{}.set("Type", name("Catalog")).set("Pages", Ref{2}));
    Array kids = Array{}.push(Ref{3});
    if (kids_loop) kids.push(Ref{2});
    // Object 2 is its own /Parent. It carries a MediaBox and a Rotate of 90 for the page to
    // inherit.
    w.object(Ref{2}, Dict{}
                         .set("Type", name("Pages"))
                         .set("Parent", Ref{2})
                         .set("Kids", kids)
                         .set("Count", 1)
                         .set("MediaBox", Array{}.push(0).push(0).push(100).push(200))
                         .set("Rotate", 90));
    // The page's own Rotate of 0 must win over the node's 90, because the nearest value wins.
    w.object(Ref{3}, Dict{}
                         .set("Type", name("Page"))
                         .set("Parent", Ref{2})
                         .set("Rotate", 0)
                         .set("Contents", Ref{4}));
    w.stream(Ref{4}, Dict{}, "0 0 m 10 10 l S");
    return std::move(w).finish(Trailer{Ref{1}, std::nullopt, std::nullopt});
}

}  // namespace

TEST(Append, DamagedPageTreesEndTheAttributeWalk) {
    // A /Parent cycle: the walk stops after 64 ancestors; the nearest value wins.
    Result r = appended(document(1, "Base"), {damaged_tree(false)});
    auto pages = r.pages();
    ASSERT_EQ(pages.size(), 2u);
    // The height 200 can only have come from the self-parented node, so the ancestor walk read it
    // before stopping.
    EXPECT_EQ(pages[1].getKey("/MediaBox").getArrayItem(3).getIntValue(), 200);
    EXPECT_EQ(pages[1].getKey("/Rotate").getIntValue(), 0);

    // A /Kids loop either reads as damage or is repaired; it never hangs or crashes.
    const auto out = append::append_pdfs(document(1, "Base"), {damaged_tree(true)});
    // Both outcomes are accepted; the only error allowed is Malformed.
    if (!out) {
        EXPECT_TRUE(std::holds_alternative<append::Malformed>(out.error()));
    }
}

namespace {

// A base with two pages whose links go through named destinations: /Dests
// names "second" (page 2) and the /Names tree names "first" (page 1); page 1
// links to "second", page 2 to "first".
Bytes base_with_destinations() {
    using namespace emit::writer;
    // The count matches the nine objects written below.
    Writer w(9);
    w.object(Ref{1}, Dict{}
                         .set("Type", name("Catalog"))
                         .set("Pages", Ref{2})
                         .set("Dests", Ref{7})
                         .set("Names", Dict{}.set("Dests", Ref{8})));
    w.object(Ref{2}, Dict{}.set("Type", name("Pages")).set("Kids", Array{}.push(Ref{3}).push(Ref{4})).set("Count", 2));
    for (int k = 0; k < 2; ++k) {
        // The link annotations are objects 5 and 6, for pages 3 and 4.
        const Ref link{k == 0 ? 5 : 6};
        w.object(Ref{3 + k}, Dict{}
                                 .set("Type", name("Page"))
                                 .set("Parent", Ref{2})
                                 .set("MediaBox", Array{}.push(0).push(0).push(612).push(792))
                                 .set("Contents", Ref{9})
                                 .set("Annots", Array{}.push(link)));
        w.object(link, Dict{}
                           .set("Type", name("Annot"))
                           .set("Subtype", name("Link"))
                           .set("Rect", Array{}.push(72).push(690).push(300).push(730))
                           .set("A", Dict{}
                                         .set("S", name("GoTo"))
                                         .set("D", name(k == 0 ? "second" : "first"))));
    }
    // Builds the destination array [page /XYZ 0 792 0] for page object `page`.
    const auto xyz = [](int page) { return Array{}.push(Ref{page}).push(name("XYZ")).push(0).push(792).push(0); };
    w.object(Ref{7}, Dict{}.set("second", xyz(4)));
    // A name-tree leaf: /Names alternates keys and values, here the string "first" and its
    // destination.
    w.object(Ref{8}, Dict{}.set("Names", Array{}.push(literal("first")).push(xyz(3))));
    w.stream(Ref{9}, Dict{}, "0 0 m 10 10 l S");
    return std::move(w).finish(Trailer{Ref{1}, std::nullopt, std::nullopt});
}

// qpdf --check on the bytes passes without a warning.
void expect_clean_check(const Bytes& bytes) {
    if (!test_pdf::have_program("qpdf")) return;
    test_pdf::TempFile file(bytes);
    const auto check = test_pdf::run("qpdf --check " + file.path());
    EXPECT_EQ(check.status, 0) << check.output;
    // Stricter than the exit status alone: output that contains a warning also fails.
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
}

}  // namespace

TEST(Append, BaseKeepsItsNamedDestinations) {
    Result r = appended(base_with_destinations(), {document(1, "Extra")});
    auto pages = r.pages();
    ASSERT_EQ(pages.size(), 3u);
    QPDFObjectHandle root = r.pdf->getRoot();
    // Each link's name leads, through /Dests or the /Names tree, to its page.
    QPDFObjectHandle second = root.getKey("/Dests").getKey("/second");
    ASSERT_TRUE(second.isArray());
    // pages[1] is the base's second page; the name must lead to the copied page object.
    EXPECT_EQ(second.getArrayItem(0).getObjGen(), pages[1].getObjGen());
    QPDFObjectHandle names = root.getKey("/Names").getKey("/Dests").getKey("/Names");
    ASSERT_TRUE(names.isArray());
    EXPECT_EQ(names.getArrayItem(0).getUTF8Value(), "first");
    EXPECT_EQ(names.getArrayItem(1).getArrayItem(0).getObjGen(), pages[0].getObjGen());
    // The link still names its target, rather than having the name replaced by an explicit
    // destination.
    EXPECT_EQ(pages[0].getKey("/Annots").getArrayItem(0).getKey("/A").getKey("/D").getName(), "/second");
    expect_clean_check(r.bytes);

    // The appended documents' destinations are not kept; the base's alone are.
    Result swapped = appended(document(1, "Base"), {base_with_destinations()});
    EXPECT_FALSE(swapped.pdf->getRoot().hasKey("/Dests"));
    EXPECT_FALSE(swapped.pdf->getRoot().hasKey("/Names"));
}

namespace {

// Writes objects 1 (catalog, /Pages 2) and then `body` numbered from 2, each
// object's text given whole.
Bytes raw_document(const std::vector<std::string>& body) {
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    // The offset is recorded before the object's text is added. Its number is the count after
    // push_back, so the first call writes object 1.
    auto add = [&](const std::string& text) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + text + "\nendobj\n";
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    for (const auto& text : body) add(text);
    const std::size_t xref = out.size();
    // The subsection starts at 0 with offsets+1 entries; entry 0 is the head of the free list.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string digits = std::to_string(offset);
        out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return test_pdf::as_bytes(out);
}

// `extra` is placed just before ">>", so callers end it with a space.
std::string page_object(int parent, const std::string& extra = "") {
    return "<< /Type /Page /Parent " + std::to_string(parent) +
           " 0 R /MediaBox [0 0 200 200] " + extra + ">>";
}

// One page (object 3) under object 2 with its /Resources the head of a chain
// of `length` arrays, each holding a reference to the next.
Bytes reference_chain(int length) {
    // Object 2 is the page-tree node and object 3 the page, whose /Resources is object 4.
    std::vector<std::string> body{"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  page_object(2, "/Resources 4 0 R ")};
    // Array i is object 4+i and refers to object 5+i. With length 2 that gives 4=[5 0 R], 5=[6 0
    // R] and an empty dictionary as 6.
    for (int i = 0; i < length; ++i) body.push_back("[" + std::to_string(5 + i) + " 0 R]");
    body.push_back("<< >>");
    return raw_document(body);
}

// One page under a chain of `depth` page-tree nodes.
Bytes deep_page_tree(int depth) {
    // Node i is object 2+i: it names 1+i as /Parent (except the first) and 3+i as its only kid.
    // With depth 2 that gives 2 → 3 → page 4.
    std::vector<std::string> body;
    for (int i = 0; i < depth; ++i) {
        const int number = 2 + i;
        body.push_back("<< /Type /Pages " +
                       (i > 0 ? "/Parent " + std::to_string(number - 1) + " 0 R " : std::string()) +
                       "/Kids [" + std::to_string(number + 1) + " 0 R] /Count 1 >>");
    }
    body.push_back(page_object(depth + 1));
    return raw_document(body);
}

// Two page-tree nodes that both hold the same node, which holds one page.
Bytes shared_node() {
    // Objects 3 and 4 both list object 5, which holds page 6, so a walk reaches node 5 twice.
    return raw_document({"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                         "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>",
                         "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>",
                         "<< /Type /Pages /Parent 3 0 R /Kids [6 0 R] /Count 1 >>",
                         page_object(5)});
}

}  // namespace

TEST(Append, KidsThatAreNoPagesAreLeftOut) {
    // Kids: a page, a font, an integer, a missing object, a childless tree
    // node, a direct page and a page without /Type.
    const Bytes extra = raw_document({
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 99 0 R 6 0 R "
        "<< /Type /Page /MediaBox [0 0 100 100] >> 7 0 R] /Count 7 >>",
        page_object(2),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "42",
        "<< /Type /Pages /Count 0 >>",
        "<< /Parent 2 0 R /MediaBox [0 0 300 300] >>",
    });
    // Three of the seven kids are pages: object 3, the direct dictionary and object 7. With the
    // base page that makes 4.
    Result r = appended(document(1, "Base"), {extra});
    auto pages = r.pages();
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(r.pdf->getRoot().getKey("/Pages").getKey("/Count").getIntValue(), 4);
    // Widths 200, 100 and 300 show that the surviving kids kept their order: object 3, the direct
    // page, then object 7.
    EXPECT_EQ(pages[1].getKey("/MediaBox").getArrayItem(2).getIntValue(), 200);
    EXPECT_EQ(pages[2].getKey("/MediaBox").getArrayItem(2).getIntValue(), 100);
    EXPECT_EQ(pages[3].getKey("/MediaBox").getArrayItem(2).getIntValue(), 300);
    // Object 7 had no /Type, so it is given /Type /Page in the result.
    for (auto& page : pages) EXPECT_TRUE(page.getKey("/Type").isNameAndEquals("/Page"));
    expect_clean_check(r.bytes);

    // Kids that are all no pages leave no pages: with none in the base either,
    // there is nothing to append.
    const Bytes no_pages = raw_document({"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                         "7"});
    // Neither the base nor the extra has a page, since the extra's kids are a font and an integer.
    const auto out = append::append_pdfs(document(0, "Empty"), {no_pages});
    ASSERT_FALSE(out.has_value());
    EXPECT_TRUE(std::holds_alternative<append::NoPages>(out.error()));
}

// Structures qpdf would walk by recursion, nested past what its stack holds,
// are refused before it walks them, wherever they are; shallower ones pass.
TEST(Append, DeepForeignStructuresAreRefused) {
    struct Case {
        const char* what;
        Bytes base;
        Bytes extra;
        std::string detail;  // empty: appended without fault
    };
    // The limit is 1000 levels. Chains of 60000 and trees of 100000 are refused, while 400 and 900
    // pass. The whole detail text is compared.
    const Case cases[] = {
        {"reference chain", document(1, "Base"), reference_chain(60000),
         "appended PDF 1: its pages reach objects nested deeper than 1000 levels"},
        {"page tree", document(1, "Base"), deep_page_tree(100000),
         "appended PDF 1: its page tree is nested deeper than 1000 levels"},
        {"page tree of the base", deep_page_tree(100000), document(1, "Extra"),
         "base PDF: its page tree is nested deeper than 1000 levels"},
        {"node reached twice", document(1, "Base"), shared_node(),
         "appended PDF 1: its page tree reaches a node more than once"},
        {"short reference chain", document(1, "Base"), reference_chain(400), ""},
        {"shallow page tree", document(1, "Base"), deep_page_tree(900), ""},
    };
    for (const Case& c : cases) {
        const auto out = append::append_pdfs(c.base, {c.extra});
        // An empty detail means the append must succeed and pass the clean check.
        if (c.detail.empty()) {
            ASSERT_TRUE(out.has_value()) << c.what << ": " << malformed_detail(out);
            expect_clean_check(*out);
        } else {
            EXPECT_EQ(malformed_detail(out), c.detail) << c.what;
        }
    }
}
