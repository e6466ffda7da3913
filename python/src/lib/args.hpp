#pragma once
// The converted arguments of one render.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../../core/src/append.hpp"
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

    // Reads the encryption dictionary (null: no encryption) key by key, an
    // unknown key refused; the first fault is the exception to raise.
    // `appending`: PDF files are to be appended to the result.
    static std::expected<Conformance, py::Ref> create(bool pdf_a, bool pdf_ua,
                                                      std::optional<std::string> lang, bool cmyk,
                                                      PyObject* encryption, bool appending);
};

struct RenderArgs {
    py::Ref data;  // plain Python objects (dict, list, str, int, float, bool, None)
    std::string css;
    std::shared_ptr<text::registry::FontRegistry> fonts;
    emit::EmitOptions emit;
    std::optional<std::int64_t> now;

    // In this order: the `meta` dictionary (null: none), `data` (null: None),
    // the fonts (null: a private registry of the built-in faces). The images
    // are taken and dropped: nothing on this interface places them.
    static std::expected<RenderArgs, py::Ref> create(
        PyObject* data, std::string css, std::shared_ptr<text::registry::FontRegistry> fonts,
        std::vector<append::Bytes> images, PyObject* meta, std::optional<std::int64_t> now,
        Conformance conformance);
};

}  // namespace vellum
