#pragma once
// Re-reading a plain file as the object writer lays it out: the
// cross-reference table, each object's text, strings and stream data, and
// the trailer numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::emit::encrypt::parse {

struct FoundString {
    std::string bytes;   // decoded
    std::size_t start;   // position of the opening delimiter in the text
    std::size_t end;     // just after the closing delimiter
};

struct Object {
    std::string text;                   // after "obj": the content, or a stream's dictionary part
    std::vector<FoundString> strings;   // the strings found in `text`, in order
    std::optional<std::string> stream;  // a stream object's data
    std::int32_t number = 0;
};

struct TrailerNumbers {
    std::uint32_t size = 0;
    std::uint32_t root = 0;
    std::optional<std::uint32_t> info;
};

struct File {
    std::vector<Object> objects;  // in file order
    TrailerNumbers trailer;
};

// At the first occurrence of `key`, skips spaces and reads the decimal digits
// that follow (0 when none follow); nothing when `key` does not occur.
std::optional<std::uint32_t> ref_after(std::string_view text, std::string_view key);

// The byte offsets of the in-use entries of a cross-reference table (the text
// just after "xref"), in table order.
std::vector<std::uint64_t> parse_xref_entries(std::string_view text);

// One object's text from its "N 0 obj" to the next object or the table.
Object parse_object(std::string_view text);

// Every string of `text`, literal and hexadecimal, with dictionary brackets skipped.
std::vector<FoundString> find_strings(std::string_view text);

// The whole file; internal error when its structure is missing.
File parse_file(std::string_view pdf);

}  // namespace vellum::emit::encrypt::parse
