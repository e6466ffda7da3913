#include "page.hpp"

#include <algorithm>
#include <array>
#include <bit>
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

// "<id> Tj" and LF for glyph id `id` of an embedded file: two bytes, high
// byte first, a literal string when both are below 0x80, hexadecimal
// otherwise.
PaintCache::GlyphText show_text(std::uint16_t id) {
    PaintCache::GlyphText text{};
    char* w = text.bytes;
    const auto high = static_cast<unsigned char>(id >> 8);
    const auto low = static_cast<unsigned char>(id & 0xFF);
    if (high < 0x80 && low < 0x80) {
        *w++ = '(';
        for (const unsigned char b : {high, low}) {
            if (plain(b)) {
                *w++ = static_cast<char>(b);
            } else if (b == '\r') {  // a raw CR would be read back as LF
                *w++ = '\\';
                *w++ = 'r';
            } else {
                *w++ = '\\';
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
    w += 4;
    text.length = static_cast<std::uint8_t>(w - text.bytes);
    return text;
}

// BT, Tf and the fill colour that open a text run, from the cache when
// an earlier run had the same font, size and colour.
void start_run(Content& content, std::size_t font, const layout::fragment::TextContent& text,
               const PaintCtx& ctx, PaintCache& cache) {
    const auto size_bits = std::bit_cast<std::uint32_t>(text.size);
    const std::uint32_t colour = pack(text.color);
    for (const auto& start : cache.run_starts) {
        if (start.font == font && start.size_bits == size_bits && start.colour == colour &&
            start.cmyk == ctx.cmyk) {
            content.bytes += start.text;
            return;
        }
    }
    Content opening;
    opening.bytes = "BT\n/F";
    writer::push_int(opening.bytes, static_cast<std::int64_t>(font));
    opening.bytes.push_back(' ');
    writer::push_real(opening.bytes, PT * text.size);
    opening.bytes += " Tf\n";
    color::set_fill(opening, colour, ctx.cmyk);
    content.bytes += opening.bytes;
    // A document has few text styles; past this many, the rest are formatted
    // each time.
    constexpr std::size_t MAX_RUN_STARTS = 64;
    if (cache.run_starts.size() < MAX_RUN_STARTS)
        cache.run_starts.push_back({font, size_bits, colour, ctx.cmyk, std::move(opening.bytes)});
}

void paint_text(Content& content, const Fragment& fragment,
                const layout::fragment::TextContent& text, const PaintCtx& ctx,
                PaintCache& cache) {
    if (text.color.a == 0) return;
    const auto font = ctx.font_store.find(text.face);
    if (!font) throw error::InternalError("face was collected before emission");
    const float h = ctx.page_height;
    start_run(content, *font, text, ctx, cache);
    // The two operations per glyph are the bulk of every content stream, so
    // they are formatted straight into it (the same text `Content::op` would
    // write for these operands) in room made once for many glyphs: "1 0 0 1
    // x y Tm" and LF, then the glyph's show operation. The text after x
    // (" y Tm" and LF) is reused while the baseline holds.
    const std::span<const PaintCache::GlyphText> shows = cache.glyph_texts(ctx.font_store, *font);
    const std::span<const layout::fragment::PositionedGlyph> run = text.glyph_run();
    // Room for a bounded number of glyphs at a time, however long the run.
    constexpr std::size_t CHUNK = 4096;
    std::string& out = content.bytes;
    bool uncollected = false;
    // The baseline's tail, " y Tm" and LF, and the glyph offset it was
    // made for; empty until the first glyph.
    std::uint32_t tail_y = 0;
    char tail[writer::FLOAT_ROOM + 8];
    std::size_t tail_length = 0;
    for (std::size_t from = 0; from < run.size() && !uncollected; from += CHUNK) {
        const auto glyphs = run.subspan(from, std::min(CHUNK, run.size() - from));
        const std::size_t start = out.size();
        out.resize_and_overwrite(start + glyphs.size() * GLYPH_ROOM, [&](char* buf, std::size_t) {
            // Everything the loop reads is held in locals: the bytes it
            // writes could otherwise alias any of it.
            const bool pdf_a = ctx.pdf_a;
            const float fx = fragment.x;
            const float fy = fragment.y;
            const float page_h = h;
            const PaintCache::GlyphText* const show_table = shows.data();
            const std::size_t show_count = shows.size();
            // The glyph's own baseline offset compared by its bits: the
            // fragment's is the same for the whole run, so equal bits give an
            // equal y and equal text.
            std::uint32_t last_y = tail_y;
            std::size_t length = tail_length;
            // Fixed-size copies of the usual short tails; the room allows them.
            constexpr std::size_t SHORT_TAIL = 32;
            char* w = buf + start;
            for (const auto& glyph : glyphs) {
                // PDF/A forbids showing .notdef; its advance is kept because every
                // glyph is positioned on its own.
                const std::uint16_t id = glyph.glyph_id;
                if (pdf_a && id == 0) continue;
                if (id >= show_count || show_table[id].length == 0) {
                    uncollected = true;  // thrown once the string is whole again
                    break;
                }
                const PaintCache::GlyphText& show = show_table[id];
                const float x = PT * (fx + glyph.x);
                if (length == 0 || last_y != std::bit_cast<std::uint32_t>(glyph.y)) {
                    last_y = std::bit_cast<std::uint32_t>(glyph.y);
                    const float y = page_h - PT * (fy + glyph.y);
                    tail[0] = ' ';
                    char* end = writer::write_real(tail + 1, y);
                    std::memcpy(end, " Tm\n", 4);
                    length = static_cast<std::size_t>(end + 4 - tail);
                }
                std::memcpy(w, "1 0 0 1 ", 8);
                w = writer::write_real(w + 8, x);
                if (length <= SHORT_TAIL) {
                    std::memcpy(w, tail, SHORT_TAIL);
                } else {
                    std::memcpy(w, tail, length);
                }
                w += length;
                std::memcpy(w, show.bytes, sizeof show.bytes);
                w += show.length;
            }
            tail_y = last_y;
            tail_length = length;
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

// A filled rectangle: the fill colour, "x y width height re" and LF, "f"
// and LF (nothing at alpha 0), its numbers from the cache.
void fill_rect(Content& content, PaintCache& cache, float x, float y, float width, float height,
               std::uint32_t colour, bool cmyk) {
    if ((colour >> 24) == 0) return;
    color::set_fill(content, colour, cmyk);
    const std::size_t start = content.bytes.size();
    content.bytes.resize_and_overwrite(
        start + 4 * (writer::FLOAT_ROOM + 1) + 5, [&](char* buf, std::size_t) {
            char* w = buf + start;
            for (const float v : {x, y, width, height}) {
                w = cache.write_real(w, v);
                *w++ = ' ';
            }
            std::memcpy(w, "re\nf\n", 5);
            return static_cast<std::size_t>(w + 5 - buf);
        });
}

void paint_box(Content& content, const Fragment& fragment, const layout::fragment::BoxContent& box,
               const PaintCtx& ctx, PaintCache& cache) {
    const float b = ctx.page_height - PT * (fragment.y + fragment.height);
    const float l = PT * fragment.x;
    const float w = PT * fragment.width;
    const float h = PT * fragment.height;
    if (box.background) fill_rect(content, cache, l, b, w, h, pack(*box.background), ctx.cmyk);
    for (int side = 0; side < 4; ++side) {
        const auto& border = box.borders[side];
        if (border.width == 0) continue;
        const float t = PT * static_cast<float>(border.width);
        const std::uint32_t colour = border.color ? pack(*border.color) : OPAQUE_BLACK;
        switch (side) {
            case 0: fill_rect(content, cache, l, b + h - t, w, t, colour, ctx.cmyk); break;
            case 1: fill_rect(content, cache, l + w - t, b, t, h, colour, ctx.cmyk); break;
            case 2: fill_rect(content, cache, l, b, w, t, colour, ctx.cmyk); break;
            default: fill_rect(content, cache, l, b, t, h, colour, ctx.cmyk); break;
        }
    }
}

// The fragment's own content only.
void paint_own(Content& content, const Fragment& fragment, const PaintCtx& ctx,
               PaintCache& cache) {
    if (const auto* text = fragment.text()) paint_text(content, fragment, *text, ctx, cache);
    else if (const auto* image = fragment.image()) paint_image(content, fragment, *image, ctx);
    else if (const auto* box = fragment.box()) paint_box(content, fragment, *box, ctx, cache);
}

void paint_one(Content& content, const Fragment& fragment, const PaintCtx& ctx,
               PaintCache& cache, std::int32_t* mcid, bool artifact) {
    if (mcid == nullptr) {
        paint_own(content, fragment, ctx, cache);
        return;
    }
    const bool marked = fragment.text() != nullptr || fragment.image() != nullptr;
    if (marked && !artifact) {
        if (*mcid == INT32_MAX) throw error::InternalError("marked-content ids fit 32 bits");
        Dict properties;
        properties.set("MCID", (*mcid)++);
        content.op({writer::name("P"), std::move(properties)}, "BDC");
        paint_own(content, fragment, ctx, cache);
        content.op({}, "EMC");
    } else if (marked || (fragment.box() != nullptr && decorated(*fragment.box()))) {
        ua::begin_artifact(content);
        paint_own(content, fragment, ctx, cache);
        content.op({}, "EMC");
    } else {
        paint_own(content, fragment, ctx, cache);
    }
}

}  // namespace

std::span<const PaintCache::GlyphText> PaintCache::glyph_texts(const fonts::FontStore& store,
                                                               std::size_t font) {
    if (font < glyph_texts_.size() && !glyph_texts_[font].empty()) return glyph_texts_[font];
    const std::span<const std::int32_t> ids = store.remap_table(font);
    if (glyph_texts_.size() <= font) glyph_texts_.resize(font + 1);
    std::vector<GlyphText>& texts = glyph_texts_[font];
    texts.assign(ids.size(), GlyphText{});
    for (std::size_t g = 0; g < ids.size(); ++g) {
        if (ids[g] >= 0) texts[g] = show_text(static_cast<std::uint16_t>(ids[g]));
    }
    return texts;
}

char* PaintCache::write_real(char* out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    RealText& slot = reals_[(bits * 0x9E3779B1u) >> 28];
    if (slot.length != 0 && slot.bits == bits) {
        std::memcpy(out, slot.bytes, sizeof slot.bytes);
        return out + slot.length;
    }
    char* end = writer::write_real(out, value);
    const auto length = static_cast<std::size_t>(end - out);
    if (length <= sizeof slot.bytes) {
        slot.bits = bits;
        slot.length = static_cast<std::uint8_t>(length);
        std::memcpy(slot.bytes, out, length);
    }
    return end;
}

std::uint32_t pack(const layout::value::Rgba& c) {
    return static_cast<std::uint32_t>(c.r) | static_cast<std::uint32_t>(c.g) << 8 |
           static_cast<std::uint32_t>(c.b) << 16 | static_cast<std::uint32_t>(c.a) << 24;
}

void paint_content(Content& content, const Fragment& fragment, const PaintCtx& ctx) {
    PaintCache cache;
    paint_own(content, fragment, ctx, cache);
}

void paint_fragment(Content& content, const Fragment& root, const PaintCtx& ctx,
                    std::int32_t* mcid, bool artifact) {
    PaintCache cache;
    paint_fragment(content, root, ctx, cache, mcid, artifact);
}

void paint_fragment(Content& content, const Fragment& root, const PaintCtx& ctx,
                    PaintCache& cache, std::int32_t* mcid, bool artifact) {
    if (mcid == nullptr || artifact) {
        layout::fragment::for_each_in_order(root, cache.stack, [&](const Fragment& fragment) {
            paint_one(content, fragment, ctx, cache, mcid, artifact);
        });
        return;
    }
    // Tagged: a table header row repeated above its table's continuation is
    // drawn again but read once, where the table begins: here it is an
    // artifact, subtree and all.
    auto& stack = cache.stack;
    stack.assign(1, &root);
    while (!stack.empty()) {
        const Fragment& fragment = *stack.back();
        stack.pop_back();
        if (const auto* box = fragment.box(); box != nullptr && box->repeated) {
            PaintCache::Stack saved = std::move(stack);
            paint_fragment(content, fragment, ctx, cache, mcid, true);
            stack = std::move(saved);
            continue;
        }
        paint_one(content, fragment, ctx, cache, mcid, false);
        for (auto it = fragment.children.rbegin(); it != fragment.children.rend(); ++it)
            stack.push_back(&*it);
    }
}

}  // namespace vellum::emit::page

namespace vellum::emit::graphics {

void fill_rect(writer::Content& content, float x, float y, float width, float height,
               std::uint32_t colour, bool cmyk) {
    page::PaintCache cache;
    page::fill_rect(content, cache, x, y, width, height, colour, cmyk);
}

}  // namespace vellum::emit::graphics

namespace vellum::emit::color {

namespace {

// The text of c / 255 for every 8-bit component c, as `writer::push_real`
// writes the float, and a space.
struct ComponentTexts {
    struct Text {
        char bytes[15];  // "0.101960786 " is among the longest
        std::uint8_t length;
    };
    std::array<Text, 256> texts{};

    ComponentTexts() {
        for (std::size_t c = 0; c < texts.size(); ++c) {
            char buf[writer::FLOAT_ROOM];
            const auto length = static_cast<std::size_t>(
                writer::write_real(buf, static_cast<float>(c) / 255.0f) - buf);
            if (length + 1 > sizeof texts[c].bytes)
                throw error::InternalError("a component fits its text");
            std::memcpy(texts[c].bytes, buf, length);
            texts[c].bytes[length] = ' ';
            texts[c].length = static_cast<std::uint8_t>(length + 1);
        }
    }
};

}  // namespace

std::uint32_t over_white(std::uint32_t colour) {
    const std::uint32_t a = colour >> 24;
    if (a == 0 || a == 255) return colour;
    std::uint32_t blended = 0xFF000000u;
    for (const unsigned shift : {0u, 8u, 16u}) {
        const std::uint32_t c = (colour >> shift) & 0xFF;
        // (c·a + 255·(255 − a)) / 255 rounded: the quotient is never halfway
        // between two integers, as 255 is odd.
        blended |= ((c * a + 255 * (255 - a) + 127) / 255) << shift;
    }
    return blended;
}

void set_fill(writer::Content& content, std::uint32_t colour, bool cmyk) {
    // Blended before any conversion, so RGB and CMYK show the same tint.
    colour = over_white(colour);
    if (!cmyk) {
        // The same text as an rg operation with r, g and b as float operands,
        // each component's text copied at a fixed size (the room allows it).
        static const ComponentTexts components;
        std::string& out = content.bytes;
        const std::size_t start = out.size();
        using Text = ComponentTexts::Text;
        out.resize_and_overwrite(start + 3 * sizeof(Text) + 3, [&](char* buf, std::size_t) {
            char* w = buf + start;
            for (const std::uint32_t c : {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF}) {
                const Text& text = components.texts[c];
                std::memcpy(w, text.bytes, sizeof text.bytes);
                w += text.length;
            }
            std::memcpy(w, "rg\n", 3);
            return static_cast<std::size_t>(w + 3 - buf);
        });
        return;
    }
    const float r = static_cast<float>(colour & 0xFF) / 255.0f;
    const float g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    const float b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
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
