/*
 * Tests PDF encryption with AES-256 at revision 6: permission flag packing, AES-CBC sealing, and
 * the key material with its U, UE, O, OE and Perms entries. It also tests the small parser that
 * re-reads a finished plain PDF, and encrypt_pdf, which rewrites such a file with its strings and
 * streams sealed, an Encrypt dictionary appended and a fresh identifier. Output is decrypted here
 * with OpenSSL, and checked with qpdf, pikepdf and pypdf when they are installed; otherwise those
 * tests skip. Keys are drawn at random, so two runs over the same input differ.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "emit/encrypt/encrypt.hpp"
#include "emit/encrypt/parse.hpp"
#include "emit/encrypt/serialize.hpp"
#include "error.hpp"
#include "pdf_tools.hpp"

using namespace vellum;
using namespace vellum::emit::encrypt;
using test_pdf::shell_quote;

namespace {

// Only the two passwords are set, leaving the default permissions, which give P = -4 below.
Encryption with_passwords(std::string user, std::optional<std::string> owner) {
    Encryption e;
    e.user_password = std::move(user);
    e.owner_password = std::move(owner);
    return e;
}

// Reverses aes_cbc_encrypt with OpenSSL: the first 16 bytes are the IV and the rest is ciphertext
// with PKCS#7 padding, which EVP_DecryptFinal_ex checks and strips.
std::string aes256_cbc_decrypt(std::string_view key, std::string_view iv_and_data) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* iv = reinterpret_cast<const unsigned char*>(iv_and_data.data());
    EXPECT_EQ(EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, iv), 1);
    const std::string_view data = iv_and_data.substr(16);
    // One spare block leaves room for what the final call writes; resizing to n + f then drops the
    // unused tail.
    std::string out(data.size() + 16, '\0');
    int n = 0, f = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    EXPECT_EQ(EVP_DecryptUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size())), 1);
    EXPECT_EQ(EVP_DecryptFinal_ex(ctx.get(), dst + n, &f), 1);
    out.resize(static_cast<std::size_t>(n + f));
    return out;
}

std::vector<std::uint8_t> sample_plain() {
    // The title holds the words the re-reader must not take for structure.
    test_pdf::DocSpec spec;
    spec.pages = 2;
    spec.label = "Secret";
    // The nested parentheses and UTF-8 bytes also exercise the literal string decoder before the
    // title is sealed.
    spec.title = "stream endobj (a(b)c) caf\xC3\xA9";
    return test_pdf::make_document(spec);
}

}  // namespace

TEST(Encrypt, PermissionBits) {
    Encryption all;
    Encryption none;
    none.print = none.modify = none.copy = none.annotate = false;
    none.fill_forms = none.accessibility = none.assemble = none.high_quality_print = false;
    Encryption print_only = none;
    print_only.print = true;
    Encryption copy_and_assemble = none;
    copy_and_assemble.copy = copy_and_assemble.assemble = true;
    // With every flag on, P is -4: every bit set except the two lowest. With every flag off, -3904
    // remains. Print adds 4, copy adds 0x10 and assemble adds 0x400, so each flag is one bit added
    // to the all-off value.
    EXPECT_EQ(permissions(all), -4);
    EXPECT_EQ(permissions(none), -3904);
    EXPECT_EQ(permissions(print_only), -3900);
    EXPECT_EQ(permissions(copy_and_assemble), -3904 + 0x10 + 0x400);
}

TEST(Encrypt, AesCbcPadsAndUsesFreshVectors) {
    const std::string key(32, '\x42');
    for (std::size_t len : {0u, 1u, 15u, 16u, 17u, 100u}) {
        const std::string data(len, 'x');
        const std::string sealed = aes_cbc_encrypt(data, key);
        // Padding always adds a block, and the IV is prepended: 0 and 15 bytes seal to 32, 16
        // bytes to 48, and 100 bytes to 128.
        EXPECT_EQ(sealed.size(), 16 + 16 * (len / 16 + 1)) << len;
        EXPECT_EQ(aes256_cbc_decrypt(key, sealed), data) << len;
    }
    // Two seals of the same text start with different IVs, so equal plaintexts do not look equal.
    EXPECT_NE(aes_cbc_encrypt("same", key).substr(0, 16), aes_cbc_encrypt("same", key).substr(0, 16));
}

TEST(Encrypt, KeyMaterialShapes) {
    const KeyMaterial a = make_key_material(with_passwords("", std::nullopt));
    const KeyMaterial b = make_key_material(with_passwords("", std::nullopt));
    // U and O are 48 bytes each: the first 32 are a hash, and the next 8 are the validation salt
    // that the checks below use.
    EXPECT_EQ(a.file_key.size(), 32u);
    EXPECT_EQ(a.u.size(), 48u);
    EXPECT_EQ(a.ue.size(), 32u);
    EXPECT_EQ(a.o.size(), 48u);
    EXPECT_EQ(a.oe.size(), 32u);
    EXPECT_EQ(a.perms.size(), 16u);
    EXPECT_EQ(a.id.size(), 16u);
    EXPECT_NE(a.o, a.u);
    // Two calls with the same password still differ, because the file key and the salts are
    // random.
    EXPECT_NE(a.file_key, b.file_key);
    EXPECT_NE(a.u, b.u);
    // U's first 32 bytes are the hash of the password with its validation salt.
    EXPECT_EQ(a.u.substr(0, 32), hash_2b("", a.u.substr(32, 8), {}));
}

// O is the hash of the owner password the caller gave; without one (or with
// an empty one) it is keyed by a random password, so neither the user
// password nor the empty one validates as owner.
TEST(Encrypt, OwnerEntriesNeverFollowTheUserPassword) {
    struct Case {
        std::string user;
        std::optional<std::string> owner;
        std::optional<std::string> owner_validates;  // the password O accepts, if known
    };
    const Case cases[] = {
        {"u", std::nullopt, std::nullopt},
        {"u", "", std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"", "", std::nullopt},
        {"u", "o", "o"},
        {"same", "same", "same"},
    };
    for (const Case& c : cases) {
        const KeyMaterial k = make_key_material(with_passwords(c.user, c.owner));
        auto validates = [&](std::string_view password) {
            // Owner validation hashes the candidate with the validation salt of O and with all 48
            // bytes of U as extra input.
            return k.o.substr(0, 32) == hash_2b(password, k.o.substr(32, 8), k.u);
        };
        // U validates the user password in every case, including the empty one.
        EXPECT_EQ(k.u.substr(0, 32), hash_2b(c.user, k.u.substr(32, 8), {})) << c.user;
        if (c.owner_validates) {
            EXPECT_TRUE(validates(*c.owner_validates)) << *c.owner_validates;
        } else {
            EXPECT_FALSE(validates(c.user)) << c.user;
            EXPECT_FALSE(validates("")) << c.user;
        }
    }
}

TEST(EncryptParse, RefAfter) {
    struct Case {
        std::string_view text;
        std::string_view key;
        std::optional<std::uint32_t> value;
    };
    // ref_after returns the first integer after the key. It returns nullopt when the key is
    // absent, and 0 when what follows is not a number or overflows 32 bits.
    const Case cases[] = {
        {"<< /Size 12 /Root 1 0 R >>", "/Size", 12},
        {"<< /Size 12 /Root 1 0 R >>", "/Root", 1},
        {"<< /Size 12 /Root 1 0 R >>", "/Info", std::nullopt},
        {"/Info    7 0 R", "/Info", 7},
        {"/Size /Bad", "/Size", 0},
        {"/Size 99999999999", "/Size", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse::ref_after(c.text, c.key), c.value) << c.text;
}

TEST(EncryptParse, XrefEntries) {
    // Lines may end with space and newline, space and CRLF, or a bare newline.
    const std::string_view table =
        "\n0 4\n0000000000 65535 f \n0000000016 00000 n \r\n0000000100 00000 n\n"
        "0000000050 00000 n \ntrailer\n<< /Size 4 >>\n";
    // The free entry 0 is dropped, and in-use offsets come back in table order, not sorted.
    EXPECT_EQ(parse::parse_xref_entries(table), (std::vector<std::uint64_t>{16, 100, 50}));
}

TEST(EncryptParse, Strings) {
    struct Case {
        std::string_view text;
        std::vector<std::string> decoded;
    };
    // Named escapes and escaped delimiters map to their bytes, an unknown escape such as \q keeps
    // its letter, and octal takes up to three digits, so \0612 gives 1 then 2. Hex strings skip
    // whitespace, accept either case and pad an odd last digit with 0, so <414> gives A@.
    const Case cases[] = {
        {"(a(b)c)", {"a(b)c"}},
        {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\q)", {"\n\r\t\b\f()\\q"}},
        {"(\\101\\0612\\7)", {"A12\x07"}},
        {"<< /A <48 65 6c6C> /B <414> >>", {"Hell", "A@"}},
        {"[(x) <> ()]", {"x", "", ""}},
    };
    for (const auto& c : cases) {
        const auto found = parse::find_strings(c.text);
        ASSERT_EQ(found.size(), c.decoded.size()) << c.text;
        for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].bytes, c.decoded[i]) << c.text;
    }
    const auto spans = parse::find_strings("/T (a(b)c) /U <00>");
    ASSERT_EQ(spans.size(), 2u);
    // start is the opening delimiter and end is one past the closing one: ( at 3 and ) at 9, then
    // < at 14 and > at 17.
    EXPECT_EQ(spans[0].start, 3u);
    EXPECT_EQ(spans[0].end, 10u);
    EXPECT_EQ(spans[1].start, 14u);
    EXPECT_EQ(spans[1].end, 18u);
}

TEST(EncryptParse, ObjectsAndStreams) {
    const auto info = parse::parse_object(
        "7 0 obj\n<<\n/Title (a stream of endobj)\n>>\nendobj\n");
    // text is what lies between obj and endobj, and the keywords inside the title string do not
    // end the object early.
    EXPECT_EQ(info.number, 7);
    EXPECT_FALSE(info.stream.has_value());
    EXPECT_EQ(info.text, "\n<<\n/Title (a stream of endobj)\n>>\n");
    ASSERT_EQ(info.strings.size(), 1u);
    EXPECT_EQ(info.strings[0].bytes, "a stream of endobj");

    const auto stream = parse::parse_object(
        "12 0 obj\n<<\n/Length 9\n/N (>>)\n>>\nstream\nab\nendstr\nendstream\nendobj\n");
    EXPECT_EQ(stream.number, 12);
    ASSERT_TRUE(stream.stream.has_value());
    // The stream is cut by /Length 9 rather than by searching, so ab\nendstr is kept whole; the
    // (>>) string does not close the dictionary either.
    EXPECT_EQ(*stream.stream, "ab\nendstr");
    EXPECT_EQ(stream.text, "\n<<\n/Length 9\n/N (>>)\n>>\n");

    // A dictionary with no surrounding whitespace and a CRLF after stream are both accepted, and
    // the CRLF is not part of the data.
    const auto crlf = parse::parse_object("3 0 obj<</Length 2>>stream\r\nxy\r\nendstream endobj");
    ASSERT_TRUE(crlf.stream.has_value());
    EXPECT_EQ(*crlf.stream, "xy");

    // A truncated obj keyword throws, and so does a stream missing endstream and endobj.
    EXPECT_THROW(parse::parse_object("3 0 ob"), error::InternalError);
    EXPECT_THROW(parse::parse_object("3 0 obj<</Length 2>>stream\nxy"), error::InternalError);
}

TEST(EncryptParse, MissingStructureIsAnInternalError) {
    // A file without an xref table, without a trailer, or without /Size in its trailer cannot be
    // re-read.
    EXPECT_THROW(parse::parse_file("%PDF-1.7\n"), error::InternalError);
    EXPECT_THROW(parse::parse_file("xref\n0 1\n0000000000 65535 f \nstartxref\n0\n%%EOF"),
                 error::InternalError);  // no trailer
    EXPECT_THROW(parse::parse_file("xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Root 1 0 R >>\nstartxref\n0\n%%EOF"),
                 error::InternalError);  // no /Size
}

TEST(Encrypt, RewrittenFileLayout) {
    const auto plain = sample_plain();
    const std::string plain_text = test_pdf::as_text(plain);
    const std::string a = test_pdf::as_text(encrypt_pdf(plain, with_passwords("user", "owner")));
    const std::string b = test_pdf::as_text(encrypt_pdf(plain, with_passwords("user", "owner")));
    // Random keys and IVs make two encryptions of one file differ.
    EXPECT_NE(a, b);
    // The 16-byte header is kept as it was.
    ASSERT_EQ(a.substr(0, 16), plain_text.substr(0, 16));

    // 2 pages: objects 1..8 plain (/Size 9); the dictionary is object 9.
    EXPECT_NE(plain_text.find("/Size 9\n"), std::string::npos);
    EXPECT_NE(a.find("9 0 obj\n<< /Filter /Standard /V 5 /R 6 /Length 256 /CF << /StdCF << /CFM "
                     "/AESV3 /AuthEvent /DocOpen /Length 32 >> >> /StmF /StdCF /StrF /StdCF "
                     "/EncryptMetadata true /U <"),
              std::string::npos);
    // The default permissions allow everything, so P is -4.
    EXPECT_NE(a.find(" /P -4 >>\nendobj\n"), std::string::npos);
    // The table grows by one entry, and the trailer keeps /Root and /Info while adding /Encrypt
    // and /ID.
    EXPECT_NE(a.find("xref\n0 10\n0000000000 65535 f \n"), std::string::npos);
    EXPECT_NE(a.find("trailer\n<< /Size 10 /Root 1 0 R /Info 8 0 R /Encrypt 9 0 R /ID [<"),
              std::string::npos);
    // Neither the page text nor the words of the title appear in clear.
    EXPECT_EQ(a.find("Secret"), std::string::npos);
    EXPECT_EQ(a.find("(stream"), std::string::npos);

    // The first content stream ("BT\n/F1 24 Tf\n72 700 Td\n(Secret 1) Tj\nET", 39 bytes).
    EXPECT_NE(plain_text.find("/Length 39\n"), std::string::npos);
    // 39 bytes seal to 16 IV bytes plus three padded blocks: 16 + 48 = 64.
    EXPECT_NE(a.find("5 0 obj\n\n<<\n/Length 64\n>>\nstream\n"), std::string::npos);
}

TEST(Encrypt, PlainIdentifierIsReplaced) {
    std::array<std::uint8_t, 16> id;
    id.fill(0xAB);
    test_pdf::DocSpec spec;
    spec.id = id;
    const auto plain = test_pdf::make_document(spec);
    ASSERT_NE(test_pdf::as_text(plain).find("/ID [<ABABABAB"), std::string::npos);
    const std::string sealed = test_pdf::as_text(encrypt_pdf(plain, with_passwords("u", std::nullopt)));
    EXPECT_EQ(sealed.find("<ABABABAB"), std::string::npos);
    // at + 5 is the first <. Each string is < plus 32 hex digits plus >, 34 characters, so the
    // second string starts 35 later, at at + 40.
    const auto at = sealed.find("/ID [<");
    ASSERT_NE(at, std::string::npos);
    // A 16-byte identifier prints as 32 hex digits, then the closing > and a space.
    EXPECT_EQ(sealed.substr(at + 6 + 32, 2), "> ");
    EXPECT_EQ(sealed.substr(at + 5, 34), sealed.substr(at + 40, 34));  // both strings equal
}

TEST(Encrypt, EmptyStringBecomesSixtyFourHexDigits) {
    test_pdf::DocSpec spec;
    spec.title = "";
    const auto plain = test_pdf::make_document(spec);
    const std::string sealed = test_pdf::as_text(encrypt_pdf(plain, with_passwords("u", std::nullopt)));
    const auto at = sealed.find("/Title <");
    ASSERT_NE(at, std::string::npos);
    // An empty title still seals to an IV and one full padding block: 32 bytes, or 64 hex digits
    // counted from just after /Title <.
    EXPECT_EQ(sealed.find('>', at) - (at + 8), 64u);
}

namespace {

struct Opened {
    bool ok = false;
    std::string output;
};

Opened qpdf_check(const test_pdf::TempFile& file, std::string_view password) {
    const auto r = test_pdf::run("qpdf --check --password=" + shell_quote(password) + " " + file.path());
    // Exit status 3 is accepted along with 0; any other status counts as not opened.
    return Opened{r.status == 0 || r.status == 3, r.output};
}

}  // namespace

TEST(Encrypt, QpdfOpensWithEitherPasswordOnly) {
    if (!test_pdf::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const std::string user = "us\xC3\xA9r";  // UTF-8 bytes as given
    const std::string owner(200, 'o');         // longer than the 127 bytes readers use
    test_pdf::TempFile file(encrypt_pdf(sample_plain(), with_passwords(user, owner)));

    // Each of the two passwords must open the file with no errors found.
    for (const auto& password : {user, owner}) {
        const auto opened = qpdf_check(file, password);
        EXPECT_TRUE(opened.ok) << opened.output;
        EXPECT_NE(opened.output.find("No syntax or stream encoding errors found"), std::string::npos)
            << opened.output;
    }
    EXPECT_FALSE(qpdf_check(file, "wrong").ok);
    // The empty password must fail because a user password is set.
    EXPECT_FALSE(qpdf_check(file, "").ok);

    const auto info = test_pdf::run("qpdf --password=" + shell_quote(user) +
                                    " --show-object=4 --filtered-stream-data " + file.path());
    EXPECT_EQ(info.status, 0) << info.output;
    // Object 5 is printed with its stream data decoded and must come back as the exact plain
    // content of page 1.
    const auto content = test_pdf::run("qpdf --password=" + shell_quote(user) +
                                       " --show-object=5 --filtered-stream-data " + file.path());
    EXPECT_EQ(content.output, "BT\n/F1 24 Tf\n72 700 Td\n(Secret 1) Tj\nET");
}

TEST(Encrypt, QpdfShowsPermissions) {
    if (!test_pdf::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    Encryption e = with_passwords("u", "o");
    // Only print and accessibility remain: -3904 + 4 for print + 0x200 for accessibility gives
    // -3388.
    e.modify = e.copy = e.annotate = e.fill_forms = e.assemble = e.high_quality_print = false;
    test_pdf::TempFile file(encrypt_pdf(sample_plain(), e));
    const auto shown = test_pdf::run("qpdf --show-encryption --password=u " + file.path());
    const std::string_view expected[] = {
        "R = 6",
        "P = -3388",
        "User password = u",
        "extract for accessibility: allowed",
        "extract for any purpose: not allowed",
        "print low resolution: allowed",
        "print high resolution: not allowed",
        "modify document assembly: not allowed",
        "modify forms: not allowed",
        "modify annotations: not allowed",
        "modify other: not allowed",
        "stream encryption method: AESv3",
        "string encryption method: AESv3",
    };
    for (auto line : expected) EXPECT_NE(shown.output.find(line), std::string::npos) << line << "\n" << shown.output;
}

TEST(Encrypt, EmptyUserPasswordOpensWithoutOne) {
    if (!test_pdf::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    // An empty user password lets qpdf open the file when the password it is given is empty.
    test_pdf::TempFile file(encrypt_pdf(sample_plain(), with_passwords("", std::nullopt)));
    const auto opened = qpdf_check(file, "");
    EXPECT_TRUE(opened.ok) << opened.output;
}

TEST(Encrypt, PythonReadersOpenAndDecrypt) {
    // pypdf decrypts AES through pycryptodome.
    if (!test_pdf::have_python_module("pikepdf") || !test_pdf::have_python_module("pypdf") ||
        !test_pdf::have_python_module("Cryptodome")) {
        GTEST_SKIP() << "pikepdf, pypdf or pycryptodome is not installed";
    }
    test_pdf::TempFile file(encrypt_pdf(sample_plain(), with_passwords("user", "owner")));
    // For each password, pikepdf must read the decrypted title, both pages, the content of page 2,
    // revision 6 and a 16-byte ID, and a wrong password must raise. pypdf must report which kind
    // of password matched, user or owner, and extract the text of page 1.
    const std::string script =
        "import sys, pikepdf, pypdf\n"
        "path = sys.argv[1]\n"
        "for pw in ('user', 'owner'):\n"
        "    with pikepdf.open(path, password=pw) as pdf:\n"
        "        assert str(pdf.docinfo['/Title']) == 'stream endobj (a(b)c) caf\\u00e9', pdf.docinfo\n"
        "        assert len(pdf.pages) == 2\n"
        "        assert b'(Secret 2) Tj' in pdf.pages[1].Contents.read_bytes()\n"
        "        assert pdf.encryption.R == 6\n"
        "        assert len(bytes(pdf.trailer.ID[0])) == 16\n"
        "try:\n"
        "    pikepdf.open(path, password='nope')\n"
        "    raise SystemExit('wrong password accepted')\n"
        "except pikepdf.PasswordError:\n"
        "    pass\n"
        "r = pypdf.PdfReader(path)\n"
        "assert r.is_encrypted\n"
        "assert r.decrypt('wrong') == pypdf.PasswordType.NOT_DECRYPTED\n"
        "assert r.decrypt('user') == pypdf.PasswordType.USER_PASSWORD\n"
        "assert 'Secret 1' in r.pages[0].extract_text()\n"
        "r = pypdf.PdfReader(path)\n"
        "assert r.decrypt('owner') == pypdf.PasswordType.OWNER_PASSWORD\n"
        "assert r.metadata.title == 'stream endobj (a(b)c) caf\\u00e9'\n"
        "print('ok')\n";
    // The script and the path are passed as separate arguments, and shell_quote keeps the
    // multi-line script as one word.
    const auto r = test_pdf::run("/usr/bin/python3 -c " + shell_quote(script) + " " + file.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("ok"), std::string::npos) << r.output;
}
