// Layout foundation benchmarks: a 1,000-page fragment tree (memory, copy,
// translate, destruction), box generation over a 1,000-page styled tree, and
// box style resolution with and without the per-layout memo.
//
// Build: ninja -C <build dir> vellum_layout_bench; run: <build dir>/vellum_layout_bench
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "layout/boxgen.hpp"
#include "layout/fragment.hpp"

#include "bench_util.hpp"

namespace {

using namespace vellum;
using bench::Clock;
using bench::element;
using bench::ms_since;
using layout::fragment::Fragment;

// Reads the resident set size from /proc/self/status (Linux); VmRSS is in kB, `substr(6)` skips
// the "VmRSS:" label and `stod` skips the blanks and stops before " kB". Returns 0 if the line is
// missing or the file can't be read.
double rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// These give 10,000 paragraphs, each of 5 lines times 3 runs = 15 text fragments of 12 glyphs, so
// 150,000 text fragments and 1.8 million glyphs.
constexpr int PAGES = 1000;
constexpr int PARAGRAPHS_PER_PAGE = 10;
constexpr int LINES_PER_PARAGRAPH = 5;
constexpr int RUNS_PER_LINE = 3;
constexpr int GLYPHS_PER_RUN = 12;

// A dense text document: every page holds paragraphs of lines of text runs.
Fragment document_tree() {
    // Paragraphs are direct children of the root; pages exist only as a loop count, not as
    // fragments.
    Fragment root;
    root.role = layout::fragment::Role::Division;
    text::font::FontFace face;
    face.family = "Inter";
    // `y` grows down the whole document by 18 per line, ending at 50,000 lines x 18 = 900,000.
    float y = 0;
    for (int page = 0; page < PAGES; ++page) {
        for (int para = 0; para < PARAGRAPHS_PER_PAGE; ++para) {
            Fragment p;
            p.role = layout::fragment::Role::Paragraph;
            p.y = y;
            // `y` advances in the line loop's increment, so the three runs of one line share the
            // same `y`.
            for (int line = 0; line < LINES_PER_PARAGRAPH; ++line, y += 18) {
                for (int run = 0; run < RUNS_PER_LINE; ++run) {
                    layout::fragment::GlyphRun glyphs(GLYPHS_PER_RUN);
                    for (int g = 0; g < GLYPHS_PER_RUN; ++g) {
                        // The values depend only on `g`, so every run has the same content but is
                        // its own allocation.
                        glyphs[g] = {static_cast<float>(g) * 7.0f, 14.0f,
                                     static_cast<std::uint16_t>(g + 3)};
                    }
                    Fragment t;
                    t.y = y;
                    t.height = 18;
                    layout::fragment::TextContent text;
                    // The run is held through a shared pointer to const, which is what the copy
                    // step's "glyph runs shared" output refers to.
                    text.glyphs =
                        std::make_shared<const layout::fragment::GlyphRun>(std::move(glyphs));
                    text.face = face;
                    text.size = 12;
                    t.content = std::move(text);
                    p.children.push_back(std::move(t));
                }
            }
            root.children.push_back(std::move(p));
        }
    }
    return root;
}

void fragment_tree() {
    // Memory is measured as RSS growth: `tree_mb` over the starting baseline, `copy_mb` over that
    // again; the allocator can keep memory, so these are approximate.
    const double base = rss_mb();
    auto start = Clock::now();
    // Held through `unique_ptr` so that destruction can be timed on its own by the resets below.
    auto root = std::make_unique<Fragment>(document_tree());
    const double built_ms = ms_since(start);
    const double tree_mb = rss_mb() - base;

    start = Clock::now();
    auto copy = std::make_unique<Fragment>(*root);
    const double copy_ms = ms_since(start);
    const double copy_mb = rss_mb() - base - tree_mb;

    start = Clock::now();
    // Only the copy is translated; the original tree keeps its positions.
    copy->translate(10, -20);
    const double translate_ms = ms_since(start);

    start = Clock::now();
    copy.reset();
    root.reset();
    const double drop_ms = ms_since(start);

    // 1 root + 1,000 x 10 x (1 paragraph + 5 x 3 text runs) = 160,001 fragments.
    const long fragments =
        1L + PAGES * PARAGRAPHS_PER_PAGE * (1L + LINES_PER_PARAGRAPH * RUNS_PER_LINE);
    std::printf("fragment tree, %d pages, %ld fragments: build %.1f ms, %.1f MB; copy %.1f ms, "
                "+%.1f MB (glyph runs shared); translate %.1f ms; drop both %.1f ms\n",
                PAGES, fragments, built_ms, tree_mb, copy_ms, copy_mb, translate_ms, drop_ms);
}

using style::cascade::ComputedStyle;
using style::cascade::StyledElement;
using style::cascade::StyledNode;

void box_generation_and_styles() {
    // Three style objects are shared by every element of their kind, so the styled tree holds 3
    // styles, not one per node.
    auto section_style = std::make_shared<const ComputedStyle>(std::vector<ComputedStyle::Entry>{
        {"display", "block"}, {"font-size", "16px"}, {"margin", "0 0 12px 0"},
        {"border", "1px solid rgb(0, 0, 0)"}, {"padding", "4px 8px"}});
    auto para_style = std::make_shared<const ComputedStyle>(std::vector<ComputedStyle::Entry>{
        {"display", "block"}, {"font-size", "16px"}, {"margin", "0 0 1em 0"},
        {"line-height", "1.4"}, {"color", "#333"}, {"orphans", "2"}});
    auto strong_style = std::make_shared<const ComputedStyle>(std::vector<ComputedStyle::Entry>{
        {"display", "inline"}, {"font-size", "16px"}, {"font-weight", "bold"}});
    // 1,000 sections of 10 paragraphs, each paragraph being text, a `strong` with text, then text.
    std::vector<StyledNode> doc;
    for (int page = 0; page < PAGES; ++page) {
        std::vector<StyledNode> paras;
        for (int para = 0; para < PARAGRAPHS_PER_PAGE; ++para) {
            paras.push_back(element(
                "p", para_style,
                {StyledNode{std::string("Lorem ipsum dolor sit amet, consectetur ")},
                 element("strong", strong_style, {StyledNode{std::string("adipiscing")}}),
                 StyledNode{std::string(" elit, sed do eiusmod tempor incididunt.")}}));
        }
        doc.push_back(element("section", section_style, std::move(paras)));
    }

    auto start = Clock::now();
    // Only box generation is timed here; building the styled tree above is not.
    const layout::boxgen::LayoutBox root = layout::boxgen::build_tree(doc);
    const double build_ms = ms_since(start);

    // Resolve every block box's style as block layout would, several times
    // each (its parent's loop, margin collapsing, its own layout).
    constexpr int REQUESTS = 4;
    std::size_t resolutions = 0;
    start = Clock::now();
    for (int r = 0; r < REQUESTS; ++r) {
        // `std::get` throws `bad_variant_access` if the root or a section holds a kind other than
        // `BlockKind`.
        for (const auto& section : std::get<layout::boxgen::BlockKind>(root.kind).boxes) {
            for (const auto& p : std::get<layout::boxgen::BlockKind>(section.kind).boxes) {
                // Resolves from the computed style on every request: 4 x 10,000 = 40,000
                // resolutions.
                auto s = layout::value::resolve_box_style(*p.style, 16, 600);
                // The orphans values are summed into a printed checksum, so each result is used.
                resolutions += s.orphans;
            }
        }
    }
    const double unmemoised_ms = ms_since(start);

    // The memo starts empty, so its timing includes the first resolution of each box.
    layout::boxgen::StyleMemo memo;
    start = Clock::now();
    for (int r = 0; r < REQUESTS; ++r) {
        for (const auto& section : std::get<layout::boxgen::BlockKind>(root.kind).boxes) {
            for (const auto& p : std::get<layout::boxgen::BlockKind>(section.kind).boxes) {
                // Same arguments, 16 and 600, as the loop without the memo, so both loops should
                // add the same amount to the checksum.
                resolutions += p.resolved(16, 600, memo).orphans;
            }
        }
    }
    const double memo_ms = ms_since(start);
    std::printf("box generation, %d pages: %.1f ms; %d x %d paragraph styles: %.1f ms resolved "
                "each time, %.1f ms through the memo (checksum %zu)\n",
                PAGES, build_ms, REQUESTS, PAGES * PARAGRAPHS_PER_PAGE, unmemoised_ms, memo_ms,
                resolutions);
}

}  // namespace

int main() {
    // The fragment test runs first, so its RSS baseline does not include the styled tree of the
    // box test.
    fragment_tree();
    box_generation_and_styles();
    return 0;
}
