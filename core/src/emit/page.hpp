#pragma once
// Page painting: fragments become content-stream operations (text glyph by
// glyph, images, backgrounds and border sides), with marked content for
// tagged output.
#include <cstdint>
#include <optional>

#include "../layout/fragment.hpp"
#include "fonts.hpp"
#include "image.hpp"
#include "writer.hpp"

namespace vellum::emit::page {

struct PaintCtx {
    const fonts::FontStore& font_store;
    const image::ImageStore& image_store;
    float page_height = 0;  // H in points
    bool cmyk = false;
    bool pdf_a = false;  // no text operator may draw .notdef
};

// Paints one fragment and its children. `mcid` is present for tagged output.
void paint_fragment(writer::Content& content, const layout::fragment::Fragment& fragment,
                    const PaintCtx& context, std::int32_t* mcid, bool artifact);
// Paints the fragment's own content only.
void paint_content(writer::Content& content, const layout::fragment::Fragment& fragment,
                   const PaintCtx& context);

// red | green << 8 | blue << 16 | alpha << 24
std::uint32_t pack(const layout::value::Rgba& colour);

}  // namespace vellum::emit::page

namespace vellum::emit::graphics {

// Sets the fill colour and fills one rectangle (points); nothing at alpha 0.
void fill_rect(writer::Content& content, float x, float y, float width, float height,
               std::uint32_t colour, bool cmyk);

}  // namespace vellum::emit::graphics

namespace vellum::emit::color {

// rg, or k in DeviceCMYK; alpha is not read.
void set_fill(writer::Content& content, std::uint32_t colour, bool cmyk);

}  // namespace vellum::emit::color
