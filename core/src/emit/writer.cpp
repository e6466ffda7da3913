#include "writer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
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

constexpr std::uint64_t POW10[13] = {
    1ULL,           10ULL,           100ULL,           1000ULL,          10000ULL,
    100000ULL,      1000000ULL,      10000000ULL,      100000000ULL,     1000000000ULL,
    10000000000ULL, 100000000000ULL, 1000000000000ULL,
};

// The eight decimal digits of `n` (below 10^8), zero-padded, as byte values
// 0..9, the first digit in the lowest byte (little-endian machines only).
// Four-digit halves in 32-bit lanes, split into 16-bit lanes of two digits,
// then into bytes of one: each division by a constant is a multiplication
// exact over the lane's range, and each split x -> (x / k, x mod k) one
// lane up is x 2^w + (x / k)(1 - k 2^w), which no lane overflows or borrows
// from the next.
std::uint64_t eight_digit_values(std::uint32_t n) {
    const std::uint64_t halves = (std::uint64_t{n} << 32) + (n / 10000) * (1 - (10000ULL << 32));
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
    const std::uint64_t pairs = (halves << 16) + hundreds * (1 - (100ULL << 16));
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
    return (pairs << 8) + tens * (1 - (10ULL << 8));
}

constexpr std::uint64_t ASCII_ZEROS = 0x3030303030303030ULL;

// What `write_real` needs for a value m / 2^p: `most`, floor(p log10 2) + 1,
// from which on 10^-d < 2^-p, so that the multiple of 10^-d nearest the
// value lies inside its rounding interval; 10^most; and for d = most - 1 and
// most - 2 half of 10^d and 10^d (both 0 where d = 0: no integer is inside
// the interval of a value that is not one, as every integer of this range is
// a float).
struct CommonScale {
    std::uint64_t most_power;
    std::uint64_t half1;
    std::uint64_t limit1;
    std::uint64_t half2;
    std::uint64_t limit2;
    std::uint64_t most;
    std::uint64_t padding[2];  // entries of 64 bytes are indexed with a shift
};

constexpr std::uint32_t COMMON_MAX_P = 26;  // from 2^-3 on, the decimals fit eight digits

constexpr std::array<CommonScale, COMMON_MAX_P + 1> COMMON_SCALES = [] {
    std::array<CommonScale, COMMON_MAX_P + 1> scales{};
    for (int p = 0; p <= static_cast<int>(COMMON_MAX_P); ++p) {
        const int most = ((p * 78913) >> 18) + 1;
        const std::uint64_t limit1 = most >= 2 ? POW10[most - 1] : 0;
        const std::uint64_t limit2 = most >= 3 ? POW10[most - 2] : 0;
        scales[static_cast<std::size_t>(p)] = CommonScale{
            POW10[most], limit1 / 2, limit1, limit2 / 2, limit2, static_cast<std::uint64_t>(most), {}};
    }
    return scales;
}();

// No number is written with more than ten integer digits: an integral real
// is written without a point, readers take such a token for an integer, and
// qpdf refuses a file over one that overflows 64 bits. Larger magnitudes are
// written as the largest float below 10^10, or the largest integer below it.
constexpr float MAX_WRITTEN_FLOAT = 9999998976.0f;
constexpr double MAX_WRITTEN_DOUBLE = 9999999999.0;

// Every other float, below `write_real`: compiled after it, it leaves that
// hot path two instructions a number shorter (GCC's register allocation).
char* write_uncommon_float(char* out, float value);

// Writes `n` (from 1 to 10^8 - 1) in decimal; returns the end. Little-endian
// machines only, as are the writers below; writes 8 bytes from `out`.
[[gnu::always_inline]] inline char* write_integer_digits(char* out, std::uint32_t n) {
    const std::uint64_t values = eight_digit_values(n);
    const int zeros = std::countr_zero(values | std::uint64_t{1} << 63) >> 3;
    const std::uint64_t text = (values | ASCII_ZEROS) >> (zeros * 8);
    std::memcpy(out, &text, 8);
    return out + 8 - zeros;
}

// Writes the nine digits of `n` (below 10^9) with a point before the last
// `count` (1 to 8); returns the end. Writes up to 17 bytes from `out`.
[[gnu::noinline]] char* write_nine_digits(char* out, std::uint32_t n, int count) {
    const std::uint32_t first = n / 100000000;
    *out++ = static_cast<char>('0' + first);
    const std::uint64_t text = eight_digit_values(n - first * 100000000) | ASCII_ZEROS;
    const int whole = 8 - count;
    std::memcpy(out, &text, 8);
    const std::uint64_t decimals = text >> (whole * 8);
    std::memcpy(out + whole + 1, &decimals, 8);
    out[whole] = '.';
    return out + 9;
}

// Writes `n` (below 10^9) with a point before its last `count` (1 to 8)
// digits and at least one digit before the point; returns the end. Writes
// up to 17 bytes from `out`.
[[gnu::always_inline]] inline char* write_point_digits(char* out, std::uint64_t n, std::size_t count) {
    if (n >= 100000000 || count == 8) [[unlikely]] {
        return write_nine_digits(out, static_cast<std::uint32_t>(n), static_cast<int>(count));
    }
    // Eight digits without the leading zeros before the last digit before
    // the point (a bit set in that digit's byte stops the count), then the
    // point and the decimals over the digits' copy from there.
    const std::uint64_t values = eight_digit_values(static_cast<std::uint32_t>(n));
    const std::size_t point = (8 - count) * 8;  // the bit where the decimals start
    const auto zeros =
        static_cast<std::size_t>(std::countr_zero(values | std::uint64_t{1} << (point - 8))) & ~std::size_t{7};
    const std::uint64_t text = values | ASCII_ZEROS;
    const std::uint64_t whole = text >> zeros;
    std::memcpy(out, &whole, 8);
    char* const end = out + 9 - (zeros >> 3);
    char* const decimals_at = end - count;
    decimals_at[-1] = '.';
    const std::uint64_t decimals = text >> point;
    std::memcpy(decimals_at, &decimals, 8);
    return end;
}

// The value m / 2^p (p <= COMMON_MAX_P, not an integer) when `decimals` (at
// most most - 2) decimals already work: fewer are tried, counting down to
// the fewest that work. odd = 2m + 1, see `write_real`.
[[gnu::noinline]] char* write_short_decimals(char* out, std::uint64_t odd, std::uint32_t p,
                                             int decimals) {
    const std::uint64_t mask = (std::uint64_t{1} << p) - 1;
    std::uint64_t n = (odd * (POW10[decimals] / 2)) >> p;
    // With no decimals a multiple would be an integer, never inside.
    while (decimals > 1) {
        const std::uint64_t limit = POW10[decimals - 1];
        const std::uint64_t scaled = odd * (limit / 2);
        if ((scaled & mask) >= limit) break;
        n = scaled >> p;
        --decimals;
    }
    return write_point_digits(out, n, static_cast<std::size_t>(decimals));
}

}  // namespace

// The common magnitudes [2^-3, 2^24) are written here, in exact integer
// arithmetic (up to 18 bytes from `out`); the rest by `write_uncommon_float`.
// The value is m / 2^p, and its text is the multiple of 10^-d nearest it for
// the fewest decimals d at which that multiple lies strictly inside the
// value's rounding interval, 2^-(p+1) either side (narrower below a power of
// two, but the powers of two here are integers or have at most three
// decimals, and take the paths for those). A multiple of 10^-(d-1) is one of
// 10^-d, so the d that work are all those from the fewest up: that is
// `most` (see CommonScale) or one less, but for short decimals, handed on. At
// d < most decimals, the multiple is inside when m 10^d is less than 10^d / 2
// from a multiple of 2^p, that is when (2m + 1) 10^d / 2 mod 2^p < 10^d, and
// it is then floor((2m + 1) 10^d / 2 / 2^p) / 10^d.
char* write_real(char* out, float value) {
    if constexpr (std::endian::native != std::endian::little) return write_uncommon_float(out, value);
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t p = 150 - ((bits >> 23) & 0xFF);  // wraps round above 2^24
    if (p > COMMON_MAX_P) return write_uncommon_float(out, value);
    const std::uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
    const std::uint64_t mask = (std::uint64_t{1} << p) - 1;
    *out = '-';
    out += bits >> 31;
    if ((m & mask) == 0) return write_integer_digits(out, static_cast<std::uint32_t>(m >> p));

    const CommonScale& scale = COMMON_SCALES[p];
    const std::uint64_t odd = 2 * m + 1;
    if (((odd * scale.half2) & mask) < scale.limit2) [[unlikely]] {
        return write_short_decimals(out, odd, p, static_cast<int>(scale.most) - 2);
    }
    const std::uint64_t scaled1 = odd * scale.half1;
    const auto inside1 = static_cast<std::uint64_t>((scaled1 & mask) < scale.limit1);
    // At `most`: the nearest, the even one of two equally near (as to_chars).
    const std::uint64_t scaled = m * scale.most_power;
    const std::uint64_t at_most = (scaled + (mask >> 1) + ((scaled >> p) & 1)) >> p;
    const std::uint64_t n = at_most ^ ((at_most ^ (scaled1 >> p)) & (0 - inside1));
    // The shortest text of a float has at most nine significant digits.
    return write_point_digits(out, n, scale.most - inside1);
}

namespace {

// `write_real` outside the common magnitudes, where the value is zero or
// not finite, and on big-endian machines. Rare in a document (a colour
// component or an offset below 1/8), so the library formatter serves.
[[gnu::noinline]] char* write_uncommon_float(char* out, float value) {
    if (!std::isfinite(value) || value == 0.0f) {  // also turns -0 into "0"
        *out = '0';
        return out + 1;
    }
    value = std::clamp(value, -MAX_WRITTEN_FLOAT, MAX_WRITTEN_FLOAT);
    // std::to_chars with chars_format::fixed and no precision gives the
    // shortest text that round-trips at float precision, without an exponent.
    const auto r = std::to_chars(out, out + FLOAT_ROOM, value, std::chars_format::fixed);
    if (r.ec != std::errc{}) throw error::InternalError("a real fits its formatting buffer");
    return r.ptr;
}

}  // namespace

void push_real(std::string& out, float value) {
    char buf[FLOAT_ROOM];
    out.append(buf, write_real(buf, value));
}

void push_real(std::string& out, double value) {
    if (!std::isfinite(value) || value == 0.0) {  // also turns -0 into "0"
        out.push_back('0');
        return;
    }
    value = std::clamp(value, -MAX_WRITTEN_DOUBLE, MAX_WRITTEN_DOUBLE);
    // Fixed notation of the extreme doubles needs over a thousand characters.
    char buf[1200];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc{}) throw error::InternalError("a real fits its formatting buffer");
    out.append(buf, r.ptr);
}

void push_real(std::string& out, Real value) {
    if (value.single) {
        push_real(out, static_cast<float>(value.value));
    } else {
        push_real(out, value.value);
    }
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

void Content::real_op(std::initializer_list<float> operands, std::string_view op) {
    const std::size_t start = bytes.size();
    bytes.resize_and_overwrite(
        start + operands.size() * (FLOAT_ROOM + 1) + op.size() + 1, [&](char* buf, std::size_t) {
            char* w = buf + start;
            for (const float operand : operands) {
                w = write_real(w, operand);
                *w++ = ' ';
            }
            std::memcpy(w, op.data(), op.size());
            w += op.size();
            *w++ = '\n';
            return static_cast<std::size_t>(w - buf);
        });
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
    // Small blocks come from the heap, where they reuse what the render freed
    // (the painted pages' fragments, mostly) instead of fresh pages from the
    // system, each of which costs a page fault when first written. The freed
    // memory lies in holes between what stays alive: a page-sized block fits
    // many more of them than a larger one.
    constexpr std::size_t BLOCK = std::size_t{4} << 10;
    while (!bytes.empty()) {
        if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
            blocks_.emplace_back().reserve(BLOCK);
        }
        auto& block = blocks_.back();
        const std::size_t n = std::min(bytes.size(), block.capacity() - block.size());
        // Bytes of the block's own type, so that the copy is one memmove.
        const auto* from = reinterpret_cast<const std::uint8_t*>(bytes.data());
        block.insert(block.end(), from, from + n);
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
