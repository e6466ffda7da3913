/*
 * Tests the low-level PDF writer. Single objects are serialized through push_object and checked as
 * text: numbers, names, literal and text strings, dictionaries and arrays, dates, and content
 * operators. The whole-file Writer is then checked byte by byte for its header, object placement,
 * cross-reference offsets and trailer, and the result is handed to qpdf when that program is
 * installed. Float output is held to the shortest fixed text of std::to_chars across a large
 * sample of values. Misuse of object numbering must raise InternalError.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "emit/writer.hpp"
#include "error.hpp"
#include "pdf_tools.hpp"

using namespace vellum;
using namespace vellum::emit::writer;

namespace {

// Runs push_object into a fresh string, so each case sees only its own text.
std::string serialized(const Object& object) {
    std::string out;
    push_object(out, object);
    return out;
}

// What every float must print as: std::to_chars's shortest fixed text, of
// the largest float below 10^10 for magnitudes beyond it.
std::string expected_float(float value) {
    // NaN, both infinities and both zeros print as 0, matching the Reals cases.
    if (!std::isfinite(value) || value == 0.0f) return "0";
    // Clamping before formatting means 1e20 prints as 9999998976 and -3.4028235e38 as -9999998976.
    value = std::clamp(value, -9999998976.0f, 9999998976.0f);
    char buf[128];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string written_float(float value) {
    // FLOAT_ROOM sizes the buffer for write_real, which returns the end of what it wrote.
    char buf[FLOAT_ROOM];
    return std::string(buf, write_real(buf, value));
}

}  // namespace

TEST(EmitWriter, Reals) {
    struct Case {
        Object value;
        std::string_view text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Floats and doubles clamp differently: a float never prints above 9999998976, and a double
    // never prints above 9999999999. The case 9999999998.5 shows that a double below the bound
    // keeps its fraction. Integers print in full, even the int64 minimum.
    const Case cases[] = {
        {0.1f, "0.1"},
        {1e-7f, "0.0000001"},
        {793.7008f * 0.75f, "595.27563"},  // A4 width in float arithmetic
        {12.0f, "12"},
        {-3.5f, "-3.5"},
        {-0.0f, "0"},
        {nan, "0"},
        {inf, "0"},
        {-inf, "0"},
        {1e20f, "9999998976"},  // never more than ten integer digits
        {-3.4028235e38f, "-9999998976"},
        {1e10f, "9999998976"},
        {9999998976.0f, "9999998976"},
        {4294967296.0f, "4294967296"},
        {123456792.0f, "123456792"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {2147483647.0, "2147483647"},
        {9999999998.5, "9999999998.5"},
        {1e300, "9999999999"},
        {-1e10, "-9999999999"},
        {1e-300, std::string_view{}},  // checked below: no exponent
        {std::int64_t{-9223372036854775807LL - 1}, "-9223372036854775808"},
        {42, "42"},
    };
    for (const auto& c : cases) {
        const std::string got = serialized(c.value);
        // An empty expected text marks a case whose exact digits are not pinned down, here 1e-300.
        // It must still come out in fixed notation, starting with 0.
        if (c.text.empty()) {
            EXPECT_EQ(got.find_first_of("eE"), std::string::npos) << got;
            EXPECT_EQ(got.substr(0, 2), "0.");
        } else {
            EXPECT_EQ(got, c.text);
        }
    }
}

// Floats are formatted without to_chars where exact integer arithmetic can
// tell the shortest text; it must be the very same text.
TEST(EmitWriter, FloatsMatchToChars) {
    std::vector<float> values;
    // Powers of two (narrower interval below), their neighbours, and the
    // bounds of the integer-arithmetic range (2^-3 to 2^24).
    for (int e = -149; e <= 127; ++e) {
        // Takes each power of two and its nearest neighbours on both sides, from the smallest
        // subnormal 2^-149 up to 2^127, each with both signs.
        const float v = std::ldexp(1.0f, e);
        for (float x : {v, std::nextafter(v, 0.0f), std::nextafter(v, INFINITY)})
            values.insert(values.end(), {x, -x});
    }
    // Decimal fractions, halves and ties between two decimals, typical
    // coordinates and colour components.
    for (int i = 1; i < 2000; ++i) {
        // i / 10 and i / 1000 give decimal fractions, i * 0.75 mimics the pixel-to-point factor, i
        // + 0.5 gives halves, i / 4096 gives binary fractions, and i % 256 / 255 gives colour
        // components.
        values.push_back(static_cast<float>(i) / 10.0f);
        values.push_back(static_cast<float>(i) / 1000.0f);
        values.push_back(static_cast<float>(i) * 0.75f);
        values.push_back(static_cast<float>(i) + 0.5f);
        values.push_back(static_cast<float>(i) / 4096.0f);
        values.push_back(static_cast<float>(i % 256) / 255.0f);
    }
    // Nine significant digits, and eight decimals after "0.".
    for (float x : {4194304.25f, 4194304.75f, 8388607.5f, 16777215.0f, 0.1f, 0.2f, 0.3f,
                    595.27563f, 841.88983f, 1e-5f, 1.5258789e-5f, 3.4028235e38f, 1e-45f,
                    1.17549435e-38f, 123.45679f, 10.000001f, 0.99999994f, 0.12345679f})
        values.insert(values.end(), {x, -x});
    // Random bit patterns: all floats, and floats of magnitude 2^-20 to 2^26.
    std::mt19937 random(20240611);
    for (int i = 0; i < 300000; ++i) {
        // Any 32-bit pattern is allowed, so NaNs, infinities and subnormals are covered too.
        values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
        // Biased exponents 107 to 152 give magnitudes from 2^-20 up to just below 2^26; the mask
        // keeps the random sign and mantissa bits.
        const auto exponent = static_cast<std::uint32_t>(107 + random() % 46);
        values.push_back(
            std::bit_cast<float>(exponent << 23 | (static_cast<std::uint32_t>(random()) & 0x807FFFFFu)));
    }
    int failures = 0;
    for (float v : values) {
        const std::string expected = expected_float(v);
        std::string pushed;
        // Both paths are held to the same expected text: write_real into a buffer and push_real
        // onto a string.
        push_real(pushed, v);
        if (written_float(v) != expected || pushed != expected) {
            ADD_FAILURE() << std::bit_cast<std::uint32_t>(v) << ": " << written_float(v)
                          << " != " << expected;
            // Stops after eleven reports, so one systematic error does not flood the log.
            if (++failures > 10) break;
        }
    }
}

TEST(EmitWriter, Names) {
    struct Case {
        std::string_view name;
        std::string_view text;
    };
    // Bytes outside the regular set become # and two uppercase hex digits. That set excludes #,
    // the delimiters, whitespace, NUL and non-ASCII bytes; ~ and ! stay as they are.
    const Case cases[] = {
        {"Type", "/Type"},
        {"", "/"},
        {"A B", "/A#20B"},
        {"a#b", "/a#23b"},
        {"(x)<y>[z]{w}/%", "/#28x#29#3Cy#3E#5Bz#5D#7Bw#7D#2F#25"},
        {"caf\xC3\xA9", "/caf#C3#A9"},
        {"tab\there", "/tab#09here"},
        {"~!", "/~!"},
        {std::string_view("\0x", 2), "/#00x"},
    };
    for (const auto& c : cases) EXPECT_EQ(serialized(name(c.name)), c.text) << c.name;
}

TEST(EmitWriter, Strings) {
    struct Case {
        Object value;
        std::string_view text;
    };
    // literal escapes parentheses, backslash and carriage return but leaves line feed raw. text
    // keeps printable ASCII as a literal and otherwise writes UTF-16BE after the FEFF mark, with
    // U+1F600 as a surrogate pair. Each byte of invalid UTF-8 becomes FFFD, so the overlong pair
    // gives two and the encoded surrogate gives three.
    const Case cases[] = {
        {literal("a(b)c\\"), "(a\\(b\\)c\\\\)"},
        {literal("line\rbreak\n"), "(line\\rbreak\n)"},
        {literal(""), "()"},
        {hex(std::string_view("\x00\xAB\xff", 3)), "<00ABFF>"},
        {text("Hello, World ~"), "(Hello, World ~)"},
        {text("caf\xC3\xA9"), "<FEFF00630061006600E9>"},
        {text("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>"},
        {text("a\nb"), "<FEFF0061000A0062>"},
        {text("\xFF"), "<FEFFFFFD>"},
        {text("\xC0\xAF"), "<FEFFFFFDFFFD>"},          // overlong form
        {text("\xED\xA0\x80"), "<FEFFFFFDFFFDFFFD>"},  // encoded surrogate
        {text(""), "()"},
    };
    for (const auto& c : cases) EXPECT_EQ(serialized(c.value), c.text);
}

TEST(EmitWriter, CompositeObjects) {
    Dict inner;
    inner.set("Marked", true);
    Dict d;
    // set returns the dictionary so calls chain, and Array::push chains the same way.
    d.set("Type", name("Page")).set("Kids", Array{}.push(Ref{3}).push(Ref{5})).set("M", inner);
    // Because the key keeps its first position, /Type still leads in the expected text.
    d.set("Type", name("Pages"));  // replaces in place
    d.set("N", Null{});
    EXPECT_EQ(serialized(d), "<< /Type /Pages /Kids [3 0 R 5 0 R] /M << /Marked true >> /N null >>");
    ASSERT_NE(d.get("Kids"), nullptr);
    EXPECT_EQ(d.get("Missing"), nullptr);
}

TEST(EmitWriter, Dates) {
    struct Case {
        std::int64_t seconds;
        std::string_view pdf;
        std::string_view iso;
    };
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    // In PDF form the year clamps to 0000 through 9999 while month, day and time are kept, so year
    // 10000 gives D:99990101. ISO form writes years past 9999 with a plus sign and years before 0
    // with a minus. Outside years -262143 to 262142, both forms fall back to 2000-01-01.
    const Case cases[] = {
        {0, "D:19700101000000Z", "1970-01-01T00:00:00Z"},
        {946684800, "D:20000101000000Z", "2000-01-01T00:00:00Z"},
        {-1, "D:19691231235959Z", "1969-12-31T23:59:59Z"},
        {951782400 + 86399, "D:20000229235959Z", "2000-02-29T23:59:59Z"},
        {253402300799, "D:99991231235959Z", "9999-12-31T23:59:59Z"},
        {253402300800, "D:99990101000000Z", "+10000-01-01T00:00:00Z"},
        {2005949145600, "D:99990101000000Z", "+65536-01-01T00:00:00Z"},
        {-62167219200, "D:00000101000000Z", "0000-01-01T00:00:00Z"},
        {-62167219201, "D:00001231235959Z", "-0001-12-31T23:59:59Z"},
        // The accepted range ends with the years 262142 and -262143.
        {8210266876799, "D:99991231235959Z", "+262142-12-31T23:59:59Z"},
        {8210266876800, "D:20000101000000Z", "2000-01-01T00:00:00Z"},
        {-8334601228800, "D:00000101000000Z", "-262143-01-01T00:00:00Z"},
        {-8334601228801, "D:20000101000000Z", "2000-01-01T00:00:00Z"},
        {10000000000000, "D:20000101000000Z", "2000-01-01T00:00:00Z"},
        {MIN, "D:20000101000000Z", "2000-01-01T00:00:00Z"},
        {MAX, "D:20000101000000Z", "2000-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pdf_date(c.seconds), c.pdf) << c.seconds;
        EXPECT_EQ(iso_date(c.seconds), c.iso) << c.seconds;
    }
}

TEST(EmitWriter, ContentOperations) {
    Content content;
    // op writes the operands space-separated and then the operator, one operation per line;
    // finished joins the lines with no trailing newline.
    content.op({}, "q");
    content.op({0.75f, 0, 0, 0.75f, 10, 20.5}, "cm");
    content.op({name("F0"), 12}, "Tf");
    content.op({hex(std::string_view("\x00\x05", 2))}, "Tj");
    content.op({}, "Q");
    // After the matching q and Q the save level is back to 0.
    EXPECT_EQ(content.save_level, 0);
    EXPECT_EQ(content.finished(), "q\n0.75 0 0 0.75 10 20.5 cm\n/F0 12 Tf\n<0005> Tj\nQ");
}

namespace {

// Catalog, page tree, one page with a content stream, information dictionary.
std::vector<std::uint8_t> one_page_document(std::optional<std::array<std::uint8_t, 16>> id) {
    // Writer takes the number of objects up front, and each number from 1 to 5 has to be written
    // before finish.
    Writer w(5);
    w.object(Ref{1}, Dict{}.set("Type", name("Catalog")).set("Pages", Ref{2}));
    w.object(Ref{2}, Dict{}.set("Type", name("Pages")).set("Kids", Array{}.push(Ref{3})).set("Count", 1));
    // Written out of number order on purpose: the table is by number.
    Dict page;
    page.set("Type", name("Page"))
        .set("Parent", Ref{2})
        .set("MediaBox", Array{}.push(0).push(0).push(793.7008f * 0.75f).push(1122.5198f * 0.75f))
        .set("Contents", Ref{4})
        .set("Resources", Dict{}.set("Font", Dict{}).set("XObject", Dict{}));
    // The writer adds /Length 26 itself, the byte count of this content: 9 + 16 + 1.
    w.stream(Ref{4}, Dict{}, "1 0 0 rg\n10 10 100 50 re\nf");
    w.object(Ref{3}, page);
    w.object(Ref{5}, Dict{}
                         .set("Producer", text("vellum-pdf"))
                         .set("Title", text("Caf\xC3\xA9 (draft)"))
                         .set("CreationDate", literal(pdf_date(0))));
    // finish consumes the writer; the trailer names the catalog, the information dictionary and
    // the optional file identifier.
    return std::move(w).finish(Trailer{Ref{1}, Ref{5}, id});
}

}  // namespace

TEST(EmitWriter, DocumentLayoutAndOffsets) {
    const std::string pdf = test_pdf::as_text(one_page_document(std::nullopt));
    // The header is 16 bytes: the version line, a comment line of binary bytes, and a blank line.
    ASSERT_EQ(pdf.substr(0, 16), std::string("%PDF-1.7\n%\x80\x80\x80\x80\n\n", 16));
    EXPECT_NE(pdf.find("4 0 obj\n<<\n/Length 26\n>>\nstream\n1 0 0 rg\n10 10 100 50 re\nf\nendstream\nendobj\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("1 0 obj\n<<\n/Type /Catalog\n/Pages 2 0 R\n>>\nendobj\n"), std::string::npos);

    const auto startxref = pdf.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    // The number after startxref is the byte offset of the xref keyword.
    const std::size_t xref = std::stoul(pdf.substr(startxref + 10));
    ASSERT_EQ(pdf.substr(xref, 29), "xref\n0 6\n0000000000 65535 f \n");
    for (int n = 1; n <= 5; ++n) {
        // The table opens with the 9 bytes of the xref and 0 6 lines, followed by fixed 20-byte
        // entries, entry 0 being the free head. Entry n therefore begins at xref + 9 + 20n.
        const std::string entry = pdf.substr(xref + 9 + 20 * static_cast<std::size_t>(n), 20);
        ASSERT_EQ(entry.substr(10), " 00000 n \n");
        const std::size_t offset = std::stoul(entry.substr(0, 10));
        // Each offset must land exactly on the n 0 obj line of its own object.
        EXPECT_EQ(pdf.substr(offset, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj");
    }
    // Size is 6: five objects plus the free entry 0.
    EXPECT_NE(pdf.find("trailer\n<<\n/Size 6\n/Root 1 0 R\n/Info 5 0 R\n>>\nstartxref\n"),
              std::string::npos);
    // With no identifier given, the trailer has no /ID.
    EXPECT_EQ(pdf.find("/ID"), std::string::npos);
    EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
}

TEST(EmitWriter, DocumentPassesQpdfCheck) {
    if (!test_pdf::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    std::array<std::uint8_t, 16> id{};
    // Bytes 0, 17, 34 and so on up to 255 print as a hex run that is easy to find; the same value
    // fills both /ID strings.
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 17);
    const auto bytes = one_page_document(id);
    EXPECT_NE(test_pdf::as_text(bytes).find("/ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]"),
              std::string::npos);
    test_pdf::TempFile file(bytes);
    // qpdf --check must exit 0 and print this sentence for the file to count as well formed.
    const auto check = test_pdf::run("qpdf --check " + file.path());
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos)
        << check.output;
    // Reading back the title proves the UTF-16 text string and escapes.
    const auto info = test_pdf::run("qpdf --show-object=5 " + file.path());
    EXPECT_NE(info.output.find("<feff00430061006600e900200028006400720061006600740029>"),
              std::string::npos)
        << info.output;
}

TEST(EmitWriter, BrokenNumberingIsAnInternalError) {
    {
        Writer w(2);
        w.object(Ref{1}, 1);
        // Writing a number twice, writing one above the count given to the constructor, and
        // writing 0 are all rejected.
        EXPECT_THROW(w.object(Ref{1}, 2), error::InternalError);
        EXPECT_THROW(w.object(Ref{3}, 2), error::InternalError);
        EXPECT_THROW(w.object(Ref{0}, 2), error::InternalError);
        // finish also throws, because object 2 was never written.
        EXPECT_THROW(std::move(w).finish(Trailer{Ref{1}, std::nullopt, std::nullopt}),
                     error::InternalError);
    }
    // A writer with no objects cannot be built.
    EXPECT_THROW(Writer(0), error::InternalError);
}
