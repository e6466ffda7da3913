#pragma once
// Layout test fixtures: documents from HTML and CSS laid out with the test
// font (layout_test.ttf: 1000 units per em, ascender 800, descender -200,
// ASCII characters one em wide, the space half an em), and fragment lookups.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "layout/block/block.hpp"
#include "layout/layout.hpp"
#include "style/cascade.hpp"
#include "template/markup.hpp"
#include "text/registry.hpp"

namespace vellum::layout_test {

using layout::fragment::Fragment;

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "Test" in weights 400 and 700 and in italic; with `builtin`, the built-in
// faces follow for fallback.
inline std::shared_ptr<text::registry::FontRegistry> registry(bool builtin = false) {
    static const std::vector<std::uint8_t> bytes =
        read_file(std::string(VELLUM_TEST_DATA) + "/fonts/layout_test.ttf");
    auto reg = std::make_shared<text::registry::FontRegistry>();
    reg->user.push_back(*text::font::FontFace::from_bytes(bytes, "Test", 400, false));
    reg->user.push_back(*text::font::FontFace::from_bytes(bytes, "Test", 700, false));
    reg->user.push_back(*text::font::FontFace::from_bytes(bytes, "Test", 400, true));
    if (builtin) reg->builtin = text::registry::FontRegistry::create()->builtin;
    return reg;
}

// Margins off and the test font at 10 px, so one character is 10 wide, a
// space 5 and a line 10 high.
inline const std::string BASE_CSS =
    "* { font-family: Test; font-size: 10px; margin: 0; padding: 0 }\n";

inline std::vector<style::cascade::StyledNode> styled(const std::string& html,
                                                      const std::string& css) {
    auto doc = template_::markup::parse(html);
    EXPECT_TRUE(doc.has_value());
    const auto cascade = style::build_cascade(BASE_CSS + css, "", {});
    return style::cascade::style_tree(*doc, cascade);
}

struct Laid {
    Fragment root;
    error::Diagnostics diagnostics;
};

inline Laid lay(const std::string& html, const std::string& css = "", float width = 500,
                bool builtin = false) {
    Laid out;
    out.root = layout::layout(styled(html, css), registry(builtin), out.diagnostics, width);
    return out;
}

// Pre-order search.
template <class Pred>
const Fragment* find(const Fragment& f, Pred pred) {
    if (pred(f)) return &f;
    for (const Fragment& c : f.children) {
        if (const Fragment* hit = find(c, pred)) return hit;
    }
    return nullptr;
}

template <class Pred>
void collect(const Fragment& f, Pred pred, std::vector<const Fragment*>& out) {
    if (pred(f)) out.push_back(&f);
    for (const Fragment& c : f.children) collect(c, pred, out);
}

// Text fragments in pre-order.
inline std::vector<const Fragment*> texts(const Fragment& root) {
    std::vector<const Fragment*> out;
    collect(root, [](const Fragment& f) { return f.text() != nullptr; }, out);
    return out;
}

// Distinct line tops of the text fragments, in order.
inline std::vector<float> line_tops(const Fragment& root) {
    std::vector<float> tops;
    for (const Fragment* t : texts(root)) {
        if (tops.empty() || tops.back() != t->y) tops.push_back(t->y);
    }
    return tops;
}

// The box fragments (not text, markers or images) that are direct children.
inline std::vector<const Fragment*> boxes(const Fragment& f) {
    std::vector<const Fragment*> out;
    for (const Fragment& c : f.children) {
        if (c.box() != nullptr) out.push_back(&c);
    }
    return out;
}

// Number of glyphs over all text fragments.
inline std::size_t glyph_count(const Fragment& root) {
    std::size_t n = 0;
    for (const Fragment* t : texts(root)) n += t->text()->glyph_run().size();
    return n;
}

// A fragment's border box, compared whole.
struct Rect {
    float x, y, w, h;
    bool operator==(const Rect&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

inline Rect rect(const Fragment& f) { return {f.x, f.y, f.width, f.height}; }

inline std::string describe(const std::vector<Rect>& rs) {
    std::string s;
    for (const Rect& r : rs) {
        s += "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) +
             "x" + std::to_string(r.h) + ") ";
    }
    return s;
}

}  // namespace vellum::layout_test
