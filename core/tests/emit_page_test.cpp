// Page painting, font subsets, image embedding and the watermark.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <variant>

#include "pdf_tools.hpp"

#include "emit/document.hpp"
#include "emit/fonts.hpp"
#include "emit/image.hpp"
#include "emit/page.hpp"
#include "emit/ua.hpp"
#include "emit/watermark.hpp"
#include "emit_test_util.hpp"

namespace vellum {
namespace {

using namespace test_emit;
using emit::writer::Content;
using test_pdf::as_text;

// True when needle occurs anywhere in haystack. An empty needle always matches, because
// std::string::find returns 0 for it.
bool has(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

// Reads a whole fixture from VELLUM_TEST_DATA/images in binary mode. A file that cannot be opened
// gives an empty vector rather than an error, so a misnamed fixture shows up later as a failed
// decode.
std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(VELLUM_TEST_DATA) + "/images/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Resolves sources to fixture files by name.
class Fixtures final : public image::ImageResolver {
public:
    // Loads every named fixture when the resolver is built. A name listed twice is read twice, and
    // the second read replaces the first under the same key.
    explicit Fixtures(std::vector<std::string> names) {
        for (auto& n : names) files_[n] = fixture(n);
    }
    // An unknown src gives nullopt and is not counted. Each hit raises resolved and hands back the
    // stored bytes as image::Bytes.
    std::optional<image::Bytes> resolve(std::string_view src) const override {
        auto it = files_.find(std::string(src));
        if (it == files_.end()) return std::nullopt;
        ++resolved;
        return image::Bytes(it->second);
    }
    // Mutable because resolve is const. It counts successful lookups only, so a test can see how
    // often the store asked for an image.
    mutable int resolved = 0;

private:
    std::map<std::string, std::vector<std::uint8_t>> files_;
};

// Paints `fragment` on an A4 page (H = 841.8898) and returns the operations.
struct Painted {
    // The stores are kept beside the operations so a test can map glyph ids through the same
    // FontStore that wrote the codes.
    emit::fonts::FontStore fonts;
    emit::image::ImageStore images;
    std::string ops;
};

// Collects the fragment's glyphs and prepares the store before painting, the same order a document
// uses. The context carries the A4 page height in points and the CMYK and PDF/A switches. A
// non-null mcid is a running counter the painter advances for each marked text run, and artifact
// wraps the output as /Artifact.
Painted paint(const Fragment& fragment, bool cmyk = false, bool pdf_a = false,
              std::int32_t* mcid = nullptr, bool artifact = false) {
    Painted p;
    p.fonts.collect_fragment(fragment);
    p.fonts.prepare();
    Content content;
    emit::page::paint_fragment(content, fragment,
                               {p.fonts, p.images, 841.8898f, cmyk, pdf_a}, mcid, artifact);
    p.ops = content.bytes;
    return p;
}

// Builds one text fragment at origin (x, y) in Inter, in opaque black, from glyphs whose positions
// are relative to that origin. The painter scales these pixel values by 0.75 into points.
Fragment glyphs_at(std::vector<layout::fragment::PositionedGlyph> glyphs, float x, float y,
                   float size) {
    FragmentFields f;
    f.content = layout::fragment::TextContent{
        std::make_shared<const layout::fragment::GlyphRun>(std::move(glyphs)), builtin(INTER), size,
        Rgba{0, 0, 0, 255}};
    f.x = x;
    f.y = y;
    return Fragment(std::move(f));
}

// A glyph shown by a content stream, where a reader puts it: its code in
// the font and its position in points.
struct Shown {
    std::uint16_t code = 0;
    // Both coordinates are in points from the page's bottom-left corner, as Td and the pen place
    // them.
    double x = 0;
    double y = 0;
};

// Reads the text operations a painter writes (BT, Tf, Td, TJ, Tj; colours
// and marked content pass by) as a PDF reader does, following the pen with
// the widths of font 0 of `store`.
std::vector<Shown> shown_glyphs(const std::string& ops, const emit::fonts::FontStore& store) {
    // Every shown code is read as belonging to font 0. Advances come from the original face, found
    // by mapping each subset code back through remap.new_to_old.
    const auto& font = store.fonts.at(0);
    std::vector<Shown> shown;
    // size comes from the last Tf. line_x and line_y are the current line origin built up by Td,
    // and pen is the x where the next glyph starts.
    double size = 0, line_x = 0, line_y = 0, pen = 0;
    // numbers holds operands waiting for the next operator. array holds the items of the current
    // TJ array, or the lone string before a Tj.
    std::vector<double> numbers;
    std::vector<std::variant<double, std::string>> array;
    bool in_array = false;
    // Splits bytes into big-endian two-byte codes; a trailing odd byte is dropped. Each glyph is
    // recorded at the pen, which then advances by width·size/1000. For example, a width of 500 at
    // size 12 moves the pen 6 points.
    const auto show = [&](const std::string& bytes) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto code = static_cast<std::uint16_t>(
                static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]));
            shown.push_back({code, pen, line_y});
            pen += emit::fonts::glyph_width(font.face, font.remap.new_to_old.at(code)) * size / 1000;
        }
    };
    for (std::size_t i = 0; i < ops.size();) {
        const char ch = ops[i];
        if (ch == ' ' || ch == '\n') {
            ++i;
        } else if (ch == '(') {
            std::string bytes;
            for (++i; ops[i] != ')'; ++i) {
                if (ops[i] != '\\') {
                    bytes.push_back(ops[i]);
                    continue;
                }
                const char e = ops[++i];
                bytes.push_back(e == 'r' ? '\r' : e == 'n' ? '\n' : e);
            }
            // Steps past the closing parenthesis so it is not read as an operator.
            ++i;
            array.emplace_back(bytes);
        } else if (ch == '<' && ops[i + 1] != '<') {
            std::string bytes;
            const std::size_t close = ops.find('>', i);
            for (std::size_t k = i + 1; k + 1 < close; k += 2)
                bytes.push_back(static_cast<char>(std::stoi(ops.substr(k, 2), nullptr, 16)));
            i = close + 1;
            array.emplace_back(bytes);
        } else if (ch == '[') {
            // A new array drops the items left from the previous one.
            in_array = true;
            array.clear();
            ++i;
        } else if (ch == ']') {
            in_array = false;
            ++i;
        } else if (ch == '-' || ch == '.' || std::isdigit(static_cast<unsigned char>(ch))) {
            std::size_t end = i + 1;
            while (end < ops.size() && (ops[end] == '.' || std::isdigit(static_cast<unsigned char>(ops[end])))) ++end;
            const double v = std::stod(ops.substr(i, end - i));
            if (in_array) array.emplace_back(v);
            else numbers.push_back(v);
            i = end;
        } else {
            // Any other token runs until whitespace or the start of a string or array, so names
            // such as /F0 are read as tokens and simply not acted on.
            std::size_t end = i + 1;
            while (end < ops.size() && ops[end] != ' ' && ops[end] != '\n' && ops[end] != '[' &&
                   ops[end] != '(' && ops[end] != '<')
                ++end;
            const std::string op = ops.substr(i, end - i);
            i = end;
            // BT resets the text matrix, so the line and the pen start again at 0.
            if (op == "BT") line_x = line_y = pen = 0;
            // Only the size operand is kept; the font name before it is ignored, because every
            // code is read through font 0.
            if (op == "Tf") size = numbers.back();
            // Td moves relative to the start of the current line, not to the pen, so the pen
            // restarts at the new line origin.
            if (op == "Td") {
                line_x += numbers[numbers.size() - 2];
                line_y += numbers.back();
                pen = line_x;
            }
            // A TJ number moves the pen left by n/1000 of the size, so −250 at size 12 moves it 3
            // points right. Tj reuses the same loop on its single string.
            if (op == "TJ" || op == "Tj") {
                for (const auto& item : array) {
                    if (const auto* v = std::get_if<double>(&item)) pen -= *v / 1000 * size;
                    else show(std::get<std::string>(item));
                }
            }
            // Operands are dropped after every operator. Array items are kept only while an array
            // is still open.
            if (!in_array) array.clear();
            numbers.clear();
        }
    }
    return shown;
}

TEST(EmitPage, TextRunsAreTjArraysThatKeepEveryGlyphsPlace) {
    // Glyphs 36, 37, 38 of Inter at x offsets 0, 5, 11 and baseline 12.
    const auto p = paint(glyphs_at({{0, 12, 36}, {5, 12, 37}, {11, 12, 38}}, 10, 20, 16));
    // The size 16 px becomes 12 pt. The origin (10, 20) plus baseline 12 gives x 0.75·10 = 7.5 and
    // y 841.8898 − 0.75·32 = 817.8898.
    EXPECT_TRUE(p.ops.starts_with("BT\n/F0 12 Tf\n0 0 0 rg\n7.5 817.8898 Td\n[(")) << p.ops;
    EXPECT_TRUE(p.ops.ends_with(")]TJ\nET\n")) << p.ops;
    const auto shown = shown_glyphs(p.ops, p.fonts);
    ASSERT_EQ(shown.size(), 3u) << p.ops;
    // Each x is 0.75·(10 + offset): offsets 0, 5 and 11 give 7.5, 11.25 and 15.75.
    const double xs[] = {7.5, 11.25, 15.75};
    for (std::size_t i = 0; i < 3; ++i) {
        // The subset renumbers glyphs, so expected codes go through the store's remap rather than
        // the raw ids 36 to 38.
        EXPECT_EQ(shown[i].code, p.fonts.remap(0, static_cast<std::uint16_t>(36 + i)));
        EXPECT_NEAR(shown[i].x, xs[i], 1e-3);
        EXPECT_NEAR(shown[i].y, 817.8898, 1e-4);
    }
}

// A long run, written a piece at a time, over several baselines and glyph
// ids that need escapes or hexadecimal, with odd gaps between glyphs and
// jumps back (as right-to-left text or an overhanging mark makes): a
// reader finds every glyph within a thousandth of a point of its place.
TEST(EmitPage, LongRunKeepsEveryGlyphsPlace) {
    // Ids are capped at 1500 to bound the subset. More than 300 are needed so the subset's codes
    // reach byte values such as parenthesis, backslash and carriage return.
    const auto count = static_cast<int>(std::min<std::uint32_t>(builtin(INTER).glyph_count(), 1500));
    ASSERT_GT(count, 300);
    std::vector<layout::fragment::PositionedGlyph> glyphs;
    // 9000 glyphs step 0.37 px with a jitter of (i mod 7)·0.013, and every 40th glyph jumps back
    // 25. For example, i = 40 lands at 14.8 + 0.065 − 25 = −10.135. The baseline drops 14.3 px
    // every 700 glyphs, which gives 13 lines. Ids step by 7 modulo count − 1 and skip id 0.
    for (int i = 0; i < 9000; ++i)
        glyphs.push_back({static_cast<float>(i) * 0.37f + static_cast<float>(i % 7) * 0.013f -
                              (i % 40 == 0 ? 25.0f : 0.0f),
                          12.0f + static_cast<float>(i / 700) * 14.3f,
                          static_cast<std::uint16_t>(1 + i * 7 % (count - 1))});
    const auto p = paint(glyphs_at(glyphs, 10.5f, 20.25f, 16));
    const auto shown = shown_glyphs(p.ops, p.fonts);
    ASSERT_EQ(shown.size(), glyphs.size());
    double worst = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        ASSERT_EQ(shown[i].code, p.fonts.remap(0, glyphs[i].glyph_id)) << i;
        // Only the worst x error is kept, so a single expectation reports the largest drift over
        // the whole run.
        worst = std::max(worst, std::abs(shown[i].x - 0.75f * (10.5f + glyphs[i].x)));
        // y is flipped: the page height minus the scaled distance from the top.
        ASSERT_NEAR(shown[i].y, 841.8898f - 0.75f * (20.25f + glyphs[i].y), 1e-3) << i;
    }
    EXPECT_LT(worst, 1e-3);
    // The glyphs overlap: the numbers between them are wide, and each is
    // written as parts smaller than half the space (or as a new position).
    const float half_space =
        emit::fonts::glyph_width(builtin(INTER), *builtin(INTER).glyph_index(U' ')) / 2;
    // Matches a number that follows a string closing with ) or >, which are the adjustments inside
    // TJ arrays.
    const std::regex number(R"([)>] ?(-?[0-9.]+))");
    std::size_t numbers = 0;
    for (std::sregex_iterator it(p.ops.begin(), p.ops.end(), number), end; it != end; ++it, ++numbers)
        ASSERT_LT(std::abs(std::stod((*it)[1])), half_space) << (*it)[0];
    // More than 8000 adjustments among 9000 glyphs shows that nearly every gap is written as a
    // number and not folded into a new position.
    EXPECT_GT(numbers, 8000u);
    for (std::string_view escaped : {"\\(", "\\)", "\\\\", "\\r", "<"})
        EXPECT_TRUE(has(p.ops, escaped)) << escaped;
}

// The blanks of a word break are the face's space glyph after the glyph
// before the break; where they do not fill the gap, a number does.
TEST(EmitPage, WordBreaksAreDrawnAsSpaces) {
    const auto inter = builtin(INTER);
    const std::uint16_t space = *inter.glyph_index(U' ');
    // The space glyph's advance in pixels at size 16, used to place the glyph after the first
    // break.
    const float space_px = emit::fonts::glyph_width(inter, space) * 16 / 1000;
    layout::fragment::PositionedGlyph first{0, 12, 36};
    first.spaces_after = 1;
    layout::fragment::PositionedGlyph second{40, 12, 37};
    second.spaces_after = 2;  // trailing blanks are drawn too
    // Glyph 38 sits one space advance after x 10, while glyph 37 comes later in draw order at x
    // 40. The expected codes therefore show that each glyph's blanks are drawn right after it, in
    // draw order.
    const auto p = paint(glyphs_at({first, {10 + space_px, 12, 38}, second}, 0, 0, 16));
    const auto shown = shown_glyphs(p.ops, p.fonts);
    const std::uint16_t blank = p.fonts.remap(0, space);
    std::vector<std::uint16_t> codes;
    for (const auto& s : shown) codes.push_back(s.code);
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{p.fonts.remap(0, 36), blank, p.fonts.remap(0, 38),
                                                 p.fonts.remap(0, 37), blank, blank}))
        << p.ops;
    // Glyph 38 keeps its own x of 10 + space_px pixels, scaled to points.
    EXPECT_NEAR(shown[2].x, 0.75 * (10 + space_px), 1e-3);
    // 0.75·40 = 30: the glyph after the blanks is still placed at its own position.
    EXPECT_NEAR(shown[3].x, 30, 1e-3);
    // The space reads as U+0020.
    const auto texts = emit::fonts::glyph_texts(p.fonts.fonts[0]);
    EXPECT_EQ(texts.at(space), U" ");
}

// PDF/A and PDF/UA forbid showing .notdef: it is left out and the glyph
// after it keeps its place.
TEST(EmitPage, NotdefIsNotShownUnderPdfAOrPdfUa) {
    // draws_notdef is true only when both flags are false.
    EXPECT_TRUE(emit::page::draws_notdef(false, false));
    EXPECT_FALSE(emit::page::draws_notdef(true, false));
    EXPECT_FALSE(emit::page::draws_notdef(false, true));
    const auto frag = glyphs_at({{0, 12, 36}, {5, 12, 0}, {11, 12, 38}}, 0, 0, 16);
    // Without either flag, glyph 0 is shown, so all three glyphs come through.
    EXPECT_EQ(shown_glyphs(paint(frag).ops, paint(frag).fonts).size(), 3u);
    const auto a = paint(frag, false, true);
    const auto shown = shown_glyphs(a.ops, a.fonts);
    ASSERT_EQ(shown.size(), 2u) << a.ops;
    EXPECT_NE(shown[0].code, 0);
    EXPECT_NE(shown[1].code, 0);
    // 0.75·11 = 8.25: the third glyph keeps its own x even though the glyph before it is skipped.
    EXPECT_NEAR(shown[1].x, 8.25, 1e-3);
}

TEST(EmitPage, BoxesBordersAndColours) {
    auto top = box(0, 0, 100, 40);
    std::get<layout::fragment::BoxContent>(top.content).borders[0] = {1, Rgba{255, 0, 0, 255}};
    // A 100×40 px box is 75×30 pt. The top border (index 0) of 1 px is 0.75 pt tall, and its y is
    // 841.8898 − 0.75 = 841.1398.
    EXPECT_EQ(paint(top).ops, "1 0 0 rg\n0 841.1398 75 0.75 re\nf\n");
    auto black = box(0, 0, 100, 40);
    std::get<layout::fragment::BoxContent>(black.content).borders[3] = {2, std::nullopt};
    // The left border (index 3) of 2 px is 1.5 pt wide over the full 30 pt height, from y 841.8898
    // − 30 = 811.8898. A border with no colour paints in black.
    EXPECT_EQ(paint(black).ops, "0 0 0 rg\n0 811.8898 1.5 30 re\nf\n");

    struct Case {
        Rgba colour;
        bool cmyk;
        std::string op;
    };
    // CMYK converts from RGB: red gives 0 1 1 0, white gives all zeros and black gives only K.
    // Alpha 51 is 0.2, so black blends to 255·0.8 = 204, which is 0.8.
    const Case cases[] = {
        {{255, 0, 0, 255}, true, "0 1 1 0 k"},
        {{255, 255, 255, 255}, true, "0 0 0 0 k"},
        {{0, 0, 0, 255}, true, "0 0 0 1 k"},
        {{0, 0, 0, 51}, false, "0.8 0.8 0.8 rg"},  // translucent: blended over white
        {{10, 20, 30, 0}, false, ""},         // transparent paints nothing
    };
    for (const auto& c : cases) {
        const auto ops = paint(box(0, 0, 10, 10, c.colour), c.cmyk).ops;
        if (c.op.empty()) EXPECT_EQ(ops, "");
        else EXPECT_TRUE(ops.starts_with(c.op + "\n")) << ops;
    }
    // Text with zero alpha writes nothing at all, not even BT and ET.
    auto hidden = text_run(builtin(INTER), "x", 0, 0, 12, Rgba{0, 0, 0, 0});
    EXPECT_EQ(paint(hidden).ops, "");
}

// A translucent colour paints as its blend over white, c·a + 255·(1 − a)
// rounded, wherever it is painted (text, background, border) and in RGB and
// CMYK alike: the blend comes before the conversion.
TEST(EmitPage, TranslucentColoursAreBlendedOverWhite) {
    using emit::color::over_white;
    // The packed word holds alpha in its top byte, as the a << 24 below shows.
    const auto packed = [](Rgba c) { return emit::page::pack(c); };
    // Every translucent alpha from 1 to 254 is tested against every channel value, with the same
    // value in all three channels. The result must come out opaque. For example, c = 0 at a = 128
    // gives 255·127/255 = 127.
    for (std::uint32_t a = 1; a < 255; ++a) {
        for (std::uint32_t c = 0; c < 256; ++c) {
            const double alpha = a / 255.0;
            const auto expected = static_cast<std::uint32_t>(
                std::lround(c * alpha + 255.0 * (1.0 - alpha)));
            const std::uint32_t blended = over_white(c | c << 8 | c << 16 | a << 24);
            ASSERT_EQ(blended, expected | expected << 8 | expected << 16 | 0xFF000000u)
                << c << " at " << a;
        }
    }
    // Transparent (painted as nothing) and opaque colours are left alone.
    EXPECT_EQ(over_white(packed({10, 20, 30, 0})), packed({10, 20, 30, 0}));
    EXPECT_EQ(over_white(packed({10, 20, 30, 255})), packed({10, 20, 30, 255}));

    struct Case {
        Rgba translucent;
        Rgba blended;
    };
    const Case cases[] = {
        {{255, 0, 0, 128}, {255, 127, 127, 255}},
        {{101, 0, 200, 128}, {178, 127, 227, 255}},  // 177.7 and 227.4 round to nearest
        {{0, 0, 0, 1}, {254, 254, 254, 255}},
    };
    // Paints a filled box with a bottom border and a text child, all in one colour. The whole
    // output is then compared, so every painted element must use the blended colour.
    const auto painted = [](Rgba colour, bool cmyk) {
        auto bordered = box(0, 0, 20, 10, colour);
        std::get<layout::fragment::BoxContent>(bordered.content).borders[2] = {1, colour};
        return paint(with_children(bordered, {text_run(builtin(INTER), "x", 0, 0, 12, colour)}),
                     cmyk)
            .ops;
    };
    for (const Case& c : cases) {
        for (const bool cmyk : {false, true}) {
            EXPECT_EQ(painted(c.translucent, cmyk), painted(c.blended, cmyk)) << cmyk;
        }
    }
}

// One cache kept across fragments and pages (as a document keeps it) paints
// what a fresh cache paints for each: text runs that share or differ in
// font, size and colour, and boxes whose borders repeat numbers.
TEST(EmitPage, SharedCachePaintsWhatFreshCachesPaint) {
    // Six fragments that share and differ in face, size and colour, with repeated border numbers,
    // cover the cases a cache could mix up.
    const auto inter = builtin(INTER);  // one face: one font of the store
    const auto bold = builtin(INTER_BOLD);
    auto bordered = box(3.5f, 7.25f, 120, 40, Rgba{200, 200, 200, 255});
    for (auto& side : std::get<layout::fragment::BoxContent>(bordered.content).borders)
        side = {1, Rgba{10, 20, 30, 255}};
    const std::vector<Fragment> fragments = {
        text_run(inter, "Total", 0, 0, 12),
        bordered,
        text_run(inter, "Total", 0, 20, 12, Rgba{255, 0, 0, 255}),
        text_run(inter, "due", 0, 40, 14),
        text_run(bold, "due", 0, 60, 12),
        with_children(box(0, 0, 10, 10), {bordered, text_run(inter, "Total", 5, 5, 12)}),
    };
    // The check runs once in RGB and once in CMYK, because colour operators differ between the
    // two.
    for (const bool cmyk : {false, true}) {
        emit::fonts::FontStore fonts;
        for (const auto& f : fragments) fonts.collect_fragment(f);
        fonts.prepare();
        const emit::image::ImageStore images;
        const emit::page::PaintCtx ctx{fonts, images, 841.8898f, cmyk, false};
        Content shared;
        Content fresh;
        emit::page::PaintCache cache;
        // Each fragment is painted into both streams twice, standing for two pages, so state kept
        // in the cache across fragments and pages must not change a single byte.
        for (int page = 0; page < 2; ++page) {
            for (const auto& f : fragments) {
                // The overload taking a PaintCache. The next line uses the overload without one.
                emit::page::paint_fragment(shared, f, ctx, cache, nullptr, false);
                emit::page::paint_fragment(fresh, f, ctx, nullptr, false);
            }
        }
        EXPECT_EQ(shared.bytes, fresh.bytes);
        // 12 px text is written at 9 pt.
        EXPECT_TRUE(has(fresh.bytes, "BT\n/F0 9 Tf\n")) << fresh.bytes;
    }
}

TEST(EmitPage, MarkedContentAndArtifacts) {
    auto para = box(0, 0, 100, 40, std::nullopt, layout::fragment::Role::Paragraph);
    para.children = {text_run(builtin(INTER), "a", 0, 0, 12), box(0, 0, 5, 5, Rgba{0, 0, 0, 0}),
                     text_run(builtin(INTER), "b", 0, 20, 12)};
    std::int32_t mcid = 0;
    // Only the two text runs take ids, so the counter ends at 2. The transparent box in between is
    // written as an empty /Artifact sequence.
    const auto p = paint(para, false, false, &mcid);
    EXPECT_EQ(mcid, 2);
    EXPECT_TRUE(has(p.ops, "/P << /MCID 0 >> BDC\nBT")) << p.ops;
    EXPECT_TRUE(has(p.ops, "ET\nEMC\n/Artifact BMC\nEMC\n/P << /MCID 1 >> BDC")) << p.ops;
    // A running header: text is an artifact and takes no id.
    std::int32_t header_mcid = 0;
    const auto h = paint(text_run(builtin(INTER), "h", 0, 0, 12), false, false, &header_mcid, true);
    EXPECT_EQ(header_mcid, 0);
    EXPECT_TRUE(h.ops.starts_with("/Artifact BMC\nBT")) << h.ops;

    // The tree builder numbers marked content from its own counter in the same order as the
    // painter. The paragraph's two runs therefore give one P node holding ids 0 and 1.
    emit::ua::TreeBuilder tree;
    std::int32_t counter = 0;
    tree.walk(para, 0, std::nullopt, counter);
    ASSERT_EQ(tree.nodes.size(), 1u);
    EXPECT_EQ(tree.nodes[0].struct_type, "P");
    EXPECT_EQ(tree.nodes[0].mcids, (std::vector<std::int32_t>{0, 1}));
}

TEST(EmitPage, StructureTypes) {
    using layout::fragment::Role;
    // The heading level is clamped into H1 to H6: level 0 gives H1 and level 9 gives H6.
    EXPECT_EQ(emit::ua::struct_type(Role::Heading, 0), "H1");
    EXPECT_EQ(emit::ua::struct_type(Role::Heading, 3), "H3");
    EXPECT_EQ(emit::ua::struct_type(Role::Heading, 9), "H6");
    EXPECT_EQ(emit::ua::struct_type(Role::HeaderCell, 0), "TH");
    EXPECT_EQ(emit::ua::struct_type(Role::Note, 0), "Note");
    // A role value with no mapping, like Role::None, gets no structure type.
    EXPECT_EQ(emit::ua::struct_type(static_cast<Role>(13), 0), std::nullopt);
    EXPECT_EQ(emit::ua::struct_type(Role::None, 0), std::nullopt);
}

// What the built-in faces say of themselves, as font descriptors repeat it.
TEST(EmitFonts, FacesDescribeThemselves) {
    struct Case {
        std::size_t face;
        const char* name;
        float italic_angle;
        bool italic, fixed_pitch, serif;
        std::int16_t cap_height;
    };
    // face indexes the built-in faces. Each expected value is what describe reads from that face's
    // tables.
    const Case cases[] = {
        {0, "Inter-Regular", 0, false, false, false, 1490},
        {3, "Inter-BoldItalic", -9.3988f, true, false, false, 1490},
        {6, "Roboto-Italic", 0, true, false, false, 1456},  // italic, with no slant given
        {8, "LiberationSerif", 0, false, false, true, 1341},
        {10, "LiberationSerif-Italic", -16.333f, true, false, true, 1341},
        {13, "PTSerif-Bold", 0, false, false, true, 700},
        {16, "FiraCode-Regular", 0, false, true, false, 1377},
        {20, "IBMPlexMono-Italic", -9, true, true, false, 698},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto face = builtin(c.face);
        const auto d = text::sfnt::describe(face.faces->parsed.sfnt);
        EXPECT_EQ(d.postscript_name, c.name);
        EXPECT_NEAR(d.italic_angle, c.italic_angle, 1e-3);
        EXPECT_EQ(d.italic, c.italic);
        EXPECT_EQ(d.fixed_pitch, c.fixed_pitch);
        EXPECT_EQ(d.serif, c.serif);
        EXPECT_EQ(d.cap_height, c.cap_height);
    }
    // Without a name of its own, the family and the style make one.
    auto face = builtin(INTER_BOLD);
    face.family = "My Face 2";
    face.italic = true;
    // Spaces are dropped from the family, and weight plus italic add the -BoldItalic suffix.
    EXPECT_EQ(emit::fonts::postscript_name(face, {}), "MyFace2-BoldItalic");
    face.family = "\xC3\xA9";
    face.weight = 400;
    face.italic = false;
    // A family with no usable ASCII characters falls back to "Font", and the regular upright style
    // adds no suffix.
    EXPECT_EQ(emit::fonts::postscript_name(face, {}), "Font");
}

// A subset's tag comes from its face and its glyphs alone.
TEST(EmitFonts, SubsetTagsTellSubsetsApart) {
    // Builds a UsedFont holding only a face and a glyph set, because the tag depends on nothing
    // else.
    const auto tag = [](std::size_t face, std::set<std::uint16_t> glyphs) {
        emit::fonts::UsedFont font{.face = builtin(face), .glyphs = std::move(glyphs)};
        return emit::fonts::subset_tag(font);
    };
    const std::string inter_ab = tag(INTER, {36, 37});
    EXPECT_TRUE(std::regex_match(inter_ab, std::regex("[A-Z]{6}"))) << inter_ab;
    EXPECT_EQ(tag(INTER, {36, 37}), inter_ab);
    EXPECT_NE(tag(INTER, {36, 38}), inter_ab);
    EXPECT_NE(tag(INTER, {36}), inter_ab);
    EXPECT_NE(tag(INTER_BOLD, {36, 37}), inter_ab);
    // The tag and the PostScript name are joined with a plus sign.
    EXPECT_EQ(emit::fonts::base_font_name("ABCDEF", "Inter-Bold"), "ABCDEF+Inter-Bold");
}

TEST(EmitFonts, ToUnicodeBlocksAndClusterText) {
    emit::fonts::FontStore store;
    // 150 distinct characters and the space every font holds: two bfchar
    // blocks.
    std::string text;
    // Printable ASCII, then U+00C0 to U+00FF written as two-byte UTF-8.
    for (char32_t c = 0x21; c < 0x7F; ++c) text.push_back(static_cast<char>(c));
    for (char32_t c = 0xC0; c < 0x100; ++c) {
        text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    store.collect_fragment(text_run(builtin(INTER), text, 0, 0, 12));
    // A ligature-like glyph with no character of its own takes its cluster's text.
    store.add_glyphs(0, 1444, "(");
    store.add_glyphs(0, 1445, "fi\xF0\x9F\x98\x80");
    store.prepare();
    const std::string cmap = emit::fonts::to_unicode_cmap(store.fonts[0]);
    // bfchar entries are written in blocks of at most 100, so the glyphs split into a full block
    // and a remainder of 59.
    EXPECT_TRUE(has(cmap, "100 beginbfchar\n")) << cmap;
    EXPECT_TRUE(has(cmap, "\n59 beginbfchar\n")) << cmap;
    EXPECT_TRUE(has(cmap, "> <0028>\n"));
    // A cluster of several characters is written as one destination. A character beyond the basic
    // plane appears as a UTF-16 surrogate pair.
    EXPECT_TRUE(has(cmap, "> <00660069D83DDE00>\n")) << cmap;
    EXPECT_TRUE(cmap.ends_with("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"));
    // Finds the lowest glyph id font 0 does not use. Remapping it throws, and so does a font index
    // past the store's fonts.
    std::uint16_t unused = 1;
    while (store.fonts[0].glyphs.contains(unused)) ++unused;
    EXPECT_THROW(store.remap(0, unused), error::InternalError);
    EXPECT_THROW(store.remap(3, 36), error::InternalError);
}

TEST(EmitFonts, ToUnicodeReadsEachGlyphAsItsFirstText) {
    emit::fonts::FontStore store;
    const auto inter = builtin(INTER);
    // Roboto's ffi ligature stands for its three letters.
    store.collect_fragment(text_run(builtin(4), "office", 0, 0, 12));
    store.collect_fragment(text_run(inter, "\xCE\xB9", 0, 0, 12));  // Greek iota
    const auto iota = *inter.glyph_index(U'\u03B9');
    const auto a = *inter.glyph_index(U'a');
    ASSERT_EQ(inter.glyph_index(U'\u0269'), iota);  // Latin iota shares the glyph
    // A glyph's text is fixed by its first registration. Iota stays Greek even though Latin iota
    // maps to the same glyph, and a stays "a" despite the later "x".
    store.add_glyphs(1, iota, "");  // a later use does not change it
    store.add_glyphs(1, a, "");     // the reverse map's character...
    store.add_glyphs(1, a, "x");    // ...stays the glyph's text
    store.prepare();
    const std::string roboto = emit::fonts::to_unicode_cmap(store.fonts[0]);
    EXPECT_TRUE(has(roboto, "> <006600660069>\n")) << roboto;
    EXPECT_FALSE(has(roboto, "<FB03>")) << roboto;
    const auto texts = emit::fonts::glyph_texts(store.fonts[1]);
    EXPECT_EQ(texts.at(iota), U"\u03B9");
    EXPECT_EQ(texts.at(a), U"a");
}

TEST(EmitFonts, SubsetKeepsComponentsAndNumbersFromTheSubsetter) {
    const auto face = builtin(INTER);
    const auto a_acute = *face.glyph_index(U'\u00C1');
    // subset_face returns an optional. Its remap finds an original id's new code, and new_to_old
    // maps a code back.
    const auto subset = emit::fonts::subset_face(face, {a_acute});
    ASSERT_TRUE(subset.has_value());
    // Glyph 0 keeps id 0; the used glyph is present; composite components may
    // add glyphs the content never draws.
    EXPECT_EQ(subset->remap.find(0), 0);
    ASSERT_TRUE(subset->remap.find(a_acute).has_value());
    EXPECT_EQ(subset->remap.new_to_old.at(*subset->remap.find(a_acute)), a_acute);
    EXPECT_GE(subset->remap.new_to_old.size(), 2u);
    // The subset of one glyph and its components is under a tenth of the full face's size.
    EXPECT_LT(subset->bytes.size(), face.bytes().size() / 10);
}

TEST(EmitImages, DecodeFixtures) {
    struct Case {
        const char* file;
        std::uint32_t width, height;
        bool jpeg, rgb, alpha;
        std::size_t data_size;
    };
    // data_size is the decoded pixel bytes. RGB 3×2 gives 18; RGBA gives 18 too, because alpha is
    // kept in img->alpha. Grey with alpha 1×1 gives 1, and a palette image expands to RGB, giving
    // 12. JPEG data is passed through unchanged, so its size is compared as whole bytes instead.
    const Case cases[] = {
        {"rgb_3x2.png", 3, 2, false, true, false, 18},
        {"rgba_3x2.png", 3, 2, false, true, true, 18},
        {"grey_alpha_1x1.png", 1, 1, false, false, true, 1},
        {"palette_trns_2x2.png", 2, 2, false, true, true, 12},
        {"grey_5x4.jpg", 5, 4, true, false, false, 0},
        {"rgb_5x4.jpg", 5, 4, true, true, false, 0},
    };
    for (const auto& c : cases) {
        const auto bytes = fixture(c.file);
        const auto img = image::decode(bytes);
        ASSERT_TRUE(img.has_value()) << c.file;
        EXPECT_EQ(img->width, c.width) << c.file;
        EXPECT_EQ(img->height, c.height) << c.file;
        EXPECT_EQ(img->jpeg, c.jpeg) << c.file;
        EXPECT_EQ(img->rgb, c.rgb) << c.file;
        EXPECT_EQ(img->alpha.has_value(), c.alpha) << c.file;
        if (c.jpeg) EXPECT_EQ(img->data, bytes) << c.file;
        else EXPECT_EQ(img->data.size(), c.data_size) << c.file;
    }
    // Files that are corrupt or declare absurd sizes give nullopt rather than throwing.
    for (const char* bad : {"bad_crc.png", "absurd_width.png", "huge_declared.png"})
        EXPECT_FALSE(image::decode(fixture(bad)).has_value()) << bad;
}

TEST(EmitImages, StoredOnceAndWrittenWithSoftMasks) {
    Fixtures resolver({"rgba_3x2.png", "rgb_5x4.jpg"});
    auto img = [](const char* src) {
        FragmentFields f;
        layout::fragment::ImageContent content;
        content.src = src;
        f.content = content;
        f.x = 10;
        f.y = 10;
        f.width = 30;
        f.height = 20;
        return Fragment(std::move(f));
    };
    std::vector<paginate::Page> pages;
    // The same PNG on three pages is stored once as Im0, and each missing image beside it draws
    // nothing.
    for (int i = 0; i < 3; ++i) pages.push_back(a4_page({img("rgba_3x2.png"), img("missing.png")}));
    pages.push_back(a4_page({img("rgb_5x4.jpg")}));
    emit::EmitOptions o;
    o.pdf_ua = true;
    const auto pdf = emit::document::build(pages, o, resolver);
    const std::string s = as_text(pdf);
    // 4 pages: images at 11 (+ mask 12) and 13, info 14.
    EXPECT_TRUE(has(s, "/XObject << /Im0 11 0 R /Im1 13 0 R >>")) << s;
    EXPECT_TRUE(has(s, "/SMask 12 0 R"));
    EXPECT_TRUE(has(s, "/Filter /DCTDecode"));
    EXPECT_TRUE(has(s, "/Info 14 0 R"));
    // The missing image keeps its (empty) marked-content wrapper.
    EXPECT_TRUE(has(s, "/P << /MCID 1 >> BDC\nEMC")) << s;
    // A 30×20 px image at (10, 10) is 22.5×15 pt at x 7.5 and y 841.8898 − 0.75·30 = 819.3898.
    EXPECT_TRUE(has(s, "q\n22.5 0 0 15 7.5 819.3898 cm\n/Im0 Do\nQ")) << s;
    // The structural check runs only where qpdf is installed.
    if (test_pdf::have_program("qpdf")) {
        test_pdf::TempFile file(pdf);
        const auto r = test_pdf::run("qpdf --check " + file.path());
        EXPECT_EQ(r.status, 0) << r.output;
    }
}

TEST(EmitWatermark, TextWatermark) {
    auto mark = std::make_shared<emit::TextWatermark>();
    mark->text = "DRAFT";
    // A face no page uses gets a font of its own, /F1.
    mark->face = builtin(INTER_BOLD);  // no page uses it
    mark->size = 40;
    mark->color = {200, 0, 0, 255};
    mark->opacity = 0.25f;
    emit::EmitOptions o;
    o.watermark = emit::Watermark{std::shared_ptr<const emit::TextWatermark>(mark)};
    const auto pdf = emit::document::build({a4_page({text_run(builtin(INTER), "x", 0, 0, 12)})}, o,
                                           image::NoImages{});
    const std::string s = as_text(pdf);
    EXPECT_TRUE(has(s, "/ExtGState << /GSwm << /Type /ExtGState /ca 0.25 >> >>")) << s;
    // Size 40 px becomes 30 pt, and red 200/255 is 0.78431374. The opacity is set through an
    // ExtGState's /ca.
    EXPECT_TRUE(has(s, "stream\nq\n/GSwm gs\n1 0 0 1 0 0 cm\nBT\n/F1 30 Tf\n0.78431374 0 0 rg\n"))
        << s;
    if (test_pdf::have_program("pdftotext")) {
        test_pdf::TempFile file(pdf);
        EXPECT_TRUE(has(test_pdf::run("pdftotext " + file.path() + " -").output, "DRAFT"));
    }
    // Under PDF/A and PDF/UA no ExtGState is written, so the watermark is drawn without its
    // opacity and wrapped as an /Artifact.
    o.pdf_a = true;
    o.pdf_ua = true;
    const std::string a = as_text(emit::document::build({a4_page()}, o, image::NoImages{}));
    EXPECT_FALSE(has(a, "ExtGState"));
    EXPECT_FALSE(has(a, " gs\n"));
    EXPECT_TRUE(has(a, "stream\n/Artifact BMC\nq\n1 0 0 1 0 0 cm\nBT")) << a;
}

TEST(EmitWatermark, ImageWatermarkCentredOrTiled) {
    // A 100 x 100 image from the fixtures is not at hand: scale a 3 x 2 one.
    Fixtures resolver({"rgb_3x2.png"});
    emit::EmitOptions o;
    o.watermark = emit::Watermark{emit::ImageWatermark{.src = "rgb_3x2.png", .opacity = 0.5f}};
    std::string s = as_text(emit::document::build({a4_page()}, o, resolver));
    // 3×2 px is 2.25×1.5 pt, centred at ((595.27563 − 2.25)/2, (841.8898 − 1.5)/2), which is
    // (296.51282, 420.1949).
    EXPECT_TRUE(has(s, "q\n/GSwm gs\nq\n2.25 0 0 1.5 296.51282 420.1949 cm\n/Im0 Do\nQ\nQ")) << s;
    std::get<emit::ImageWatermark>(*o.watermark).tile = true;
    s = as_text(emit::document::build({a4_page()}, o, resolver));
    // ceil(595.27563 / 2.25) = 265 columns, ceil(841.8898 / 1.5) = 562 rows.
    std::size_t draws = 0;
    for (auto at = s.find("/Im0 Do"); at != std::string::npos; at = s.find("/Im0 Do", at + 1)) ++draws;
    EXPECT_EQ(draws, 265u * 562u);
    // Tiling starts at the page's bottom-left corner, with its first tile at 0 0.
    EXPECT_TRUE(has(s, "q\n2.25 0 0 1.5 0 0 cm\n/Im0 Do\nQ"));
    // An absent image draws nothing between q and Q.
    std::get<emit::ImageWatermark>(*o.watermark).src = "absent.png";
    s = as_text(emit::document::build({a4_page()}, o, resolver));
    // An image that does not resolve leaves only the save, graphics-state and restore operators.
    EXPECT_TRUE(has(s, "stream\nq\n/GSwm gs\nQ\nendstream")) << s;
}

TEST(EmitWatermark, EmptyImageDrawsNothing) {
    emit::fonts::FontStore fonts;
    emit::image::ImageStore images;
    image::DecodedImage empty;
    empty.height = 5;
    // A decoded image with zero width and a height of 5.
    images.images.push_back({"empty", empty});
    Content content;
    emit::watermark::draw(content, emit::ImageWatermark{.src = "empty", .tile = true},
                          {fonts, images, 595, 842, false, false, false});
    // Even when tiled, a zero-width image writes only the save, graphics-state and restore
    // operators.
    EXPECT_EQ(content.bytes, "q\n/GSwm gs\nQ\n");
}

}  // namespace
}  // namespace vellum
