// The whole PDF file: object plan, catalog, pages, fonts, links, metadata,
// PDF/A and PDF/UA, checked with independent readers where installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>

// First: its helpers name `text` unqualified inside vellum.
#include "pdf_tools.hpp"

#include "emit/document.hpp"
#include "emit/pdfa.hpp"
#include "emit_test_util.hpp"

namespace vellum {
namespace {

using namespace test_emit;
using test_pdf::as_text;
using test_pdf::run;
using test_pdf::TempFile;

// Every test here renders with NoImages.
std::vector<std::uint8_t> build(const std::vector<paginate::Page>& pages,
                                const emit::EmitOptions& options = {}) {
    return emit::document::build(pages, options, image::NoImages{});
}

bool has(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

// qpdf --check must pass without a single warning.
void expect_qpdf_clean(const std::vector<std::uint8_t>& pdf, const std::string& password = "") {
    if (!test_pdf::have_program("qpdf")) return;
    TempFile file(pdf);
    // --password is added only when the password is non-empty.
    const auto r = run("qpdf --check " + (password.empty() ? "" : "--password=" + password + " ") +
                       file.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(has(r.output, "WARNING")) << r.output;
}

// What a Python script prints about the file, whose path is its sys.argv[1].
std::string python_on(const std::vector<std::uint8_t>& pdf, const std::string& script) {
    TempFile file(pdf);
    return run("/usr/bin/python3 -c " + test_pdf::shell_quote(script) + " " + file.path()).output;
}

std::string tool(const std::string& command, const std::vector<std::uint8_t>& pdf) {
    TempFile file(pdf);
    // For pdftotext, "-" sends the extracted text to stdout instead of a file.
    return run(command + " " + file.path() + (command.starts_with("pdftotext") ? " -" : "")).output;
}

TEST(EmitDocument, EmptyPageHasTheSmallestPlan) {
    const auto pdf = build({a4_page()});
    const std::string s = as_text(pdf);
    // The header is compared over 16 bytes given explicitly, so the non-ASCII bytes and both line
    // ends count.
    EXPECT_TRUE(s.starts_with(std::string_view("%PDF-1.7\n%\x80\x80\x80\x80\n\n", 16)));
    // The smallest plan is five objects; /Size 6 counts them plus the free entry 0.
    EXPECT_TRUE(has(s, "5 0 obj")) << s;
    EXPECT_FALSE(has(s, "6 0 obj"));
    EXPECT_TRUE(has(s, "/Size 6"));
    EXPECT_TRUE(has(s, "/Root 1 0 R"));
    EXPECT_TRUE(has(s, "/Info 5 0 R"));
    // No /ID without PDF/A, as PdfAIdentifierDependsOnMetadataOnly also checks.
    EXPECT_FALSE(has(s, "/ID"));
    EXPECT_TRUE(has(s, "/Font << >>")) << s;
    EXPECT_TRUE(has(s, "/XObject << >>"));
    EXPECT_TRUE(has(s, "/MediaBox [0 0 595.27563 841.8898]")) << s;
    // With no creation_date, the default date is written; it matches the nullopt case in
    // InformationAndDates.
    EXPECT_TRUE(has(s, "/CreationDate (D:20000101000000Z)"));
    expect_qpdf_clean(pdf);
}

TEST(EmitDocument, TextIsExtractedExactlyFromSubsets) {
    if (!test_pdf::have_program("pdftotext")) GTEST_SKIP() << "poppler-utils is not installed";
    // Fira Code draws "!=", "->", "===" and "www" with contextual glyphs the
    // character map does not name; Inter's case-sensitive punctuation is in
    // the private use area.
    const auto pdf = build({a4_page({text_run(builtin(FIRA_CODE), "a!=b x->y === www", 50, 50, 16),
                                     text_run(builtin(INTER), "(A) A-B", 50, 100, 16)})});
    expect_qpdf_clean(pdf);
    const std::string text = tool("pdftotext -layout", pdf);
    EXPECT_TRUE(has(text, "a!=b x->y === www")) << text;
    EXPECT_TRUE(has(text, "(A) A-B")) << text;

    const std::string fonts = tool("pdffonts", pdf);
    // name type encoding emb sub uni
    const std::regex row(R"(([A-Z]{6})\+(\S+)\s+CID TrueType\s+Identity-H\s+yes\s+yes\s+yes)");
    std::vector<std::string> found;
    for (std::sregex_iterator it(fonts.begin(), fonts.end(), row), end; it != end; ++it)
        found.push_back((*it)[2]);
    // Exactly these two fonts, listed in the order they are used.
    EXPECT_EQ(found, (std::vector<std::string>{"FiraCode-Regular", "Inter-Regular"})) << fonts;
}

TEST(EmitDocument, BoldAndRegularAreTwoFontsWithTheirOwnTags) {
    const auto pdf = build({a4_page({text_run(builtin(INTER), "AB", 10, 10, 12),
                                     text_run(builtin(INTER_BOLD), "AB", 10, 40, 12)})});
    const std::string s = as_text(pdf);
    // n pages = 1: fonts at 5 and 10, each named by its subset tag and its
    // PostScript name.
    std::smatch regular, bold;
    ASSERT_TRUE(std::regex_search(s, regular, std::regex("/BaseFont /([A-Z]{6})\\+Inter-Regular\n"))) << s;
    ASSERT_TRUE(std::regex_search(s, bold, std::regex("/BaseFont /([A-Z]{6})\\+Inter-Bold\n")));
    // Two faces of one family must not share a subset tag.
    EXPECT_NE(regular[1], bold[1]);
    // Each font takes five objects, so the first spans 5..9 and the second 10..14, and the info
    // dictionary follows at 15.
    EXPECT_TRUE(has(s, "/F0 5 0 R"));
    EXPECT_TRUE(has(s, "/F1 10 0 R"));
    EXPECT_TRUE(has(s, "/Info 15 0 R"));
    // Four widths (.notdef, A, B and the space every font holds) in one run
    // and three bfchar pairs.
    EXPECT_TRUE(std::regex_search(s, std::regex(R"(/W \[0 \[\S+ \S+ \S+ \S+\]\])"))) << s;
    // CIDs are given in order of first use, A as 1 and B as 2, with the space every font holds
    // added last as 3.
    EXPECT_TRUE(has(s, "3 beginbfchar\n<0001> <0041>\n<0002> <0042>\n<0003> <0020>\nendbfchar"));
    expect_qpdf_clean(pdf);
}

TEST(EmitDocument, NoTextMeansNoFontObjects) {
    const auto pdf = build({a4_page({box(10, 10, 100, 20, Rgba{255, 0, 0, 255})})});
    const std::string s = as_text(pdf);
    EXPECT_FALSE(has(s, "/Type /Font"));
    // A filled box adds no object: /Size is the same as for the empty page.
    EXPECT_TRUE(has(s, "/Size 6"));
}

TEST(EmitDocument, AnchorsBecomeDestinationsAndLinksAnnotations) {
    auto p1 = a4_page({text_run(builtin(INTER), "Go", 20, 20, 12)});
    p1.body[0].xref.link = "end";
    auto missing = box(20, 60, 50, 10);
    missing.xref.link = "nowhere";
    p1.body.push_back(missing);
    auto anchor = box(0, 300, 10, 10);
    anchor.xref.anchor = "end";
    auto p2 = a4_page({anchor});
    auto p3 = a4_page({box(0, 500, 10, 10)});
    p3.body[0].xref.anchor = "end";  // the first occurrence wins
    const auto pdf = build({p1, p2, p3});
    const std::string s = as_text(pdf);
    expect_qpdf_clean(pdf);
    // 3 pages: font at 9..13, info 14, dests 15, link 16; the link to no
    // anchor gets no annotation and is told.
    EXPECT_TRUE(has(s, "/Dests 15 0 R")) << s;
    // With three pages, the page objects are 3, 5 and 7, so 5 is the second page. 616.8898 is the
    // page height 841.8898 minus 225, which is three quarters of the anchor's y of 300.
    EXPECT_TRUE(has(s, "/end [5 0 R /XYZ 0 616.8898 0]")) << s;
    EXPECT_TRUE(has(s, "/Annots [16 0 R]"));
    EXPECT_FALSE(has(s, "/D /nowhere"));
    std::vector<std::string> unresolved;
    // The optional last argument collects the names of links that have no anchor.
    emit::document::build({p1, p2, p3}, emit::EmitOptions{}, image::NoImages{}, &unresolved);
    EXPECT_EQ(unresolved, (std::vector<std::string>{"nowhere"}));
    EXPECT_TRUE(has(s, "/Border [0 0 0]"));
    if (test_pdf::have_program("pdfinfo")) {
        const std::string dests = tool("pdfinfo -dests", pdf);
        // pdfinfo numbers pages from 1 and rounds the y coordinate to 617.
        EXPECT_TRUE(std::regex_search(dests, std::regex(R"(\s2\s+\[\s*XYZ\s+0\s+617\s+null\s*\]\s+"end")")))
            << dests;
    }
}

TEST(EmitDocument, InformationAndDates) {
    struct Case {
        std::optional<std::int64_t> seconds;
        std::string pdf_date;
        std::string xmp_date;
    };
    // -86401 is one second before midnight two days before the epoch. 10^13 seconds and INT64_MIN
    // fall back to the default used for nullopt. 253402300800 keeps a four-digit year in the PDF
    // date, but the XMP date gets a signed five-digit year.
    const Case cases[] = {
        {0, "(D:19700101000000Z)", "1970-01-01T00:00:00Z"},
        {std::nullopt, "(D:20000101000000Z)", "2000-01-01T00:00:00Z"},
        {-86401, "(D:19691230235959Z)", "1969-12-30T23:59:59Z"},
        {10'000'000'000'000, "(D:20000101000000Z)", "2000-01-01T00:00:00Z"},
        {INT64_MIN, "(D:20000101000000Z)", "2000-01-01T00:00:00Z"},
        {253402300800, "(D:99990101000000Z)", "+10000-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        emit::EmitOptions o;
        o.creation_date = c.seconds;
        o.pdf_a = true;
        o.title = "T";
        const std::string s = as_text(build({a4_page()}, o));
        EXPECT_TRUE(has(s, "/CreationDate " + c.pdf_date)) << c.pdf_date;
        EXPECT_TRUE(has(s, "<xmp:CreateDate>" + c.xmp_date + "</xmp:CreateDate>")) << c.xmp_date;
    }
}

TEST(EmitDocument, PdfAIdentifierDependsOnMetadataOnly) {
    emit::EmitOptions o;
    o.pdf_a = true;
    o.creation_date = 10'000'000'000'000;
    const auto a = build({a4_page()}, o);
    const auto b = build({a4_page({box(0, 0, 5, 5, Rgba{0, 0, 0, 255})})}, o);
    const std::regex id(R"(/ID \[<([0-9A-F]{32})> <([0-9A-F]{32})>\])");
    std::smatch ma, mb;
    const std::string sa = as_text(a), sb = as_text(b);
    ASSERT_TRUE(std::regex_search(sa, ma, id)) << sa.substr(sa.size() - 300);
    ASSERT_TRUE(std::regex_search(sb, mb, id));
    // Both halves of /ID are equal, and a change in page content (b) leaves them unchanged.
    EXPECT_EQ(ma[1], ma[2]);
    EXPECT_EQ(ma[1], mb[1]);
    o.creation_date = 10'000'000'000'001;
    const std::string sc = as_text(build({a4_page()}, o));
    // One second more in the creation date gives a different identifier.
    EXPECT_FALSE(has(sc, ma[1].str()));
    EXPECT_FALSE(has(as_text(build({a4_page()})), "/ID"));
}

TEST(EmitDocument, PdfAObjects) {
    emit::EmitOptions o;
    o.pdf_a = true;
    // The author holds the XML special characters and a control character.
    o.author = "Ann & \"Bob\" <x>'s\x01";
    const auto pdf = build({a4_page({text_run(builtin(INTER), "Hi", 10, 10, 12)})}, o);
    const std::string s = as_text(pdf);
    expect_qpdf_clean(pdf);
    // 1 page, 1 font (5..9), info 10, ICC 11, XMP 12.
    EXPECT_TRUE(has(s, "/Metadata 12 0 R"));
    EXPECT_TRUE(has(s, "/DestOutputProfile 11 0 R"));
    EXPECT_TRUE(has(s, "/S /GTS_PDFA1"));
    EXPECT_TRUE(has(s, "/OutputConditionIdentifier (sRGB IEC61966-2.1)"));
    EXPECT_TRUE(has(s, "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>"));
    // In XMP the five special characters are escaped as entities and \x01 is dropped.
    EXPECT_TRUE(has(s, "<dc:creator><rdf:Seq><rdf:li>Ann &amp; &quot;Bob&quot; &lt;x&gt;&apos;s</rdf:li>"))
        << s;
    // Without a title, PDF/A alone writes neither dc:title nor /Title.
    EXPECT_FALSE(has(s, "dc:title"));
    EXPECT_FALSE(has(s, "/Title"));
    EXPECT_FALSE(has(s, "/ExtGState"));
    EXPECT_FALSE(has(s, "pdfuaid"));
    // The Info entry matches its XMP counterpart.
    EXPECT_TRUE(has(s, "/Author (Ann & \"Bob\" <x>'s)"));
    if (test_pdf::have_python_module("pikepdf")) {
        const std::string out = python_on(pdf,
            "import pikepdf,sys\n"
            "p=pikepdf.open(sys.argv[1])\n"
            "m=p.open_metadata()\n"
            "print(m.pdfa_status, m['dc:creator'])\n"
            "icc=p.Root.OutputIntents[0].DestOutputProfile.read_bytes()\n"
            "print(len(icc), icc[36:40])\n");
        EXPECT_TRUE(has(out, "2B ['Ann & \"Bob\" <x>\\'s']")) << out;
        // The embedded ICC profile is 6922 bytes, with the ICC signature "acsp" at bytes 36..40 of
        // its header.
        EXPECT_TRUE(has(out, "6922 b'acsp'")) << out;
    }
}

TEST(EmitDocument, PdfAAndUaTogetherDeclareBoth) {
    emit::EmitOptions o;
    o.pdf_a = true;
    o.pdf_ua = true;
    auto para = box(10, 10, 200, 40, std::nullopt, layout::fragment::Role::Paragraph);
    para.children.push_back(text_run(builtin(INTER), "Hi", 10, 10, 12));
    const auto pdf = build({a4_page({para})}, o);
    const std::string s = as_text(pdf);
    expect_qpdf_clean(pdf);
    // 1 page, font 5..9, info 10, ICC 11, PDF/A XMP 12, tree root 13.
    EXPECT_TRUE(has(s, "/Metadata 12 0 R"));
    EXPECT_TRUE(has(s, "/StructTreeRoot 13 0 R"));
    // Under PDF/UA a missing title is written as "Untitled".
    EXPECT_TRUE(has(s, "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Untitled</rdf:li>"));
    EXPECT_TRUE(has(s, "<pdfuaid:part>1</pdfuaid:part>\n</rdf:Description>"));
    EXPECT_TRUE(has(s, "<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>"));
    if (test_pdf::have_python_module("pikepdf")) {
        const std::string out = python_on(pdf,
            "import pikepdf,sys\n"
            "p=pikepdf.open(sys.argv[1])\n"
            "m=p.open_metadata()\n"
            "print(m.pdfa_status, m['{http://www.aiim.org/pdfua/ns/id/}part'], m['dc:title'])\n");
        EXPECT_TRUE(has(out, "2B 1 Untitled")) << out;
    }
}

// A script printing the structure tree from the Document element as
// (type, kids): marked-content ids, and marked-content references as
// ('MCR', page index, id).
constexpr std::string_view SHOW_STRUCTURE =
    "import pikepdf,sys\n"
    "p=pikepdf.open(sys.argv[1])\n"
    "root=p.Root.StructTreeRoot\n"
    "pages={pg.obj.objgen:i for i,pg in enumerate(p.pages)}\n"
    "def show(e):\n"
    "  kids=[]\n"
    "  for k in e.K:\n"
    "    if isinstance(k,pikepdf.Dictionary) and k.get('/Type')=='/MCR':\n"
    "      kids.append(('MCR', pages[k.Pg.objgen], int(k.MCID)))\n"
    "    else:\n"
    "      kids.append(show(k) if isinstance(k,pikepdf.Dictionary) else int(k))\n"
    "  return (str(e.S), kids)\n"
    "print(show(root.K))\n";

TEST(EmitDocument, PdfUaStructureTree) {
    emit::EmitOptions o;
    o.pdf_ua = true;
    o.title = "A & <b> \"c\"";
    o.lang = "de-DE";
    // A paragraph with two lines and a decorated box; a loose run; a header.
    auto para = box(10, 10, 200, 40, std::nullopt, layout::fragment::Role::Paragraph);
    para.children.push_back(text_run(builtin(INTER), "one", 10, 10, 12));
    para.children.push_back(box(10, 10, 5, 5, Rgba{0, 0, 255, 255}));
    para.children.push_back(text_run(builtin(INTER), "two", 10, 25, 12));
    auto heading = box(10, 100, 200, 20, std::nullopt, layout::fragment::Role::Heading);
    // A heading level of 9 comes out as /H6 in the structure tree below.
    heading.heading_level = 9;
    heading.children.push_back(text_run(builtin(INTER), "Big", 10, 100, 16));
    auto page = a4_page({para, heading, text_run(builtin(INTER), "loose", 10, 200, 12)});
    // Header content is written as an artifact, marked /Artifact BMC, and gets no structure
    // element.
    page.header.push_back(text_run(builtin(INTER), "header", 10, 2, 8));
    const auto pdf = build({page}, o);
    const std::string s = as_text(pdf);
    expect_qpdf_clean(pdf);
    EXPECT_TRUE(has(s, "/Lang (de-DE)"));
    EXPECT_TRUE(has(s, "/MarkInfo << /Marked true >>")) << s;
    EXPECT_TRUE(has(s, "/StructParents 0"));
    EXPECT_TRUE(has(s, "/P << /MCID 0 >> BDC")) << s;
    EXPECT_TRUE(has(s, "/Artifact BMC"));
    EXPECT_TRUE(has(s, "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A &amp; &lt;b&gt; \"c\"</rdf:li>"));
    EXPECT_TRUE(has(s, "<?xpacket end=\"r\"?>"));
    if (!test_pdf::have_python_module("pikepdf")) return;
    const std::string out = python_on(pdf, std::string(SHOW_STRUCTURE) +
        "arr=root.ParentTree.Nums[1]\n"
        "print([str(x.S) for x in arr], int(root.ParentTreeNextKey))\n"
        "print(p.Root.ViewerPreferences.DisplayDocTitle)\n");
    // The paragraph's two lines get ids 0 and 1, and the decorated box inside it gets none. The
    // heading gets 2, and the loose run gets a paragraph of its own with 3.
    EXPECT_TRUE(has(out, "('/Document', [('/P', [0, 1]), ('/H6', [2]), ('/P', [3])])")) << out;
    // The page's parent-tree array gives, for each id in order, the element that owns it; the next
    // free key is 1.
    EXPECT_TRUE(has(out, "['/P', '/P', '/H6', '/P'] 1")) << out;
    // ViewerPreferences /DisplayDocTitle is true.
    EXPECT_TRUE(has(out, "True")) << out;
}

// The slices of one list cut over two pages make one L whose item's body
// holds its first page's content by id and the second page's by marked-
// content references naming that page; a header row repeated on the second
// page is an artifact and no element.
TEST(EmitDocument, PdfUaElementOverTwoPages) {
    using layout::fragment::Role;
    emit::EmitOptions o;
    o.pdf_ua = true;
    // Gives a box a slice_of number. Here the list is 1 and its item 2 on both pages, which makes
    // the two pages' boxes slices of the same elements.
    const auto slice = [](Fragment f, std::uint32_t number) {
        std::get<layout::fragment::BoxContent>(f.content).slice_of = number;
        return f;
    };
    auto item = [&](float y, const char* line) {
        auto li = slice(box(10, y, 200, 20, std::nullopt, Role::ListItem), 2);
        li.children.push_back(text_run(builtin(INTER), line, 10, y, 12));
        auto list = slice(box(10, y, 200, 20, std::nullopt, Role::List), 1);
        list.children.push_back(std::move(li));
        return list;
    };
    auto row = box(10, 10, 200, 20, std::nullopt, Role::TableRow);
    // A row marked as repeated is written as an artifact.
    std::get<layout::fragment::BoxContent>(row.content).repeated = true;
    row.children.push_back(text_run(builtin(INTER), "head", 10, 10, 12));
    const auto pdf = build({a4_page({item(10, "one")}), a4_page({row, item(40, "two")})}, o);
    const std::string s = as_text(pdf);
    expect_qpdf_clean(pdf);
    EXPECT_TRUE(has(s, "/Artifact BMC\nBT")) << s;
    if (!test_pdf::have_python_module("pikepdf")) return;
    const std::string out = python_on(pdf, std::string(SHOW_STRUCTURE) +
        "nums=root.ParentTree.Nums\n"
        "print([[str(x.S) for x in nums[i]] for i in (1, 3)])\n");
    // The LBody holds id 0 from page 0 directly, and page 1's id 0 (the text "two", since the row
    // took no id) as a marked-content reference.
    EXPECT_TRUE(has(out, "('/Document', [('/L', [('/LI', [('/LBody', [0, ('MCR', 1, 0)])])])])"))
        << out;
    // Keys 0 and 1 of the parent tree sit at Nums positions 1 and 3; each page's only id belongs
    // to the LBody.
    EXPECT_TRUE(has(out, "[['/LBody'], ['/LBody']]")) << out;
}

TEST(EmitDocument, LangOnlyUnderPdfUa) {
    emit::EmitOptions o;
    o.lang = "fr";
    // /Lang is written only under PDF/UA, and an unset language defaults to en-US.
    EXPECT_FALSE(has(as_text(build({a4_page()}, o)), "/Lang"));
    o.pdf_ua = true;
    o.lang.reset();
    EXPECT_TRUE(has(as_text(build({a4_page()}, o)), "/Lang (en-US)"));
}

TEST(EmitDocument, EncryptedOutputOpensWithThePassword) {
    if (!test_pdf::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    emit::EmitOptions o;
    emit::encrypt::Encryption secret;
    secret.user_password = "secret";
    o.encryption = secret;
    o.title = "Locked";
    const auto pdf = build({a4_page({text_run(builtin(INTER), "Hidden", 10, 10, 12)})}, o);
    // The title string is encrypted, so its plain text does not appear in the file.
    EXPECT_FALSE(has(as_text(pdf), "(Locked)"));
    TempFile file(pdf);
    const auto r = run("qpdf --check --password=secret " + file.path());
    EXPECT_EQ(r.status, 0) << r.output;
    if (test_pdf::have_program("pdftotext")) {
        const auto t = run("pdftotext -upw secret " + file.path() + " -");
        EXPECT_TRUE(has(t.output, "Hidden")) << t.output;
    }
}

TEST(EmitDocument, CffCallerFaceIsEmbeddedAsOpenType) {
    constexpr const char* INTER_OTF = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
    // Skipped when the system font file or the program is not installed.
    if (!std::filesystem::exists(INTER_OTF) || !test_pdf::have_program("pdffonts"))
        GTEST_SKIP() << "fonts-inter or poppler-utils is not installed";
    std::ifstream in(INTER_OTF, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    const auto face = text::font::FontFace::from_bytes(bytes, "Inter Caller", 400, false);
    ASSERT_TRUE(face.has_value());
    const auto pdf = build({a4_page({text_run(*face, "Caller (A) fi", 10, 10, 14),
                                     text_run(builtin(INTER), "Built-in", 10, 40, 14)})});
    expect_qpdf_clean(pdf);
    const std::string s = as_text(pdf);
    EXPECT_TRUE(has(s, "/Subtype /CIDFontType0"));
    EXPECT_TRUE(has(s, "/FontFile3 8 0 R"));
    // The CFF face is embedded as an OpenType font file, and pdffonts reports it as "CID Type 0C
    // (OT)".
    EXPECT_TRUE(has(s, "/Subtype /OpenType"));
    const std::string fonts = tool("pdffonts", pdf);
    EXPECT_TRUE(std::regex_search(fonts, std::regex(R"([A-Z]{6}\+Inter-Regular\s+CID Type 0C \(OT\)\s+Identity-H\s+yes\s+yes\s+yes)")))
        << fonts;
    const std::string text = tool("pdftotext", pdf);
    EXPECT_TRUE(has(text, "Caller (A) fi")) << text;
    EXPECT_TRUE(has(text, "Built-in")) << text;
}

// Annotations, structure and tab order of the links of one page, read back
// with pikepdf: one line per fact.
std::string link_summary(const std::vector<std::uint8_t>& pdf, const std::string& password = "") {
    TempFile file(pdf);
    return run("/usr/bin/python3 -c " + test_pdf::shell_quote(
        "import pikepdf,sys\n"
        "p=pikepdf.open(sys.argv[1],password=sys.argv[2])\n"
        "page=p.pages[0].obj\n"
        "print('tabs', page.get('/Tabs'))\n"
        "for a in page.get('/Annots',[]):\n"
        "  c=a.get('/Contents')\n"
        "  print('annot', a.objgen[0], a.get('/F'), a.get('/StructParent'), None if c is None else str(c))\n"
        "root=p.Root.get('/StructTreeRoot')\n"
        "if root is None: sys.exit()\n"
        "def show(e):\n"
        "  out=[]\n"
        "  for k in e.K:\n"
        "    if isinstance(k,pikepdf.Dictionary) and k.get('/Type')=='/OBJR':\n"
        "      out.append(('OBJR',k.Obj.objgen[0],k.Pg.objgen[0]))\n"
        "    elif isinstance(k,pikepdf.Dictionary): out.append(show(k))\n"
        "    else: out.append(int(k))\n"
        "  return (str(e.S)[1:],out)\n"
        "print('tree', show(root.K))\n"
        "n=root.ParentTree.Nums\n"
        "for i in range(0,len(n),2):\n"
        "  v=n[i+1]\n"
        "  if isinstance(v,pikepdf.Dictionary): print('key', int(n[i]), str(v.S)[1:], [k.Obj.objgen[0] for k in v.K if isinstance(k,pikepdf.Dictionary)])\n"
        "  else: print('key', int(n[i]), [str(e.S)[1:] for e in v])\n"
        "print('next', int(root.ParentTreeNextKey))\n") +
        " " + file.path() + " " + test_pdf::shell_quote(password)).output;
}

TEST(EmitDocument, LinksAreTaggedAndPrintable) {
    constexpr layout::fragment::Role PARAGRAPH = layout::fragment::Role::Paragraph;
    const auto face = builtin(INTER);
    // "see here now" in one run, with a link box over "here" only.
    const float see = text_run(face, "see ", 0, 0, 12).width;
    const float here = text_run(face, "here", 0, 0, 12).width;
    auto partial = box(10 + see, 100, here, 15);
    partial.xref.link = "end";

    struct Case {
        std::string name;
        bool pdf_a = false;
        bool pdf_ua = false;
        bool encrypted = false;
        std::function<paginate::Page()> page;
        std::vector<std::string> expected;  // lines of the summary
        std::vector<std::string> absent;    // nor these in the raw file
    };
    // In a paragraph whose second run is the link, the Link element takes over that run's id and
    // sits inside the paragraph.
    const auto whole_run = [&] {
        // A paragraph whose second run is the link: the Link element takes
        // over that run's id and sits in the paragraph.
        auto para = box(10, 10, 300, 40, std::nullopt, PARAGRAPH);
        para.children.push_back(text_run(face, "Read", 10, 10, 12));
        para.children.push_back(text_run(face, "the  end", 40, 10, 12));
        para.children.back().xref.link = "end";
        return a4_page({para});
    };
    // 1 page: page 3, content 4, font 5..9, info 10, destinations 11,
    // annotations from 12; then (PDF/A: ICC, XMP and) the tree root,
    // Document, elements.
    const std::vector<Case> cases = {
        {"pdf_ua: link over a whole run", false, true, false, whole_run,
         {"tabs /S", "annot 12 None 1 the end",
          "tree ('Document', [('P', [('Link', [1, ('OBJR', 12, 3)]), 0])])",
          "key 0 ['P', 'Link']", "key 1 Link [12]", "next 2"},
         {"/F 4"}},
        {"pdf_ua: link over part of a run", false, true, false,
         [&] {
             auto para = box(10, 100, 300, 20, std::nullopt, PARAGRAPH);
             para.children.push_back(text_run(face, "see here now", 10, 100, 12));
             return a4_page({para, partial});
         },
         {"annot 12 None 1 here", "tree ('Document', [('P', [('Link', [('OBJR', 12, 3)]), 0])])",
          "key 0 ['P']", "key 1 Link [12]"},
         {}},
        {"pdf_ua: link over no text, in the header too", false, true, false,
         [&] {
             auto empty = box(10, 300, 50, 20);
             empty.xref.link = "nowhere";
             auto page = a4_page({text_run(face, "body", 10, 10, 12), empty});
             page.header.push_back(text_run(face, "Top", 10, 2, 8));
             page.header.back().xref.link = "top";
             return page;
         },
         {"annot 12 None 1 nowhere", "annot 13 None 2 Top",
          "tree ('Document', [('P', [0]), ('Link', [('OBJR', 12, 3)]), ('Link', [('OBJR', 13, 3)])])",
          "key 2 Link [13]", "next 3"},
         {}},
        {"pdf_a: printable, untagged", true, false, false, whole_run,
         {"tabs None", "annot 12 4 None None"},
         {"/StructParent", "/Tabs", "/Contents ("}},
        {"pdf_a and pdf_ua", true, true, false, whole_run,
         {"tabs /S", "annot 12 4 1 the end", "key 1 Link [12]"},
         {}},
        {"pdf_ua encrypted", false, true, true, whole_run,
         {"tabs /S", "annot 12 None 1 the end",
          "tree ('Document', [('P', [('Link', [1, ('OBJR', 12, 3)]), 0])])"},
         {"(the end)"}},
        {"untagged", false, false, false, whole_run,
         {"tabs None", "annot 12 None None None"},
         {"/StructParent", "/Tabs", "/Contents (", "/F 4"}},
    };
    // pikepdf is probed once; the raw-file and qpdf checks still run without it.
    const bool pikepdf = test_pdf::have_python_module("pikepdf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emit::EmitOptions o;
        o.pdf_a = c.pdf_a;
        o.pdf_ua = c.pdf_ua;
        if (c.encrypted) {
            emit::encrypt::Encryption secret;
            secret.user_password = "pw";
            o.encryption = secret;
        }
        // Every target has its anchor: a link to none gets no annotation.
        paginate::Page page = c.page();
        for (const char* name : {"end", "nowhere", "top"}) {
            page.body.push_back(box(0, 700, 1, 1));
            page.body.back().xref.anchor = name;
        }
        const auto pdf = build({page}, o);
        const std::string s = as_text(pdf);
        for (const auto& text : c.absent) EXPECT_FALSE(has(s, text)) << text;
        if (c.encrypted) {
            expect_qpdf_clean(pdf, "pw");
        } else {
            expect_qpdf_clean(pdf);
        }
        if (!pikepdf) continue;
        const std::string summary = link_summary(pdf, c.encrypted ? "pw" : "");
        // The trailing newline forces each expected line to match a whole summary line, not a
        // prefix of one.
        for (const auto& line : c.expected) EXPECT_TRUE(has(summary, line + "\n")) << line << "\n" << summary;
    }
}

TEST(EmitDocument, NonFiniteGeometryIsWrittenAsZero) {
    auto frag = box(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    10, 10, Rgba{0, 0, 0, 255});
    const auto pdf = build({a4_page({frag})});
    const std::string s = as_text(pdf);
    // NaN and infinite coordinates are written as 0, so neither "nan" nor "inf" appears in the
    // file.
    EXPECT_FALSE(has(s, "nan"));
    EXPECT_FALSE(has(s, "inf"));
    expect_qpdf_clean(pdf);
}

}  // namespace
}  // namespace vellum
