#pragma once
// The output options of one render.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "../layout/value/value.hpp"
#include "../text/font.hpp"
#include "encrypt/encryption.hpp"

namespace vellum::emit {

// Text drawn rotated about the page centre under the content of every page.
struct TextWatermark {
    std::string text;
    text::font::FontFace face;
    float size = 0;   // CSS pixels
    layout::value::Rgba color;
    float opacity = 1;
    float angle = 0;  // degrees, counter-clockwise
};

// An image drawn centred (or tiled from the bottom-left corner) under the
// content of every page; one image pixel is one CSS pixel.
struct ImageWatermark {
    std::string src;  // the key given to the image resolver
    float opacity = 1;
    bool tile = false;
};

using Watermark = std::variant<std::shared_ptr<const TextWatermark>, ImageWatermark>;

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

// The fill opacity of a watermark.
inline float watermark_opacity(const Watermark& w) {
    if (const auto* t = std::get_if<std::shared_ptr<const TextWatermark>>(&w))
        return *t ? (*t)->opacity : 1.0f;
    return std::get<ImageWatermark>(w).opacity;
}

}  // namespace vellum::emit
