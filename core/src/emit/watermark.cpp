/*
 * Paints a page watermark, either text or an image, inside its own q/Q pair. For PDF/UA it also
 * wraps the watermark in an Artifact marked-content sequence, which keeps it out of the structure
 * tree. draw picks the variant. draw_image places the image XObject either centred or tiled from
 * the page origin. draw_text rotates the text about the page centre and sets each glyph with its
 * own text matrix. Fonts and images are looked up in the stores that DrawCtx carries.
 */
#include "watermark.hpp"

#include <cmath>
#include <string>

#include "../error.hpp"
#include "page.hpp"
#include "ua.hpp"

namespace vellum::emit::watermark {

namespace {

constexpr float PT = 0.75f;

void draw_image(writer::Content& content, const ImageWatermark& mark, const DrawCtx& ctx) {
    const auto index = ctx.image_store.find(mark.src);
    // An image missing from the store draws nothing and raises no error, unlike a missing font in
    // draw_text.
    if (!index) return;
    const auto& image = ctx.image_store.images[*index].image;
    const float w = PT * static_cast<float>(image.width);
    const float h = PT * static_cast<float>(image.height);
    // An empty image draws nothing (tiling it would never advance).
    if (!(w > 0) || !(h > 0)) return;
    // The resource name is "Im" plus the store index, so index 3 gives /Im3.
    const std::string name = "Im" + std::to_string(*index);
    const float pw = ctx.page_width;
    const float ph = ctx.page_height;
    if (!mark.tile) {
        // Centred: on a page 600 wide, an image 200 wide is placed at x = 200.
        draw_xobject(content, name, w, h, (pw - w) / 2, (ph - h) / 2);
        return;
    }
    if (!(pw > 0) || !(ph > 0)) return;
    // Positions from integer counts, so that a huge page cannot stall the
    // loop on float rounding.
    for (std::uint64_t row = 0;; ++row) {
        // Multiplying the integer count in double avoids a running y += h, which stops growing
        // once h falls below the float spacing at y.
        const float y = static_cast<float>(static_cast<double>(row) * h);
        if (!(y < ph)) break;
        for (std::uint64_t col = 0;; ++col) {
            const float x = static_cast<float>(static_cast<double>(col) * w);
            if (!(x < pw)) break;
            draw_xobject(content, name, w, h, x, y);
        }
    }
}

void draw_text(writer::Content& content, const TextWatermark& mark, const DrawCtx& ctx) {
    const auto font = ctx.font_store.find(mark.face);
    if (!font) throw error::InternalError("face was collected before emission");
    const auto glyphs = mark.face.shape(mark.text);
    const float s = PT * mark.size;
    // A face that reports zero units per em is scaled as if it had 1000.
    const float upem = mark.face.units_per_em ? static_cast<float>(mark.face.units_per_em) : 1000.0f;
    const float u = s / upem;
    float advance = 0;
    for (const auto& g : glyphs) advance += static_cast<float>(g.x_advance);
    const float t = u * advance;
    const float cx = ctx.page_width / 2;
    const float cy = ctx.page_height / 2;
    // std::cos and std::sin take radians, so the angle is scaled into radians first.
    const float theta = mark.angle * 0.017453292f;
    const float cos_t = std::cos(theta);
    const float sin_t = std::sin(theta);
    // A rotation about the page centre: the translation is c minus R·c, so (cx, cy) maps onto
    // itself.
    content.op({cos_t, sin_t, -sin_t, cos_t, cx - cx * cos_t + cy * sin_t,
                cy - cx * sin_t - cy * cos_t},
               "cm");
    content.op({}, "BT");
    content.op({writer::name("F" + std::to_string(*font)), s}, "Tf");
    color::set_fill(content, page::pack(mark.color), ctx.cmyk);
    // The text is centred horizontally on its total advance and vertically on the midpoint between
    // ascender and descender.
    float x = cx - t / 2;
    const float y = cy - u * static_cast<float>(mark.face.ascender + mark.face.descender) / 2;
    for (const auto& g : glyphs) {
        // Glyph 0 is skipped unless draws_notdef allows it, but its advance still moves the pen
        // below.
        if (page::draws_notdef(ctx.pdf_a, ctx.pdf_ua) || g.glyph_id != 0) {
            const std::uint16_t id = ctx.font_store.remap(*font, g.glyph_id);
            // The remapped id is written as a two-byte code, high byte first.
            const std::string bytes{static_cast<char>(id >> 8), static_cast<char>(id & 0xFF)};
            content.op({1, 0, 0, 1, x, y}, "Tm");
            // A literal string is used when both bytes are below 0x80, and a hex string otherwise.
            content.op({(id >> 8) < 0x80 && (id & 0xFF) < 0x80 ? writer::literal(bytes)
                                                                : writer::hex(bytes)},
                       "Tj");
        }
        x += u * static_cast<float>(g.x_advance);
    }
    content.op({}, "ET");
}

}  // namespace

void draw_xobject(writer::Content& content, std::string_view name, float width, float height,
                  float x, float y) {
    content.op({}, "q");
    content.op({width, 0, 0, height, x, y}, "cm");
    content.op({writer::name(name)}, "Do");
    content.op({}, "Q");
}

void draw(writer::Content& content, const Watermark& watermark, const DrawCtx& ctx) {
    // The Artifact BMC opened here is closed by the EMC after Q, so the marked content brackets
    // the whole saved state.
    if (ctx.pdf_ua) ua::begin_artifact(content);
    content.op({}, "q");
    // The GSwm graphics state is selected only outside PDF/A.
    if (!ctx.pdf_a) content.op({writer::name("GSwm")}, "gs");
    if (const auto* text = std::get_if<std::shared_ptr<const TextWatermark>>(&watermark)) {
        // A null text pointer draws nothing, but the q/Q pair and any artifact markers are still
        // written.
        if (*text) draw_text(content, **text, ctx);
    } else {
        draw_image(content, std::get<ImageWatermark>(watermark), ctx);
    }
    content.op({}, "Q");
    if (ctx.pdf_ua) content.op({}, "EMC");
}

}  // namespace vellum::emit::watermark
