#pragma once
// Page painting: fragments become content-stream operations (text as TJ
// arrays with the blanks of its word breaks, images, backgrounds and border
// sides), with marked content for tagged output.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
    // No text operator may draw .notdef (PDF/A-2 §6.2.11.8, PDF/UA-1 §7.21.8):
    // `draws_notdef` of the output options.
    bool skip_notdef = false;
};

// Whether output may show glyph 0: PDF/A and PDF/UA forbid it. A character no
// face has then leaves its advance blank (and is still reported).
bool draws_notdef(bool pdf_a, bool pdf_ua);

// What painting keeps between the fragments and pages of one document: texts
// it would otherwise format again for every text run, glyph and rectangle.
// It serves one `FontStore` only.
class PaintCache {
public:
    // A glyph's code in the embedded file as it stands inside a string: two
    // bytes, high byte first, escaped for a literal string when both are
    // below 0x80, else four hexadecimal digits.
    struct GlyphCode {
        char bytes[4];
        std::uint8_t length;  // 0: the glyph was not collected
        bool hex;
    };
    // What painting needs of one font, by face glyph id: each collected
    // glyph's code and its width (thousandths of an em, as the W array has
    // it); and the glyph that draws word breaks.
    struct FontCodes {
        std::vector<GlyphCode> codes;
        std::vector<float> widths;
        GlyphCode space{};  // length 0: word breaks are not drawn
        float space_width = 0;
    };
    const FontCodes& font_codes(const fonts::FontStore& store, std::size_t font);

    // The text of `value` as `writer::write_real` writes it, at `out` (which
    // has `writer::FLOAT_ROOM` bytes of room); returns its end.
    char* write_real(char* out, float value);

    // The operations that open a text run: BT, Tf and the fill colour.
    struct RunStart {
        std::size_t font;
        std::uint32_t size_bits;
        std::uint32_t colour;
        bool cmyk;
        std::string text;
    };
    std::vector<RunStart> run_starts;
    // The fragments still to paint; kept between calls for the room it made.
    std::vector<const layout::fragment::Fragment*> stack;

private:
    std::vector<FontCodes> font_codes_;  // by font index
    struct RealText {
        std::uint32_t bits = 0;
        std::uint8_t length = 0;  // 0 = empty
        char bytes[23];
    };
    std::array<RealText, 16> reals_{};
};

// Paints one fragment and its children. `mcid` is present for tagged output.
void paint_fragment(writer::Content& content, const layout::fragment::Fragment& fragment,
                    const PaintCtx& context, std::int32_t* mcid, bool artifact);
void paint_fragment(writer::Content& content, const layout::fragment::Fragment& fragment,
                    const PaintCtx& context, PaintCache& cache, std::int32_t* mcid,
                    bool artifact);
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

// A translucent colour (alpha 1 to 254) as it looks over white paper, opaque:
// each component c becomes c·a + 255·(1 − a) with a = alpha / 255, rounded.
// Other colours are returned unchanged. The file carries no transparency, so
// what lies beneath a translucent colour does not show through it.
std::uint32_t over_white(std::uint32_t colour);

// rg, or k in DeviceCMYK, of the colour blended over white (over_white).
void set_fill(writer::Content& content, std::uint32_t colour, bool cmyk);

}  // namespace vellum::emit::color
