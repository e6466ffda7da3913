#include "args.hpp"

#include <algorithm>
#include <string_view>

#include "../errors.hpp"
#include "binding.hpp"
#include "data.hpp"

namespace vellum {

namespace {

using binding::Result;

// The fault of the value under `key` of the dictionary argument `dict_name`,
// as "meta['title']: <msg>".
template <class T>
Result<T> at_key(const char* dict_name, const char* key, Result<T> converted) {
    if (converted) return converted;
    return std::unexpected(binding::prefixed(
        std::string(dict_name) + "['" + key + "']: ", std::move(converted.error())));
}

// An optional key that must hold a str when present (None included).
Result<std::optional<std::string>> optional_str(const char* dict_name, PyObject* dict,
                                                const char* key) {
    auto value = binding::dict_get(dict, key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return std::nullopt;
    auto s = at_key(dict_name, key, binding::to_str(**value));
    if (!s) return std::unexpected(std::move(s.error()));
    return *s;
}

// A permission flag: a bool when present, true when absent.
Result<bool> flag(PyObject* dict, const char* key) {
    auto value = binding::dict_get(dict, key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return true;
    return at_key("encryption", key, binding::to_bool(**value));
}

constexpr const char* ENCRYPTION_KEYS[] = {
    "user_password", "owner_password", "print",         "modify",   "copy",
    "annotate",      "fill_forms",     "accessibility", "assemble", "high_quality_print",
};

// A misspelt key of a security setting would otherwise leave a permission at
// its default, allowed: every key must be one of ENCRYPTION_KEYS.
Result<void> check_encryption_keys(PyObject* dict) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(dict, &pos, &key, &value)) {
        if (PyUnicode_Check(key)) {
            auto name = binding::to_str(key);
            if (!name) return std::unexpected(std::move(name.error()));
            if (std::ranges::find(ENCRYPTION_KEYS, std::string_view(*name)) !=
                std::end(ENCRYPTION_KEYS)) {
                continue;
            }
        }
        std::string message = "encryption got an unexpected key ";
        message += binding::repr(key);
        message += "; the accepted keys are";
        for (const char* accepted : ENCRYPTION_KEYS) {
            message += accepted == ENCRYPTION_KEYS[0] ? " '" : ", '";
            message += accepted;
            message += "'";
        }
        return binding::fault(PyExc_TypeError, message);
    }
    return {};
}

Result<emit::encrypt::Encryption> read_encryption(PyObject* dict) {
    if (auto keys = check_encryption_keys(dict); !keys) return std::unexpected(std::move(keys.error()));
    emit::encrypt::Encryption enc;
    auto user = optional_str("encryption", dict, "user_password");
    if (!user) return std::unexpected(std::move(user.error()));
    if (!*user) {
        return std::unexpected(errors::build(
            error::ErrorCode::Render, "encryption requires a 'user_password' string", {}));
    }
    enc.user_password = std::move(**user);
    auto owner = optional_str("encryption", dict, "owner_password");
    if (!owner) return std::unexpected(std::move(owner.error()));
    enc.owner_password = std::move(*owner);

    const std::pair<const char*, bool emit::encrypt::Encryption::*> flags[] = {
        {"print", &emit::encrypt::Encryption::print},
        {"modify", &emit::encrypt::Encryption::modify},
        {"copy", &emit::encrypt::Encryption::copy},
        {"annotate", &emit::encrypt::Encryption::annotate},
        {"fill_forms", &emit::encrypt::Encryption::fill_forms},
        {"accessibility", &emit::encrypt::Encryption::accessibility},
        {"assemble", &emit::encrypt::Encryption::assemble},
        {"high_quality_print", &emit::encrypt::Encryption::high_quality_print},
    };
    for (const auto& [key, member] : flags) {
        auto value = flag(dict, key);
        if (!value) return std::unexpected(std::move(value.error()));
        enc.*member = *value;
    }
    return enc;
}

Result<void> read_meta(PyObject* dict, emit::EmitOptions& emit) {
    const std::pair<const char*, std::optional<std::string> emit::EmitOptions::*> texts[] = {
        {"title", &emit::EmitOptions::title},
        {"author", &emit::EmitOptions::author},
        {"subject", &emit::EmitOptions::subject},
        {"keywords", &emit::EmitOptions::keywords},
    };
    for (const auto& [key, member] : texts) {
        auto value = optional_str("meta", dict, key);
        if (!value) return std::unexpected(std::move(value.error()));
        emit.*member = std::move(*value);
    }
    auto created = binding::dict_get(dict, "creation_date");
    if (!created) return std::unexpected(std::move(created.error()));
    if (*created) {
        auto seconds = at_key("meta", "creation_date", binding::to_i64(**created));
        if (!seconds) return std::unexpected(std::move(seconds.error()));
        emit.creation_date = *seconds;
    }
    return {};
}

}  // namespace

std::expected<Conformance, py::Ref> Conformance::create(bool pdf_a, bool pdf_ua,
                                                        std::optional<std::string> lang, bool cmyk,
                                                        PyObject* encryption, bool appending) {
    Conformance c{.lang = std::move(lang), .encryption = {}, .pdf_a = pdf_a, .pdf_ua = pdf_ua,
                  .cmyk = cmyk};
    if (encryption != nullptr) {
        auto enc = read_encryption(encryption);
        if (!enc) return std::unexpected(std::move(enc.error()));
        c.encryption = std::move(*enc);
    }
    // PDF/A-2 forbids encryption and requires colours in the output intent's
    // (RGB) space.
    if (pdf_a && c.encryption)
        return std::unexpected(errors::build(error::ErrorCode::Render,
                                             "pdf_a cannot be combined with encryption", {}));
    if (pdf_a && cmyk)
        return std::unexpected(
            errors::build(error::ErrorCode::Render, "pdf_a cannot be combined with cmyk", {}));
    // Appending rebuilds the catalog from the pages alone: the XMP metadata,
    // output intent, structure tree and language that PDF/A and PDF/UA
    // need would be gone from the result.
    if (pdf_a && appending)
        return std::unexpected(errors::build(error::ErrorCode::Render,
                                             "pdf_a cannot be combined with append_pdfs", {}));
    if (pdf_ua && appending)
        return std::unexpected(errors::build(error::ErrorCode::Render,
                                             "pdf_ua cannot be combined with append_pdfs", {}));
    return c;
}

std::expected<RenderArgs, py::Ref> RenderArgs::create(
    PyObject* data, std::string css, std::shared_ptr<text::registry::FontRegistry> fonts,
    std::vector<append::Bytes> images, PyObject* meta, std::optional<std::int64_t> now,
    Conformance conformance) {
    RenderArgs args;
    if (meta != nullptr) {
        if (auto r = read_meta(meta, args.emit); !r) return std::unexpected(std::move(r.error()));
    }
    auto converted = data::to_json_like(data != nullptr ? data : Py_None);
    if (!converted) return std::unexpected(std::move(converted.error()));
    args.data = std::move(*converted);
    args.fonts = fonts ? std::move(fonts) : text::registry::FontRegistry::create();
    images.clear();
    args.css = std::move(css);
    args.now = now;
    args.emit.lang = std::move(conformance.lang);
    args.emit.encryption = std::move(conformance.encryption);
    args.emit.cmyk = conformance.cmyk;
    args.emit.pdf_a = conformance.pdf_a;
    args.emit.pdf_ua = conformance.pdf_ua;
    return args;
}

}  // namespace vellum
