#include "page.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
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

// A glyph id as it stands inside a string of a TJ array.
PaintCache::GlyphCode glyph_code(std::uint16_t id) {
    PaintCache::GlyphCode code{};
    char* w = code.bytes;
    const auto high = static_cast<unsigned char>(id >> 8);
    const auto low = static_cast<unsigned char>(id & 0xFF);
    if (high < 0x80 && low < 0x80) {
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
    } else {
        static constexpr char HEX[] = "0123456789ABCDEF";
        const char hex[4] = {HEX[high >> 4], HEX[high & 0xF], HEX[low >> 4], HEX[low & 0xF]};
        std::memcpy(w, hex, 4);
        w += 4;
        code.hex = true;
    }
    code.length = static_cast<std::uint8_t>(w - code.bytes);
    return code;
}

// Writes `n` hundredths ("-12.5" for -1250) at `out`; returns its end.
char* write_hundredths(char* out, std::int64_t n) {
    if (n < 0) {
        *out++ = '-';
        n = -n;
    }
    const auto whole = static_cast<std::uint64_t>(n / 100);
    const auto cents = static_cast<unsigned>(n % 100);
    out = std::to_chars(out, out + 20, whole).ptr;
    if (cents != 0) {
        *out++ = '.';
        *out++ = static_cast<char>('0' + cents / 10);
        if (cents % 10 != 0) *out++ = static_cast<char>('0' + cents % 10);
    }
    return out;
}

// An adjustment of more numbers than this, or beyond MAX_ADJUSTMENT
// thousandths of an em (whose hundredths would not fit the integers they
// are rounded in), starts a new text position instead.
constexpr std::int64_t MAX_PARTS = 8;
constexpr double MAX_ADJUSTMENT = 1e9;
// Room one glyph takes at most in a TJ array: a new text position (a Td
// with two reals, closing and opening the array), an adjustment, string
// delimiters and its code; and each blank after it.
constexpr std::size_t GLYPH_ROOM = 2 * writer::FLOAT_ROOM + MAX_PARTS * 24 + 32;
constexpr std::size_t BLANK_ROOM = 8;

// Writes an adjustment of `n` hundredths as numbers each smaller than
// `limit` hundredths (no limit when it is 0), which add up to it: readers
// that guess word breaks from TJ numbers (pypdf among them) take one of half
// a space or more for a break, and a wide kern is none.
char* write_adjustment(char* out, std::int64_t n, std::int64_t limit) {
    const std::int64_t magnitude = n < 0 ? -n : n;
    const std::int64_t parts = limit > 1 ? (magnitude + limit - 2) / (limit - 1) : 1;
    for (std::int64_t k = 0; k < parts; ++k) {
        // Parts as even as integers allow: the first ones take the remainder.
        std::int64_t part = magnitude / parts + (k < magnitude % parts ? 1 : 0);
        if (k > 0) *out++ = ' ';
        out = write_hundredths(out, n < 0 ? -part : part);
    }
    return out;
}

// The state of the TJ arrays of one text run, kept across the chunks it is
// written in. The pen is followed as a reader computes it from the written
// numbers and the font's widths, so each adjustment aims at the glyph's own
// position and rounding never accumulates.
struct TextCursor {
    double line_x = 0;  // the current line's start (Td), as written
    double line_y = 0;
    double pen = 0;     // where the next glyph is shown
    std::uint32_t y_bits = 0;  // the glyph baseline offset of the open array
    bool started = false;      // a Td was written
    bool in_array = false;
    char string = 0;           // the open string's closing delimiter, or 0
};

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

// A text run as TJ arrays: one text position (Td) per stretch of glyphs on
// one baseline, the glyphs' codes in strings, and a number before a glyph
// wherever the pen does not reach it by itself (kerning, letter-spacing,
// word breaks wider than their blanks). The blanks of a word break are the
// face's space glyph, drawn right after the glyph before the break. Every
// glyph stays within a few thousandths of a point of where layout put it.
void paint_text(Content& content, const Fragment& fragment,
                const layout::fragment::TextContent& text, const PaintCtx& ctx,
                PaintCache& cache) {
    if (text.color.a == 0) return;
    const auto font = ctx.font_store.find(text.face);
    if (!font) throw error::InternalError("face was collected before emission");
    start_run(content, *font, text, ctx, cache);
    // Letter-spacing is the character spacing, which a reader adds after
    // every glyph, blanks included (PDF §9.3.2), as layout did.
    const float char_spacing = PT * text.letter_spacing;
    const bool spaced = char_spacing != 0 && std::isfinite(char_spacing);
    if (spaced) content.real_op({char_spacing}, "Tc");
    const PaintCache::FontCodes& codes = cache.font_codes(ctx.font_store, *font);
    const std::span<const layout::fragment::PositionedGlyph> run = text.glyph_run();
    // Thousandths of an em in points, as a reader takes them from Tf.
    const double unit = static_cast<double>(PT * text.size) / 1000.0;
    // A run of no size cannot move its pen: every glyph takes its own Td.
    const bool sized = unit > 0 && std::isfinite(unit);
    // Room for a bounded number of glyphs at a time, however long the run.
    constexpr std::size_t CHUNK = 4096;
    std::string& out = content.bytes;
    bool uncollected = false;
    TextCursor cursor;
    for (std::size_t from = 0; from < run.size() && !uncollected; from += CHUNK) {
        const auto glyphs = run.subspan(from, std::min(CHUNK, run.size() - from));
        std::size_t blanks = 0;
        for (const auto& glyph : glyphs) blanks += glyph.spaces_after;
        const std::size_t start = out.size();
        const std::size_t room = glyphs.size() * GLYPH_ROOM + blanks * BLANK_ROOM;
        out.resize_and_overwrite(start + room, [&](char* buf, std::size_t) {
            // Everything the loop reads is held in locals: the bytes it
            // writes could otherwise alias any of it.
            const bool skip_notdef = ctx.skip_notdef;
            const float fx = fragment.x;
            const float fy = fragment.y;
            const float page_h = ctx.page_height;
            const PaintCache::GlyphCode* const code_table = codes.codes.data();
            const float* const width_table = codes.widths.data();
            const std::size_t code_count = codes.codes.size();
            const PaintCache::GlyphCode space = codes.space;
            const double tc = spaced ? static_cast<double>(char_spacing) : 0.0;
            const double space_advance = static_cast<double>(codes.space_width) * unit + tc;
            // Below half the space's width, in hundredths of thousandths of
            // an em (none without a space).
            const auto limit = static_cast<std::int64_t>(codes.space_width * 50);
            const double widest = limit > 1 ? static_cast<double>((limit - 1) * MAX_PARTS - 1) / 100
                                            : MAX_ADJUSTMENT;
            TextCursor c = cursor;
            char* w = buf + start;
            const auto close_string = [&] {
                if (c.string != 0) *w++ = c.string;
                c.string = 0;
            };
            const auto put = [&](const PaintCache::GlyphCode& code) {
                const char closing = code.hex ? '>' : ')';
                if (c.string != closing) {
                    close_string();
                    *w++ = code.hex ? '<' : '(';
                    c.string = closing;
                }
                std::memcpy(w, code.bytes, sizeof code.bytes);
                w += code.length;
            };
            for (const auto& glyph : glyphs) {
                const std::uint16_t id = glyph.glyph_id;
                if (id >= code_count || code_table[id].length == 0) {
                    uncollected = true;  // thrown once the string is whole again
                    break;
                }
                const float x = PT * (fx + glyph.x);
                const double adjustment = sized ? (c.pen - x) / unit : 0.0;
                const std::uint32_t y_bits = std::bit_cast<std::uint32_t>(glyph.y);
                if (!c.in_array || y_bits != c.y_bits || !sized ||
                    !(std::abs(adjustment) < widest)) {
                    close_string();
                    if (c.in_array) {
                        std::memcpy(w, "]TJ\n", 4);
                        w += 4;
                    }
                    const float y = page_h - PT * (fy + glyph.y);
                    float dx = x;
                    float dy = y;
                    if (c.started) {
                        dx = static_cast<float>(x - c.line_x);
                        dy = static_cast<float>(y - c.line_y);
                    }
                    w = writer::write_real(w, dx);
                    *w++ = ' ';
                    w = writer::write_real(w, dy);
                    std::memcpy(w, " Td\n[", 5);
                    w += 5;
                    c.line_x += dx;
                    c.line_y += dy;
                    c.pen = c.line_x;
                    c.started = true;
                    c.in_array = true;
                    c.y_bits = y_bits;
                } else {
                    // A positive number moves the next glyph left (PDF §9.4.3).
                    const auto hundredths = static_cast<std::int64_t>(std::llround(adjustment * 100));
                    if (hundredths != 0) {
                        close_string();
                        w = write_adjustment(w, hundredths, limit);
                        c.pen -= static_cast<double>(hundredths) / 100 * unit;
                    }
                }
                if (!skip_notdef || id != 0) {
                    put(code_table[id]);
                    c.pen += static_cast<double>(width_table[id]) * unit + tc;
                }
                if (glyph.spaces_after != 0 && space.length != 0) {
                    for (std::uint32_t b = 0; b < glyph.spaces_after; ++b) put(space);
                    c.pen += glyph.spaces_after * space_advance;
                }
            }
            cursor = c;
            return static_cast<std::size_t>(w - buf);
        });
    }
    if (uncollected) throw error::InternalError("glyph was collected for this face");
    if (cursor.string != 0) out.push_back(cursor.string);
    if (cursor.in_array) out += "]TJ\n";
    if (spaced) out += "0 Tc\n";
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

const PaintCache::FontCodes& PaintCache::font_codes(const fonts::FontStore& store,
                                                   std::size_t font) {
    if (font < font_codes_.size() && !font_codes_[font].codes.empty()) return font_codes_[font];
    const std::span<const std::int32_t> ids = store.remap_table(font);
    if (font_codes_.size() <= font) font_codes_.resize(font + 1);
    FontCodes& codes = font_codes_[font];
    const text::font::FontFace& face = store.fonts.at(font).face;
    codes.codes.assign(ids.size(), GlyphCode{});
    codes.widths.assign(ids.size(), 0.0f);
    for (std::size_t g = 0; g < ids.size(); ++g) {
        if (ids[g] < 0) continue;
        codes.codes[g] = glyph_code(static_cast<std::uint16_t>(ids[g]));
        codes.widths[g] = fonts::glyph_width(face, static_cast<std::uint16_t>(g));
    }
    if (const auto space = store.space_glyph(font); space && *space < ids.size() && ids[*space] >= 0) {
        codes.space = codes.codes[*space];
        codes.space_width = codes.widths[*space];
    }
    return codes;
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

bool draws_notdef(bool pdf_a, bool pdf_ua) { return !pdf_a && !pdf_ua; }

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
            // On a stack of its own: `stack` holds the rest of this walk.
            layout::fragment::for_each_in_order(fragment, [&](const Fragment& f) {
                paint_one(content, f, ctx, cache, mcid, true);
            });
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
