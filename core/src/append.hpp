#pragma once
// Appending foreign PDF documents after a finished one.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

namespace vellum::append {

struct NoPages {};
struct Malformed {
    std::string detail;  // the PDF reader's description of the fault
};
using AppendError = std::variant<NoPages, Malformed>;

using Bytes = std::vector<std::uint8_t>;

// `base_password` opens an encrypted base (the output keeps its encryption).
std::expected<Bytes, AppendError> append_pdfs(const Bytes& base, const std::vector<Bytes>& extras,
                                              const std::string& base_password = {});

}  // namespace vellum::append
