#include "page.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "../error.hpp"
#include "ua.hpp"

namespace vellum::emit::page {

using layout::fragment::Fragment;
using writer::Content;
using writer::Dict;

namespace {

constexpr float PT = 0.75f;  // points per CSS pixel
constexpr std::uint32_t OPAQUE_BLACK = 0xFF000000u;

bool decorated(const layout::fragment::BoxContent& box) {
    if (box.background) return true;
    return std::any_of(std::begin(box.borders), std::end(box.borders),
                       [](const auto& side) { return side.width != 0; });
}

// The bytes a literal string holds as they are: below 0x80 and none of
// ( ) \ CR.
constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> plain{};
    for (std::size_t b = 0; b < 0x80; ++b)
        plain[b] = b != '(' && b != ')' && b != '\\' && b != '\r';
    return plain;
}();

bool plain(unsigned char b) { return PLAIN[b]; }

// Room one glyph's two operations take at most.
constexpr std::size_t GLYPH_ROOM = 8 + 2 * writer::FLOAT_ROOM + 4 + 10;

// "1 0 0 1 x y Tm" and "<id> Tj", each with its LF, at `w` (GLYPH_ROOM bytes of
// room); the text of y is given. Returns the end. The glyph id is two bytes,
// high byte first: a literal string when both are below 0x80, hexadecimal
// otherwise.
char* write_glyph(char* w, float x, const char* y_text, std::size_t y_length, std::uint16_t id) {
    std::memcpy(w, "1 0 0 1 ", 8);
    w = writer::write_real(w + 8, x);
    *w++ = ' ';
    // A fixed-size copy for the usual short text (the room allows it).
    if (y_length <= 16) {
        std::memcpy(w, y_text, 16);
    } else {
        std::memcpy(w, y_text, y_length);
    }
    w += y_length;
    std::memcpy(w, " Tm\n", 4);
    w += 4;
    const auto high = static_cast<unsigned char>(id >> 8);
    const auto low = static_cast<unsigned char>(id & 0xFF);
    if (plain(high) && plain(low)) {
        const char literal[4] = {'(', static_cast<char>(high), static_cast<char>(low), ')'};
        std::memcpy(w, literal, 4);
        w += 4;
    } else if (high < 0x80 && low < 0x80) {
        *w++ = '(';
        for (const unsigned char b : {high, low}) {
            if (b == '(' || b == ')' || b == '\\') {
                *w++ = '\\';
                *w++ = static_cast<char>(b);
            } else if (b == '\r') {  // a raw CR would be read back as LF
                *w++ = '\\';
                *w++ = 'r';
            } else {
                *w++ = static_cast<char>(b);
            }
        }
        *w++ = ')';
    } else {
        static constexpr char HEX[] = "0123456789ABCDEF";
        const char hex[6] = {'<', HEX[high >> 4], HEX[high & 0xF],
                             HEX[low >> 4], HEX[low & 0xF], '>'};
        std::memcpy(w, hex, 6);
        w += 6;
    }
    std::memcpy(w, " Tj\n", 4);
    return w + 4;
}

void paint_text(Content& content, const Fragment& fragment,
                const layout::fragment::TextContent& text, const PaintCtx& ctx) {
    if (text.color.a == 0) return;
    const auto font = ctx.font_store.find(text.face);
    if (!font) throw error::InternalError("face was collected before emission");
    const float h = ctx.page_height;
    content.bytes += "BT\n/F";
    writer::push_int(content.bytes, static_cast<std::int64_t>(*font));
    content.bytes.push_back(' ');
    writer::push_real(content.bytes, PT * text.size);
    content.bytes += " Tf\n";
    color::set_fill(content, pack(text.color), ctx.cmyk);
    // The two operations per glyph are the bulk of every content stream, so
    // they are formatted straight into it (the same text `Content::op` would
    // write for these operands) in room made once for many glyphs; the
    // baseline's text is reused while it holds.
    const auto ids = ctx.font_store.remap_table(*font);
    const std::span<const layout::fragment::PositionedGlyph> run = text.glyph_run();
    // Room for a bounded number of glyphs at a time, however long the run.
    constexpr std::size_t CHUNK = 4096;
    std::string& out = content.bytes;
    bool uncollected = false;
    bool have_y = false;
    float last_y = 0;
    char y_text[writer::FLOAT_ROOM];
    std::size_t y_length = 0;
    for (std::size_t from = 0; from < run.size() && !uncollected; from += CHUNK) {
        const auto glyphs = run.subspan(from, std::min(CHUNK, run.size() - from));
        const std::size_t start = out.size();
        out.resize_and_overwrite(start + glyphs.size() * GLYPH_ROOM, [&](char* buf, std::size_t) {
            char* w = buf + start;
            for (const auto& glyph : glyphs) {
                // PDF/A forbids showing .notdef; its advance is kept because every
                // glyph is positioned on its own.
                if (ctx.pdf_a && glyph.glyph_id == 0) continue;
                if (glyph.glyph_id >= ids.size() || ids[glyph.glyph_id] < 0) {
                    uncollected = true;  // thrown once the string is whole again
                    break;
                }
                const auto id = static_cast<std::uint16_t>(ids[glyph.glyph_id]);
                const float x = PT * (fragment.x + glyph.x);
                const float y = h - PT * (fragment.y + glyph.y);
                if (!have_y || last_y != y) {
                    have_y = true;
                    last_y = y;
                    y_length = static_cast<std::size_t>(writer::write_real(y_text, y) - y_text);
                }
                w = write_glyph(w, x, y_text, y_length, id);
            }
            return static_cast<std::size_t>(w - buf);
        });
    }
    if (uncollected) throw error::InternalError("glyph was collected for this face");
    content.bytes += "ET\n";
}

void paint_image(Content& content, const Fragment& fragment,
                 const layout::fragment::ImageContent& image, const PaintCtx& ctx) {
    const auto index = ctx.image_store.find(image.src);
    if (!index) return;
    content.op({}, "q");
    content.op({PT * fragment.width, 0, 0, PT * fragment.height, PT * fragment.x,
                ctx.page_height - PT * (fragment.y + fragment.height)},
               "cm");
    content.op({writer::name("Im" + std::to_string(*index))}, "Do");
    content.op({}, "Q");
}

void paint_box(Content& content, const Fragment& fragment, const layout::fragment::BoxContent& box,
               const PaintCtx& ctx) {
    const float b = ctx.page_height - PT * (fragment.y + fragment.height);
    const float l = PT * fragment.x;
    const float w = PT * fragment.width;
    const float h = PT * fragment.height;
    if (box.background) graphics::fill_rect(content, l, b, w, h, pack(*box.background), ctx.cmyk);
    for (int side = 0; side < 4; ++side) {
        const auto& border = box.borders[side];
        if (border.width == 0) continue;
        const float t = PT * static_cast<float>(border.width);
        const std::uint32_t colour = border.color ? pack(*border.color) : OPAQUE_BLACK;
        switch (side) {
            case 0: graphics::fill_rect(content, l, b + h - t, w, t, colour, ctx.cmyk); break;
            case 1: graphics::fill_rect(content, l + w - t, b, t, h, colour, ctx.cmyk); break;
            case 2: graphics::fill_rect(content, l, b, w, t, colour, ctx.cmyk); break;
            default: graphics::fill_rect(content, l, b, t, h, colour, ctx.cmyk); break;
        }
    }
}

void paint_one(Content& content, const Fragment& fragment, const PaintCtx& ctx,
               std::int32_t* mcid, bool artifact) {
    if (mcid == nullptr) {
        paint_content(content, fragment, ctx);
        return;
    }
    const bool marked = fragment.text() != nullptr || fragment.image() != nullptr;
    if (marked && !artifact) {
        if (*mcid == INT32_MAX) throw error::InternalError("marked-content ids fit 32 bits");
        Dict properties;
        properties.set("MCID", (*mcid)++);
        content.op({writer::name("P"), std::move(properties)}, "BDC");
        paint_content(content, fragment, ctx);
        content.op({}, "EMC");
    } else if (marked || (fragment.box() != nullptr && decorated(*fragment.box()))) {
        ua::begin_artifact(content);
        paint_content(content, fragment, ctx);
        content.op({}, "EMC");
    } else {
        paint_content(content, fragment, ctx);
    }
}

}  // namespace

std::uint32_t pack(const layout::value::Rgba& c) {
    return static_cast<std::uint32_t>(c.r) | static_cast<std::uint32_t>(c.g) << 8 |
           static_cast<std::uint32_t>(c.b) << 16 | static_cast<std::uint32_t>(c.a) << 24;
}

void paint_content(Content& content, const Fragment& fragment, const PaintCtx& ctx) {
    if (const auto* text = fragment.text()) paint_text(content, fragment, *text, ctx);
    else if (const auto* image = fragment.image()) paint_image(content, fragment, *image, ctx);
    else if (const auto* box = fragment.box()) paint_box(content, fragment, *box, ctx);
}

void paint_fragment(Content& content, const Fragment& root, const PaintCtx& ctx,
                    std::int32_t* mcid, bool artifact) {
    // Tree order, a fragment before its children, without recursion.
    std::vector<const Fragment*> stack{&root};
    while (!stack.empty()) {
        const Fragment* fragment = stack.back();
        stack.pop_back();
        paint_one(content, *fragment, ctx, mcid, artifact);
        for (auto it = fragment->children.rbegin(); it != fragment->children.rend(); ++it)
            stack.push_back(&*it);
    }
}

}  // namespace vellum::emit::page

namespace vellum::emit::graphics {

void fill_rect(writer::Content& content, float x, float y, float width, float height,
               std::uint32_t colour, bool cmyk) {
    if ((colour >> 24) == 0) return;
    color::set_fill(content, colour, cmyk);
    content.real_op({x, y, width, height}, "re");
    content.bytes += "f\n";
}

}  // namespace vellum::emit::graphics

namespace vellum::emit::color {

namespace {

// The text of c / 255 for every 8-bit component c, as `writer::push_real`
// writes the float.
struct ComponentTexts {
    struct Text {
        char bytes[15];  // "0.101960786" is among the longest
        std::uint8_t length;
    };
    std::array<Text, 256> texts{};

    ComponentTexts() {
        for (std::size_t c = 0; c < texts.size(); ++c) {
            char buf[writer::FLOAT_ROOM];
            const auto length = static_cast<std::size_t>(
                writer::write_real(buf, static_cast<float>(c) / 255.0f) - buf);
            if (length > sizeof texts[c].bytes)
                throw error::InternalError("a component fits its text");
            std::memcpy(texts[c].bytes, buf, length);
            texts[c].length = static_cast<std::uint8_t>(length);
        }
    }
};

}  // namespace

void set_fill(writer::Content& content, std::uint32_t colour, bool cmyk) {
    const float r = static_cast<float>(colour & 0xFF) / 255.0f;
    const float g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    const float b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    if (!cmyk) {
        // The same text as an rg operation with r, g and b as float operands.
        static const ComponentTexts components;
        std::string& out = content.bytes;
        for (const std::uint32_t c : {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF}) {
            const auto& text = components.texts[c];
            out.append(text.bytes, text.length);
            out.push_back(' ');
        }
        out += "rg\n";
        return;
    }
    const float k = 1.0f - std::max({r, g, b});
    float c = 0, m = 0, y = 0;
    if (1.0f - k > 0.0f) {
        c = (1.0f - r - k) / (1.0f - k);
        m = (1.0f - g - k) / (1.0f - k);
        y = (1.0f - b - k) / (1.0f - k);
    }
    content.real_op({c, m, y, k}, "k");
}

}  // namespace vellum::emit::color
