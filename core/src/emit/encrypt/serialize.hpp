#pragma once
// Writing the encrypted file: objects, the /Encrypt dictionary, a new
// cross-reference table and trailer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "encrypt.hpp"
#include "parse.hpp"

namespace vellum::emit::encrypt::serialize {

// "<", two upper-case hexadecimal digits per byte, ">".
std::string hex_string(std::string_view bytes);
// `name` (such as " /U ") followed by hex_string(bytes).
void push_named_hex(std::string& out, std::string_view name, std::string_view bytes);
void push_int(std::string& out, std::int32_t value);

// The file from objects whose strings and streams are already encrypted.
std::vector<std::uint8_t> write(const std::vector<parse::Object>& objects,
                                const parse::TrailerNumbers& trailer, const KeyMaterial& keys,
                                std::int32_t permissions);

}  // namespace vellum::emit::encrypt::serialize
