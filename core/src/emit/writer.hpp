#pragma once
// The low-level PDF object writer: value records (`Object`, `Dict`, `Array`,
// `Ref`, ...) and one serializer that owns every formatting rule (numbers,
// names, strings, dates), plus the file writer that lays out indirect
// objects, streams, the classic cross-reference table and the trailer.
//
// Layout the encryption pass re-reads: "N 0 obj" LF ... LF "endobj" LF around
// every object; a stream dictionary starts with /Length, and the keyword
// "stream" follows the dictionary on its own line; top-level dictionaries
// have one entry per line; the cross-reference table is one section from 0.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vellum::emit::writer {

struct Null {};

// A real number; remembers whether it was computed in 32-bit float so that it
// is written in the shortest form that round-trips at that precision.
struct Real {
    double value = 0.0;
    bool single = false;

    Real() = default;
    explicit Real(double v) : value(v) {}
    explicit Real(float v) : value(v), single(true) {}
};

// A name without its leading "/"; any bytes (escaped as #xx when written).
struct Name {
    std::string value;
};

// A string of raw bytes, written literally or in hexadecimal.
struct String {
    enum class Form : std::uint8_t { Literal, Hex };
    std::string bytes;
    Form form = Form::Literal;
};

// An indirect reference (generation 0).
struct Ref {
    std::int32_t number = 0;

    bool operator==(const Ref&) const = default;
};

struct Object;
struct DictEntry;

struct Array {
    std::vector<Object> items;

    Array& push(Object value);
};

// Entries keep their insertion order; `set` replaces an existing key in place.
struct Dict {
    std::vector<DictEntry> entries;

    Dict& set(std::string key, Object value);
    const Object* get(std::string_view key) const;
};

struct Object {
    using Value = std::variant<Null, bool, std::int64_t, Real, Name, String, Ref, Array, Dict>;
    Value value;

    Object() = default;
    Object(Null) {}
    Object(bool b) : value(b) {}
    Object(const char*) = delete;  // would silently become a bool; use name() or literal()
    template <typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
    Object(I i) : value(static_cast<std::int64_t>(i)) {}
    Object(float f) : value(Real(f)) {}
    Object(double d) : value(Real(d)) {}
    Object(Real r) : value(r) {}
    Object(Name n) : value(std::move(n)) {}
    Object(String s) : value(std::move(s)) {}
    Object(Ref r) : value(r) {}
    Object(Array a) : value(std::move(a)) {}
    Object(Dict d) : value(std::move(d)) {}
};

struct DictEntry {
    std::string key;
    Object value;
};

// ---- value helpers -------------------------------------------------------

inline Name name(std::string_view n) { return Name{std::string(n)}; }
inline String literal(std::string_view bytes) { return String{std::string(bytes), String::Form::Literal}; }
inline String hex(std::string_view bytes) { return String{std::string(bytes), String::Form::Hex}; }

// A text string from UTF-8: literal when every byte is printable ASCII
// (0x20..0x7E), otherwise hexadecimal FE FF + UTF-16BE (invalid UTF-8
// sequences become U+FFFD).
String text(std::string_view utf8);

// ---- formatting (each appends to `out`) -----------------------------------

void push_int(std::string& out, std::int64_t value);
// Shortest round-trip decimal, never an exponent; integral values print as
// integers; "-0" and non-finite values print as "0"; magnitudes of 10^10 and
// more print as the largest value below 10^10 (ten integer digits at most).
void push_real(std::string& out, float value);
void push_real(std::string& out, double value);
void push_real(std::string& out, Real value);
// The room `write_real` needs at `out`: the longest text is 48 characters,
// and formatting may write scratch bytes past the text's end within it.
inline constexpr std::size_t FLOAT_ROOM = 64;
// The text of push_real(float) written at `out`; returns its end.
char* write_real(char* out, float value);
void push_name(std::string& out, std::string_view name);  // with the leading "/"
void push_literal_string(std::string& out, std::string_view bytes);
void push_hex_string(std::string& out, std::string_view bytes);
// Direct objects on one line (nested dictionaries inline).
void push_object(std::string& out, const Object& object);

// ---- dates ----------------------------------------------------------------

// A UTC instant of the proleptic Gregorian calendar.
struct CivilTime {
    std::int64_t year = 2000;
    unsigned month = 1;   // 1..12
    unsigned day = 1;     // 1..31
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;

    bool operator==(const CivilTime&) const = default;
};

inline constexpr std::int64_t MIN_YEAR = -262143;
inline constexpr std::int64_t MAX_YEAR = 262142;

// Seconds since 1970-01-01T00:00:00Z as a civil time; days round towards
// negative infinity. A year outside MIN_YEAR..MAX_YEAR gives 2000-01-01
// 00:00:00. Exact for every signed 64-bit input.
CivilTime civil_time(std::int64_t seconds);
// "D:YYYYMMDDHHmmSSZ"; the four-digit year is clamped to 0..9999.
std::string pdf_date(std::int64_t seconds);
// "YYYY-MM-DDTHH:MM:SSZ" (ISO 8601): at least four year digits, and a sign
// (expanded year) outside 0..9999.
std::string iso_date(std::int64_t seconds);

// ---- content streams ------------------------------------------------------

// A content stream under construction: one operation per line.
struct Content {
    std::string bytes;
    int save_level = 0;  // q raises it, Q lowers it

    // Appends the operands separated by spaces, then the operator and LF.
    void op(std::initializer_list<Object> operands, std::string_view op);
    void op(std::span<const Object> operands, std::string_view op);
    // The same text as `op` with these operands as float objects (an
    // integral float prints as an integer), formatted without building them.
    void real_op(std::initializer_list<float> operands, std::string_view op);
    // The bytes without the final line feed.
    std::string_view finished() const;
};

// ---- the file --------------------------------------------------------------

struct Trailer {
    Ref root;
    std::optional<Ref> info;
    std::optional<std::array<std::uint8_t, 16>> id;  // written as both /ID strings
};

// Writes one PDF file whose objects are numbered 1..last_number without gaps.
// Every number is fixed before the first object is written; objects may be
// written in any order, each exactly once. Breaking these rules is an
// internal error.
class Writer {
public:
    explicit Writer(std::int32_t last_number);

    // The header "%PDF-1.7", LF, "%", four bytes 0x80, LF, LF.
    static constexpr std::string_view HEADER{"%PDF-1.7\n%\x80\x80\x80\x80\n\n", 16};

    void object(Ref ref, const Object& value);
    // A stream without filter; /Length is put first, before `dict`'s entries.
    void stream(Ref ref, const Dict& dict, std::string_view data);
    // Appends the cross-reference table and trailer and hands back the file.
    std::vector<std::uint8_t> finish(const Trailer& trailer) &&;
    // The same, as the blocks of the file in order, without joining them.
    std::vector<std::vector<std::uint8_t>> finish_blocks(const Trailer& trailer) &&;

private:
    void begin(Ref ref);
    void push_top_dict(const Dict& dict, const Object* length);
    // Appends bytes to the end of the file.
    void append(std::string_view bytes);
    // Moves the formatted text of `out_` to the end of the file.
    void flush();

    // The file so far, in blocks that are filled and never reallocated, so a
    // large file is not copied while it grows; `finish` joins them, freeing
    // each block once copied. Each object's text is formatted in `out_`.
    std::vector<std::vector<std::uint8_t>> blocks_;
    std::uint64_t size_ = 0;
    std::string out_;
    std::vector<std::uint64_t> offsets_;  // index = object number; 0 = not written yet
};

// The blocks of a file joined into one, each block's storage handed back to
// the system as soon as it is copied (a large file is never held twice).
std::vector<std::uint8_t> join(std::vector<std::vector<std::uint8_t>>& blocks);

}  // namespace vellum::emit::writer
