#pragma once
// The output options of one render.
#include <cstdint>
#include <optional>
#include <string>

#include "encrypt/encryption.hpp"

namespace vellum::emit {

struct Watermark {
    std::string text;
};

struct EmitOptions {
    std::optional<std::int64_t> creation_date;  // seconds since 1970-01-01 UTC
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::optional<std::string> keywords;
    std::optional<std::string> lang;
    std::optional<encrypt::Encryption> encryption;
    std::optional<Watermark> watermark;
    bool cmyk = false;
    bool pdf_a = false;
    bool pdf_ua = false;
};

}  // namespace vellum::emit
