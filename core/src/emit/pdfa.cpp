/*
 * Builds the XMP metadata as text and the document identifier. pdfa_packet writes a multi-line
 * PDF/A-2b packet, which gains the PDF/UA-1 extension schema and identifier when the options ask
 * for PDF/UA. ua_packet writes a one-line packet that holds only a title and pdfuaid:part. Option
 * strings pass through each_char, which decodes UTF-8 and drops malformed bytes, and then
 * xml_char, which drops code points XML 1.0 forbids, before markup characters are escaped.
 * document_id hashes the same options and the creation time into two 64-bit FNV-1a states, so
 * equal metadata and time give equal identifiers.
 */
#include "pdfa.hpp"

#include "writer.hpp"
#include "../unicode.hpp"

namespace vellum::emit::pdfa {

namespace {

constexpr std::string_view PRODUCER = "vellum-pdf";
constexpr std::string_view PACKET_HEADER =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
constexpr std::string_view XMPMETA = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
constexpr std::string_view RDF =
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";

// Accepts the XML 1.0 Char production: tab, LF, CR and three ranges. Surrogates, U+FFFE, U+FFFF
// and the other C0 controls are rejected, so U+0001 gives false and U+00E9 gives true.
bool xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Calls `emit(code point, bytes)` for each well-formed UTF-8 sequence;
// malformed bytes are skipped.
template <typename F>
void each_char(std::string_view s, F emit) {
    for (std::size_t i = 0; i < s.size();) {
        const unicode::CodePoint cp = unicode::decode_utf8(s, i);
        // No single byte encodes U+FFFD: a one-byte replacement is a malformed byte.
        if (cp.value != unicode::REPLACEMENT || cp.length != 1) emit(cp.value, s.substr(i, cp.length));
        i += cp.length;
    }
}

// Escapes for element content only: quotes stay literal because ua_packet puts this text between
// tags and never inside an attribute.
void push_ua_escaped(std::string& out, std::string_view text) {
    each_char(text, [&](char32_t c, std::string_view bytes) {
        if (!xml_char(c)) return;
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += bytes;
    });
}

// One FNV-1a step per byte: the byte is XORed into the low bits, then the state is multiplied by
// the 64-bit FNV prime, wrapping modulo 2^64.
void fnv(std::uint64_t& h, std::string_view bytes) {
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
}

// Feeds `v` as eight bytes, most significant first, so the hash does not depend on the machine's
// byte order; v = 1 feeds seven zero bytes and then 0x01.
void fnv_u64(std::uint64_t& h, std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        h ^= (v >> shift) & 0xFF;
        h *= 0x100000001b3ULL;
    }
}

}  // namespace

// Escapes all five predefined entities, quotes included, so the result is valid inside attribute
// values as well as element content.
void push_escaped(std::string& out, std::string_view text) {
    each_char(text, [&](char32_t c, std::string_view bytes) {
        if (!xml_char(c)) return;
        switch (c) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += bytes;
        }
    });
}

// Filters without escaping: malformed UTF-8 and non-XML characters go, while & and < stay as they
// are.
std::string xml_clean(std::string_view text) {
    std::string out;
    each_char(text, [&](char32_t c, std::string_view bytes) {
        if (xml_char(c)) out += bytes;
    });
    return out;
}

std::string pdfa_packet(const EmitOptions& o, std::int64_t seconds) {
    // One timestamp serves both CreateDate and ModifyDate, so the two are always equal.
    const std::string date = writer::iso_date(seconds);
    std::string x;
    x += PACKET_HEADER;
    x += '\n';
    x += XMPMETA;
    x += '\n';
    x += RDF;
    x += '\n';
    if (o.pdf_ua) {
        // PDF/A-2 accepts properties of other schemas only when the packet
        // describes them (ISO 19005-2 §6.6.2.3); readers resolve the
        // description before the properties that use it.
        x += "<rdf:Description rdf:about=\"\"\n";
        x += "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\"\n";
        x += "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\"\n";
        x += "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">\n";
        x += "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">\n";
        x += "<pdfaSchema:schema>PDF/UA Universal Accessibility Schema</pdfaSchema:schema>\n";
        x += "<pdfaSchema:namespaceURI>http://www.aiim.org/pdfua/ns/id/</pdfaSchema:namespaceURI>\n";
        x += "<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>\n";
        x += "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">\n";
        x += "<pdfaProperty:name>part</pdfaProperty:name>\n";
        x += "<pdfaProperty:valueType>Integer</pdfaProperty:valueType>\n";
        x += "<pdfaProperty:category>internal</pdfaProperty:category>\n";
        x += "<pdfaProperty:description>Indicates, which part of ISO 14289 standard is "
             "followed</pdfaProperty:description>\n";
        x += "</rdf:li></rdf:Seq></pdfaSchema:property>\n";
        x += "</rdf:li></rdf:Bag></pdfaExtension:schemas>\n";
        x += "</rdf:Description>\n";
    }
    x += "<rdf:Description rdf:about=\"\"\n";
    x += "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n";
    x += "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n";
    x += "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n";
    if (o.pdf_ua) x += "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\"\n";
    x += "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n";
    // PDF/UA requires a title; the PDF/A packet is then the document's only
    // metadata, so it carries one.
    if (o.title || o.pdf_ua) {
        x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">";
        // With PDF/UA on and no title given, "Untitled" fills dc:title, so the packet always has a
        // title in that mode.
        push_escaped(x, o.title ? std::string_view(*o.title) : std::string_view("Untitled"));
        x += "</rdf:li></rdf:Alt></dc:title>\n";
    }
    if (o.author) {
        x += "<dc:creator><rdf:Seq><rdf:li>";
        push_escaped(x, *o.author);
        x += "</rdf:li></rdf:Seq></dc:creator>\n";
    }
    if (o.subject) {
        x += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">";
        push_escaped(x, *o.subject);
        x += "</rdf:li></rdf:Alt></dc:description>\n";
    }
    x += "<xmp:CreateDate>" + date + "</xmp:CreateDate>\n";
    x += "<xmp:ModifyDate>" + date + "</xmp:ModifyDate>\n";
    x += "<pdf:Producer>";
    x += PRODUCER;
    x += "</pdf:Producer>\n";
    if (o.keywords) {
        x += "<pdf:Keywords>";
        push_escaped(x, *o.keywords);
        x += "</pdf:Keywords>\n";
    }
    // The PDF/A identification is fixed at part 2, conformance B, whatever the options say.
    x += "<pdfaid:part>2</pdfaid:part>\n";
    x += "<pdfaid:conformance>B</pdfaid:conformance>\n";
    if (o.pdf_ua) x += "<pdfuaid:part>1</pdfuaid:part>\n";
    // end="w" marks the packet as writable in place, unlike ua_packet's end="r".
    x += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return x;
}

// Has no newlines between elements and always a title ("Untitled" when none is set), escaped by
// push_ua_escaped.
std::string ua_packet(const EmitOptions& o) {
    std::string x;
    x += PACKET_HEADER;
    x += XMPMETA;
    x += RDF;
    x += "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
    x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">";
    push_ua_escaped(x, o.title ? std::string_view(*o.title) : std::string_view("Untitled"));
    x += "</rdf:li></rdf:Alt></dc:title></rdf:Description>";
    x += "<rdf:Description rdf:about=\"\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">";
    x += "<pdfuaid:part>1</pdfuaid:part></rdf:Description></rdf:RDF></x:xmpmeta>";
    x += "<?xpacket end=\"r\"?>";
    return x;
}

std::array<std::uint8_t, 16> document_id(const EmitOptions& o, std::int64_t seconds) {
    // The state starts from the 64-bit FNV-1a offset basis.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const auto* field : {&o.title, &o.author, &o.subject, &o.keywords}) {
        if (*field) fnv(h, **field);
        // A zero byte follows every field, present or absent, so moving text between fields
        // changes the hash: title "ab" with no author differs from title "a" with author "b".
        fnv(h, std::string_view("\0", 1));
    }
    fnv(h, PRODUCER);
    // A negative time is hashed as its two's-complement bit pattern.
    fnv_u64(h, static_cast<std::uint64_t>(seconds));
    const std::uint64_t h1 = h;
    // The second half is the first state hashed once more over its own eight bytes, so h2 is
    // determined by h1 alone.
    fnv_u64(h, h1);
    const std::uint64_t h2 = h;
    std::array<std::uint8_t, 16> id{};
    // Each half is laid out high byte first: id[0] is h1's top byte and id[15] is h2's low byte.
    for (int i = 0; i < 8; ++i) {
        id[i] = static_cast<std::uint8_t>(h1 >> (56 - 8 * i));
        id[8 + i] = static_cast<std::uint8_t>(h2 >> (56 - 8 * i));
    }
    return id;
}

}  // namespace vellum::emit::pdfa
