#pragma once
// One render, from the compiled program and converted arguments to PDF bytes.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "../../../core/src/append.hpp"
#include "../../../core/src/error.hpp"
#include "../../../core/src/template/template.hpp"
#include "args.hpp"

namespace vellum {

struct RenderResult {
    error::Diagnostics diagnostics;
    py::Ref pdf;  // a bytes object
    std::uint32_t page_count = 0;
};

// On failure the error is the exception object to raise.
std::expected<RenderResult, py::Ref> run_pipeline(const template_::Program& program,
                                                  RenderArgs args,
                                                  std::optional<std::vector<append::Bytes>> append_pdfs);

// With no extras, `base` is returned unchanged and unread. `base_password`
// opens a base the render has just encrypted.
std::expected<append::Bytes, append::AppendError> merge_appended(
    append::Bytes base, const std::vector<append::Bytes>& extras,
    const std::string& base_password = {});

}  // namespace vellum
