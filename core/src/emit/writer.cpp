#include "writer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>

#include "../error.hpp"
#include "../unicode.hpp"

namespace vellum::emit::writer {

// ---- records ------------------------------------------------------------------

Array& Array::push(Object value) {
    items.push_back(std::move(value));
    return *this;
}

Dict& Dict::set(std::string key, Object value) {
    for (auto& entry : entries) {
        if (entry.key == key) {
            entry.value = std::move(value);
            return *this;
        }
    }
    entries.push_back(DictEntry{std::move(key), std::move(value)});
    return *this;
}

const Object* Dict::get(std::string_view key) const {
    for (const auto& entry : entries) {
        if (entry.key == key) return &entry.value;
    }
    return nullptr;
}

// ---- text strings ---------------------------------------------------------------

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Decodes one UTF-8 sequence at `i`, advancing `i`; malformed input yields
// U+FFFD and consumes one byte.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const unicode::CodePoint cp = unicode::decode_utf8(s, i);
    i += cp.length;
    return cp.value;
}

void push_utf16be_unit(std::string& out, std::uint32_t unit) {
    out.push_back(static_cast<char>(unit >> 8));
    out.push_back(static_cast<char>(unit & 0xFF));
}

}  // namespace

String text(std::string_view utf8) {
    bool printable = true;
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E) {
            printable = false;
            break;
        }
    }
    if (printable) return literal(utf8);

    std::string bytes{"\xFE\xFF"};
    bytes.reserve(2 + utf8.size() * 2);
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        if (cp >= 0x10000) {
            const std::uint32_t v = cp - 0x10000;
            push_utf16be_unit(bytes, 0xD800 + (v >> 10));
            push_utf16be_unit(bytes, 0xDC00 + (v & 0x3FF));
        } else {
            push_utf16be_unit(bytes, cp);
        }
    }
    return hex(bytes);
}

// ---- formatting -------------------------------------------------------------------

void push_int(std::string& out, std::int64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

namespace {

// std::to_chars with chars_format::fixed and no precision gives the shortest
// text that round-trips at the argument's precision, without an exponent.
template <typename F>
void push_real_impl(std::string& out, F value) {
    if (!std::isfinite(value) || value == F(0)) {  // also turns -0 into "0"
        out.push_back('0');
        return;
    }
    // Fixed notation of the extreme doubles needs over a thousand characters.
    char buf[1200];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc{}) throw error::InternalError("a real fits its formatting buffer");
    out.append(buf, r.ptr);
}

}  // namespace

void push_real(std::string& out, float value) { push_real_impl(out, value); }
void push_real(std::string& out, double value) { push_real_impl(out, value); }
void push_real(std::string& out, Real value) {
    if (value.single) {
        push_real_impl(out, static_cast<float>(value.value));
    } else {
        push_real_impl(out, value.value);
    }
}

std::string format_real(float value) {
    std::string out;
    push_real(out, value);
    return out;
}

std::string format_real(double value) {
    std::string out;
    push_real(out, value);
    return out;
}

void push_name(std::string& out, std::string_view name) {
    out.push_back('/');
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        const bool regular = b >= 0x21 && b <= 0x7E && c != '#' && c != '/' && c != '%' &&
                             c != '(' && c != ')' && c != '<' && c != '>' && c != '[' &&
                             c != ']' && c != '{' && c != '}';
        if (regular) {
            out.push_back(c);
        } else {
            out.push_back('#');
            out.push_back(HEX_DIGITS[b >> 4]);
            out.push_back(HEX_DIGITS[b & 0xF]);
        }
    }
}

void push_literal_string(std::string& out, std::string_view bytes) {
    out.push_back('(');
    for (char c : bytes) {
        switch (c) {
            case '(':
            case ')':
            case '\\':
                out.push_back('\\');
                out.push_back(c);
                break;
            case '\r':  // a raw CR would be read back as LF (ISO 32000-1 §7.3.4.2)
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    out.push_back(')');
}

void push_hex_string(std::string& out, std::string_view bytes) {
    out.push_back('<');
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(HEX_DIGITS[b >> 4]);
        out.push_back(HEX_DIGITS[b & 0xF]);
    }
    out.push_back('>');
}

namespace {

struct ObjectPusher {
    std::string& out;

    void operator()(const Null&) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::int64_t i) const { push_int(out, i); }
    void operator()(const Real& r) const { push_real(out, r); }
    void operator()(const Name& n) const { push_name(out, n.value); }
    void operator()(const String& s) const {
        if (s.form == String::Form::Hex) {
            push_hex_string(out, s.bytes);
        } else {
            push_literal_string(out, s.bytes);
        }
    }
    void operator()(const Ref& r) const {
        push_int(out, r.number);
        out += " 0 R";
    }
    void operator()(const Array& a) const {
        out.push_back('[');
        bool first = true;
        for (const auto& item : a.items) {
            if (!first) out.push_back(' ');
            first = false;
            push_object(out, item);
        }
        out.push_back(']');
    }
    void operator()(const Dict& d) const {
        out += "<<";
        for (const auto& entry : d.entries) {
            out.push_back(' ');
            push_name(out, entry.key);
            out.push_back(' ');
            push_object(out, entry.value);
        }
        out += " >>";
    }
};

}  // namespace

void push_object(std::string& out, const Object& object) {
    std::visit(ObjectPusher{out}, object.value);
}

// ---- dates ---------------------------------------------------------------------

CivilTime civil_time(std::int64_t seconds) {
    // Floor division without multiplying back (days * 86400 can overflow).
    std::int64_t days = seconds / 86400;
    std::int64_t rem = seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    // Days to civil date (H. Hinnant, "chrono-Compatible Low-Level Date
    // Algorithms"); every intermediate stays far inside 64 bits for |days| < 2^47.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < MIN_YEAR || year > MAX_YEAR) return CivilTime{};

    CivilTime t;
    t.year = year;
    t.month = static_cast<unsigned>(month);
    t.day = static_cast<unsigned>(day);
    t.hour = static_cast<unsigned>(rem / 3600);
    t.minute = static_cast<unsigned>(rem / 60 % 60);
    t.second = static_cast<unsigned>(rem % 60);
    return t;
}

namespace {

void push_padded(std::string& out, std::uint64_t value, std::size_t width) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    const auto len = static_cast<std::size_t>(r.ptr - buf);
    if (len < width) out.append(width - len, '0');
    out.append(buf, r.ptr);
}

}  // namespace

std::string pdf_date(std::int64_t seconds) {
    const CivilTime t = civil_time(seconds);
    const std::int64_t year = t.year < 0 ? 0 : (t.year > 9999 ? 9999 : t.year);
    std::string out = "D:";
    push_padded(out, static_cast<std::uint64_t>(year), 4);
    push_padded(out, t.month, 2);
    push_padded(out, t.day, 2);
    push_padded(out, t.hour, 2);
    push_padded(out, t.minute, 2);
    push_padded(out, t.second, 2);
    out.push_back('Z');
    return out;
}

std::string iso_date(std::int64_t seconds) {
    const CivilTime t = civil_time(seconds);
    std::string out;
    if (t.year < 0) {
        out.push_back('-');
    } else if (t.year > 9999) {
        out.push_back('+');
    }
    push_padded(out, static_cast<std::uint64_t>(t.year < 0 ? -t.year : t.year), 4);
    out.push_back('-');
    push_padded(out, t.month, 2);
    out.push_back('-');
    push_padded(out, t.day, 2);
    out.push_back('T');
    push_padded(out, t.hour, 2);
    out.push_back(':');
    push_padded(out, t.minute, 2);
    out.push_back(':');
    push_padded(out, t.second, 2);
    out.push_back('Z');
    return out;
}

// ---- content streams ---------------------------------------------------------------

void Content::op(std::initializer_list<Object> operands, std::string_view op) {
    this->op(std::span<const Object>(operands.begin(), operands.size()), op);
}

void Content::op(std::span<const Object> operands, std::string_view op) {
    for (const auto& operand : operands) {
        push_object(bytes, operand);
        bytes.push_back(' ');
    }
    bytes += op;
    bytes.push_back('\n');
    if (op == "q") ++save_level;
    if (op == "Q") --save_level;
}

std::string_view Content::finished() const {
    std::string_view s = bytes;
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    return s;
}

// ---- the file ----------------------------------------------------------------------

namespace {

// Appends `src` to `dst` (which has the room) in slices, handing the pages of
// each copied slice of `src` back to the system at once: a large file is not
// held twice at full size while its blocks are joined. `src`'s contents are
// gone afterwards.
void append_releasing(std::vector<std::uint8_t>& dst, std::vector<std::uint8_t>& src) {
    constexpr std::size_t SLICE = std::size_t{8} << 20;
    const long page_size = sysconf(_SC_PAGESIZE);
    const std::uintptr_t page = page_size > 0 ? static_cast<std::uintptr_t>(page_size) : 4096;
    const auto base = reinterpret_cast<std::uintptr_t>(src.data());
    std::uintptr_t released = (base + page - 1) / page * page;  // first whole page
    for (std::size_t done = 0; done < src.size();) {
        const std::size_t n = std::min(SLICE, src.size() - done);
        dst.insert(dst.end(), src.begin() + static_cast<std::ptrdiff_t>(done),
                   src.begin() + static_cast<std::ptrdiff_t>(done + n));
        done += n;
        // Only whole pages of the block's own storage that are already copied.
        const std::uintptr_t end = (base + done) / page * page;
        if (src.size() > SLICE && end > released) {
            madvise(reinterpret_cast<void*>(released), end - released, MADV_DONTNEED);
            released = end;
        }
    }
}

}  // namespace

Writer::Writer(std::int32_t last_number) {
    if (last_number < 1) throw error::InternalError("a PDF file has at least one object");
    offsets_.assign(static_cast<std::size_t>(last_number) + 1, 0);
    append(HEADER);
}

void Writer::append(std::string_view bytes) {
    // Blocks grow with the file (1 MiB up to 64 MiB): few blocks for a large
    // file, little unused room for a small one.
    constexpr std::uint64_t MIN_BLOCK = std::uint64_t{1} << 20;
    constexpr std::uint64_t MAX_BLOCK = std::uint64_t{64} << 20;
    while (!bytes.empty()) {
        if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
            blocks_.emplace_back().reserve(
                static_cast<std::size_t>(std::clamp(size_, MIN_BLOCK, MAX_BLOCK)));
        }
        auto& block = blocks_.back();
        const std::size_t n = std::min(bytes.size(), block.capacity() - block.size());
        block.insert(block.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        size_ += n;
        bytes.remove_prefix(n);
    }
}

void Writer::flush() {
    append(out_);
    out_.clear();
}

void Writer::begin(Ref ref) {
    if (ref.number < 1 || static_cast<std::size_t>(ref.number) >= offsets_.size()) {
        throw error::InternalError("indirect reference out of valid range");
    }
    auto& offset = offsets_[static_cast<std::size_t>(ref.number)];
    if (offset != 0) throw error::InternalError("each object number is written once");
    flush();
    offset = size_;
    push_int(out_, ref.number);
    out_ += " 0 obj\n";
}

void Writer::push_top_dict(const Dict& dict, const Object* length) {
    out_ += "<<\n";
    if (length) {
        out_ += "/Length ";
        push_object(out_, *length);
        out_.push_back('\n');
    }
    for (const auto& entry : dict.entries) {
        if (length && entry.key == "Length") continue;
        push_name(out_, entry.key);
        out_.push_back(' ');
        push_object(out_, entry.value);
        out_.push_back('\n');
    }
    out_ += ">>";
}

void Writer::object(Ref ref, const Object& value) {
    begin(ref);
    if (const auto* dict = std::get_if<Dict>(&value.value)) {
        push_top_dict(*dict, nullptr);
    } else {
        push_object(out_, value);
    }
    out_ += "\nendobj\n";
    flush();
}

void Writer::stream(Ref ref, const Dict& dict, std::string_view data) {
    begin(ref);
    const Object length{static_cast<std::int64_t>(data.size())};
    push_top_dict(dict, &length);
    out_ += "\nstream\n";
    flush();
    append(data);
    out_ += "\nendstream\nendobj\n";
    flush();
}

std::vector<std::uint8_t> Writer::finish(const Trailer& trailer) && {
    std::vector<std::vector<std::uint8_t>> blocks = std::move(*this).finish_blocks(trailer);
    return join(blocks);
}

std::vector<std::vector<std::uint8_t>> Writer::finish_blocks(const Trailer& trailer) && {
    for (std::size_t n = 1; n < offsets_.size(); ++n) {
        if (offsets_[n] == 0) throw error::InternalError("every numbered object is written");
    }
    flush();
    const std::uint64_t xref_offset = size_;
    if (xref_offset > 9999999999ULL) {
        throw error::InternalError("a classic cross-reference offset fits ten digits");
    }
    out_ += "xref\n0 ";
    push_int(out_, static_cast<std::int64_t>(offsets_.size()));
    out_ += "\n0000000000 65535 f \n";
    for (std::size_t n = 1; n < offsets_.size(); ++n) {
        push_padded(out_, offsets_[n], 10);
        out_ += " 00000 n \n";
    }
    out_ += "trailer\n<<\n/Size ";
    push_int(out_, static_cast<std::int64_t>(offsets_.size()));
    out_ += "\n/Root ";
    push_object(out_, trailer.root);
    if (trailer.info) {
        out_ += "\n/Info ";
        push_object(out_, *trailer.info);
    }
    if (trailer.id) {
        const std::string_view id(reinterpret_cast<const char*>(trailer.id->data()),
                                  trailer.id->size());
        out_ += "\n/ID [";
        push_hex_string(out_, id);
        out_.push_back(' ');
        push_hex_string(out_, id);
        out_.push_back(']');
    }
    out_ += "\n>>\nstartxref\n";
    push_int(out_, static_cast<std::int64_t>(xref_offset));
    out_ += "\n%%EOF\n";
    flush();
    return std::move(blocks_);
}

std::vector<std::uint8_t> join(std::vector<std::vector<std::uint8_t>>& blocks) {
    std::size_t size = 0;
    for (const auto& block : blocks) size += block.size();
    std::vector<std::uint8_t> file;
    file.reserve(size);
    for (auto& block : blocks) {
        append_releasing(file, block);
        std::vector<std::uint8_t>().swap(block);
    }
    blocks.clear();
    return file;
}

}  // namespace vellum::emit::writer
