/*
 * Recovers the objects of a plain PDF from its classic cross-reference table so they can be
 * encrypted and written again. parse_file reads the startxref offset, collects the in-use offsets
 * from the table and sorts them. It then slices the file between consecutive offsets, with the
 * last slice ending at the table. parse_object splits each slice into dictionary text and stream
 * data and lists the text's strings with decoded bytes and positions. The slicing relies on
 * objects lying back to back before the table. The trailer numbers come from the last "trailer"
 * keyword.
 */
#include "parse.hpp"

#include <algorithm>
#include <charconv>

#include "../../error.hpp"

namespace vellum::emit::encrypt::parse {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// NUL counts as white space, as in PDF syntax.
bool is_white(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// The decimal value of the digits in `s` (other characters ignored); values
// beyond 64 bits saturate.
std::uint64_t digits_value(std::string_view s) {
    // Example: "12a3" gives 123.
    std::uint64_t v = 0;
    for (char c : s) {
        if (!is_digit(c)) continue;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // This test keeps v * 10 + d within 64 bits; any larger value returns UINT64_MAX at once.
        if (v > (UINT64_MAX - d) / 10) return UINT64_MAX;
        v = v * 10 + d;
    }
    return v;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the literal string opening at text[pos] == '('; returns the
// position just after its closing ')' (or the end of the text).
std::size_t read_literal(std::string_view text, std::size_t pos, std::string* bytes) {
    std::size_t i = pos + 1;
    int depth = 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            // A backslash as the final byte leaves the string unterminated.
            if (i + 1 >= text.size()) return text.size();
            const char e = text[i + 1];
            i += 2;
            char out = e;
            // Escapes not listed here, such as \( \) and \\, yield the escaped character itself
            // and never change the depth.
            switch (e) {
                case 'n': out = '\n'; break;
                case 'r': out = '\r'; break;
                case 't': out = '\t'; break;
                case 'b': out = '\b'; break;
                case 'f': out = '\f'; break;
                default:
                    if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        // An octal escape has up to three digits in all and is cut to one byte:
                        // \101 gives 65, \777 gives 255, and \0 before a non-digit gives 0.
                        for (int k = 0; k < 2 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k) {
                            v = v * 8 + (text[i] - '0');
                            ++i;
                        }
                        out = static_cast<char>(v & 0xFF);
                    }
            }
            if (bytes) bytes->push_back(out);
            continue;
        }
        ++i;
        // Unescaped nested parentheses stay in the bytes; only the one that brings the depth to
        // zero is dropped.
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return i;
        }
        if (bytes) bytes->push_back(c);
    }
    return text.size();
}

// Decodes the hexadecimal string opening at text[pos] == '<'; returns the
// position just after its '>' (or the end of the text).
std::size_t read_hex(std::string_view text, std::size_t pos, std::string* bytes) {
    std::size_t i = pos + 1;
    int high = -1;
    for (; i < text.size() && text[i] != '>'; ++i) {
        const int v = hex_value(text[i]);
        // White space and any other non-hex characters are skipped.
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            if (bytes) bytes->push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    // An odd final digit is padded with zero, so <ABC> decodes to AB C0.
    if (high >= 0 && bytes) bytes->push_back(static_cast<char>(high * 16));
    return i < text.size() ? i + 1 : text.size();
}

// With a dictionary opening at text[pos] == "<<", the position just after
// its matching ">>"; nothing when it does not close.
std::optional<std::size_t> dictionary_end(std::string_view text, std::size_t pos) {
    // Depth counts nested dictionaries and rises at the opening "<<" at pos. Strings are skipped
    // whole, so brackets or ">>" inside them do not move the depth.
    int depth = 0;
    std::size_t i = pos;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<' && i + 1 < text.size() && text[i + 1] == '<') {
            ++depth;
            i += 2;
        } else if (c == '>' && i + 1 < text.size() && text[i + 1] == '>') {
            i += 2;
            if (--depth == 0) return i;
        } else if (c == '(') {
            i = read_literal(text, i, nullptr);
        } else if (c == '<') {
            i = read_hex(text, i, nullptr);
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

bool starts_with_at(std::string_view text, std::size_t pos, std::string_view word) {
    return pos <= text.size() && text.substr(pos).starts_with(word);
}

}  // namespace

std::optional<std::uint32_t> ref_after(std::string_view text, std::string_view key) {
    const auto at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    // Only spaces are skipped, so a key followed by a newline reads as 0.
    std::size_t i = at + key.size();
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = i;
    while (end < text.size() && is_digit(text[end])) ++end;
    const std::uint64_t v = digits_value(text.substr(i, end - i));
    // A value beyond 32 bits also gives 0. "/Root 1 0 R" gives 1, since reading stops at the first
    // non-digit.
    return v > UINT32_MAX ? 0 : static_cast<std::uint32_t>(v);
}

std::vector<std::uint64_t> parse_xref_entries(std::string_view text) {
    std::vector<std::uint64_t> offsets;
    std::size_t line_start = 0;
    // The <= lets a last line without a newline be read; after it, line_start passes the end and
    // the loop stops.
    while (line_start <= text.size()) {
        auto line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = text.size();
        const std::string_view line = text.substr(line_start, line_end - line_start);

        std::string_view fields[4];
        std::size_t count = 0;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\r')) ++i;
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\r') ++i;
            if (i > start) {
                // Fields past the fourth are counted but not kept, since only the count matters
                // for them.
                if (count < 4) fields[count] = line.substr(start, i - start);
                ++count;
            }
        }
        // Only a three-field line ending in "n" is an in-use entry, so "0000000015 00000 n" gives
        // 15. The subsection header "0 6", free entries and trailer lines do not match.
        if (count == 3 && fields[2] == "n") offsets.push_back(digits_value(fields[0]));
        line_start = line_end + 1;
    }
    return offsets;
}

std::vector<FoundString> find_strings(std::string_view text) {
    std::vector<FoundString> found;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '(') {
            FoundString s{{}, i, 0};
            s.end = read_literal(text, i, &s.bytes);
            i = s.end;
            found.push_back(std::move(s));
        } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '<') {
            i += 2;
        } else if (c == '<') {
            FoundString s{{}, i, 0};
            s.end = read_hex(text, i, &s.bytes);
            i = s.end;
            found.push_back(std::move(s));
        } else {
            ++i;
        }
    }
    return found;
}

Object parse_object(std::string_view text) {
    Object object;
    const auto space = text.find(' ');
    // The object number is the digits before the first space, as in "12 0 obj".
    const std::uint64_t number = digits_value(text.substr(0, space));
    if (number > INT32_MAX) throw error::InternalError("indirect reference out of valid range");
    object.number = static_cast<std::int32_t>(number);

    const auto obj = text.find("obj");
    if (obj == std::string_view::npos) throw error::InternalError("object starts with `obj`");
    // Content runs from after the first "obj" to before the last "endobj", so the word occurring
    // earlier inside a string or stream does not end it.
    std::string_view content = text.substr(obj + 3);
    if (const auto endobj = content.rfind("endobj"); endobj != std::string_view::npos) {
        content = content.substr(0, endobj);
    }

    // A stream: a dictionary at the start of the content, then "stream".
    std::size_t i = 0;
    while (i < content.size() && is_white(content[i])) ++i;
    std::optional<std::size_t> keyword;
    // Only a dictionary at the start that is directly followed by the keyword "stream" marks a
    // stream; any other object keeps all its content in text.
    if (starts_with_at(content, i, "<<")) {
        if (const auto end = dictionary_end(content, i)) {
            std::size_t k = *end;
            while (k < content.size() && is_white(content[k])) ++k;
            if (starts_with_at(content, k, "stream")) keyword = k;
        }
    }
    if (keyword) {
        // For a stream, text keeps everything up to the keyword, and the serializer writes
        // "stream" after it.
        object.text = std::string(content.substr(0, *keyword));
        std::size_t data_start = *keyword + 6;
        // The end-of-line after "stream" belongs to the keyword, not to the data.
        if (starts_with_at(content, data_start, "\r\n")) {
            data_start += 2;
        } else if (starts_with_at(content, data_start, "\n")) {
            data_start += 1;
        }
        // The last "endstream" is used, so the word appearing inside the data does not end it
        // early.
        const auto endstream = content.rfind("endstream");
        if (endstream == std::string_view::npos || endstream < data_start) {
            throw error::InternalError("stream has endstream");
        }
        std::size_t data_end = endstream;
        // The end-of-line before "endstream" is removed too; the checks against data_start keep an
        // empty stream from being cut below its start.
        if (data_end >= data_start + 2 && content.substr(data_end - 2, 2) == "\r\n") {
            data_end -= 2;
        } else if (data_end >= data_start + 1 && content[data_end - 1] == '\n') {
            data_end -= 1;
        }
        object.stream = std::string(content.substr(data_start, data_end - data_start));
    } else {
        object.text = std::string(content);
    }
    // Strings are searched only in text, so stream data is never scanned for them.
    object.strings = find_strings(object.text);
    return object;
}

File parse_file(std::string_view pdf) {
    const auto startxref = pdf.rfind("startxref");
    if (startxref == std::string_view::npos) throw error::InternalError("a PDF tail has startxref");
    // 9 is the length of "startxref"; the digits after it give the table's offset.
    std::size_t d = startxref + 9;
    while (d < pdf.size() && !is_digit(pdf[d])) ++d;
    std::size_t d_end = d;
    while (d_end < pdf.size() && is_digit(pdf[d_end])) ++d_end;
    const std::uint64_t xref = digits_value(pdf.substr(d, d_end - d));
    // The 4 skips the keyword "xref" at that offset.
    if (xref + 4 > pdf.size()) throw error::InternalError("the cross-reference table lies inside the file");

    std::vector<std::uint64_t> offsets = parse_xref_entries(pdf.substr(xref + 4));
    // Sorting by offset gives file order, so each object's slice runs to the start of the next
    // one.
    std::sort(offsets.begin(), offsets.end());

    File file;
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        const std::uint64_t start = offsets[k];
        const std::uint64_t end = k + 1 < offsets.size() ? offsets[k + 1] : xref;
        // The last slice ends at the table, so no object offset may lie beyond it.
        if (start > end || end > xref) {
            throw error::InternalError("object offsets lie before the cross-reference table");
        }
        file.objects.push_back(parse_object(pdf.substr(start, end - start)));
    }

    const auto trailer_at = pdf.rfind("trailer");
    if (trailer_at == std::string_view::npos) throw error::InternalError("a PDF has a trailer");
    // Keys are read from the last trailer onward. /Info may be absent, and then it stays empty.
    const std::string_view trailer = pdf.substr(trailer_at);
    const auto size = ref_after(trailer, "/Size");
    if (!size) throw error::InternalError("trailer has /Size");
    const auto root = ref_after(trailer, "/Root");
    if (!root) throw error::InternalError("trailer has /Root");
    file.trailer = TrailerNumbers{*size, *root, ref_after(trailer, "/Info")};
    return file;
}

}  // namespace vellum::emit::encrypt::parse
