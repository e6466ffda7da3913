/*
 * Writes the encrypted objects back out as a PDF with a fresh header, a classic cross-reference
 * table and a trailer. write emits each object in the given order and records its new offset by
 * number. It then appends an /Encrypt dictionary as object number /Size, so the table and trailer
 * grow by one entry. The trailer points at that dictionary, keeps /Root and /Info unchanged and
 * repeats one random /ID. Each stream dictionary gets its /Length rewritten to the encrypted size.
 */
#include "serialize.hpp"

#include <charconv>
#include <map>

#include "../../error.hpp"

namespace vellum::emit::encrypt::serialize {

namespace {

constexpr std::string_view HEADER{"%PDF-1.7\n%\x80\x80\x80\x80\n\n", 16};

void push_uint(std::string& out, std::uint64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void push_offset(std::string& out, std::uint64_t offset) {
    // Table entries need exactly ten digits, so 1234 is written as 0000001234.
    if (offset > 9999999999ULL) {
        throw error::InternalError("a classic cross-reference offset fits ten digits");
    }
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, offset);
    out.append(10 - static_cast<std::size_t>(r.ptr - buf), '0');
    out.append(buf, r.ptr);
}

// A stream dictionary with the number after its first /Length replaced.
std::string with_length(std::string_view text, std::size_t length) {
    const auto key = text.find("/Length");
    if (key == std::string_view::npos) throw error::InternalError("a stream dict has /Length");
    std::size_t i = key + 7;
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Example: "/Length 100" with 116 bytes of ciphertext becomes "/Length 116"; everything else
    // is copied unchanged.
    std::string out(text.substr(0, i));
    push_uint(out, length);
    out.append(text.substr(end));
    return out;
}

}  // namespace

std::string hex_string(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    // Each byte takes two hex digits and the brackets add two characters, so 3 bytes give 8
    // characters.
    out.reserve(bytes.size() * 2 + 2);
    out.push_back('<');
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 0xF]);
    }
    out.push_back('>');
    return out;
}

void push_named_hex(std::string& out, std::string_view name, std::string_view bytes) {
    out.append(name);
    out.append(hex_string(bytes));
}

void push_int(std::string& out, std::int32_t value) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

std::vector<std::uint8_t> write(const std::vector<parse::Object>& objects,
                                const parse::TrailerNumbers& trailer, const KeyMaterial& keys,
                                std::int32_t permissions) {
    const std::uint32_t s = trailer.size;
    if (s < 1 || s > static_cast<std::uint32_t>(INT32_MAX)) {
        throw error::InternalError("indirect reference out of valid range");
    }
    std::string out(HEADER);
    // A map keeps the offsets sorted by object number, so the table lists entries in numeric order
    // even when objects were written in another order.
    std::map<std::uint32_t, std::uint64_t> offsets;

    for (const auto& object : objects) {
        const auto number = static_cast<std::uint32_t>(object.number);
        // A number outside 1 to s - 1 throws, and so does a repeated number, which emplace reports
        // by returning false.
        if (object.number < 1 || number >= s || !offsets.emplace(number, out.size()).second) {
            throw error::InternalError("objects are numbered 1 to /Size - 1 once each");
        }
        push_uint(out, number);
        out += " 0 obj\n";
        if (object.stream) {
            out += with_length(object.text, object.stream->size());
            out += "stream\n";
            out += *object.stream;
            out += "\nendstream";
        } else {
            out += object.text;
        }
        out += "\nendobj\n";
    }
    // With every number unique and in range, a count of s - 1 means none is missing.
    if (offsets.size() != s - 1) {
        throw error::InternalError("objects are numbered 1 to /Size - 1 without gaps");
    }

    // The old /Size is the first unused number, so it becomes the /Encrypt object.
    offsets.emplace(s, out.size());
    push_uint(out, s);
    out += " 0 obj\n";
    // /Length 256 is the key length in bits. This dictionary's strings are written as hex but are
    // not encrypted.
    out += "<< /Filter /Standard /V 5 /R 6 /Length 256";
    out += " /CF << /StdCF << /CFM /AESV3 /AuthEvent /DocOpen /Length 32 >> >>";
    out += " /StmF /StdCF /StrF /StdCF /EncryptMetadata true";
    push_named_hex(out, " /U ", keys.u);
    push_named_hex(out, " /UE ", keys.ue);
    push_named_hex(out, " /O ", keys.o);
    push_named_hex(out, " /OE ", keys.oe);
    push_named_hex(out, " /Perms ", keys.perms);
    out += " /P ";
    push_int(out, permissions);
    out += " >>\nendobj\n";

    const std::uint64_t xref = out.size();
    out += "xref\n0 ";
    // The table now holds s + 1 entries: the free object 0, objects 1 to s - 1 and the /Encrypt
    // object.
    push_uint(out, std::uint64_t{s} + 1);
    // Each entry is exactly 20 bytes, counting the space before the newline.
    out += "\n0000000000 65535 f \n";
    for (const auto& [number, offset] : offsets) {
        push_offset(out, offset);
        out += " 00000 n \n";
    }
    out += "trailer\n<< /Size ";
    push_uint(out, std::uint64_t{s} + 1);
    out += " /Root ";
    push_uint(out, trailer.root);
    out += " 0 R";
    if (trailer.info) {
        out += " /Info ";
        push_uint(out, *trailer.info);
        out += " 0 R";
    }
    out += " /Encrypt ";
    push_uint(out, s);
    // Both /ID entries are the same random 16 bytes.
    out += " 0 R /ID [";
    out += hex_string(keys.id);
    out.push_back(' ');
    out += hex_string(keys.id);
    out += "] >>\nstartxref\n";
    push_uint(out, xref);
    out += "\n%%EOF\n";
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

}  // namespace vellum::emit::encrypt::serialize
