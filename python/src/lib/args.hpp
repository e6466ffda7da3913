#pragma once
// The converted arguments of one render.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "../../../core/src/emit/options.hpp"
#include "../../../core/src/pyref.hpp"
#include "../../../core/src/text/registry.hpp"

namespace vellum {

// Output switches of one call.
struct Conformance {
    std::optional<std::string> lang;
    std::optional<emit::encrypt::Encryption> encryption;
    bool pdf_a = false;
    bool pdf_ua = false;
    bool cmyk = false;
};

struct RenderArgs {
    py::Ref data;  // plain Python objects (dict, list, str, int, float, bool, None)
    std::string css;
    std::shared_ptr<text::registry::FontRegistry> fonts;
    emit::EmitOptions emit;
    std::optional<std::int64_t> now;
};

}  // namespace vellum
