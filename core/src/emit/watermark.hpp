#pragma once
// The watermark drawn under the content of every page.
#include <string_view>

#include "fonts.hpp"
#include "image.hpp"
#include "options.hpp"
#include "writer.hpp"

namespace vellum::emit::watermark {

// q; width 0 0 height x y cm; /name Do; Q
void draw_xobject(writer::Content& content, std::string_view name, float width, float height,
                  float x, float y);

struct DrawCtx {
    const fonts::FontStore& font_store;
    const image::ImageStore& image_store;
    float page_width = 0;   // points
    float page_height = 0;  // points
    bool cmyk = false;
    bool pdf_a = false;
    bool pdf_ua = false;
};

// Draws the watermark at the start of a page's content stream. A text
// watermark's face and glyphs must be in the font store already.
void draw(writer::Content& content, const Watermark& watermark, const DrawCtx& ctx);

}  // namespace vellum::emit::watermark
