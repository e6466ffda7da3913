// Pagination benchmark: a 1,000-page document of paragraphs (6 lines of 18 px,
// 12 px apart, a footnote call every tenth paragraph) paginated with the
// footnote loop; prints the best time of five runs and the page count.
//
// Build: ninja -C <build dir> vellum_paginate_bench; run: <build dir>/vellum_paginate_bench
#include <chrono>
#include <cstdio>
#include <vector>

#include "paginate/paginate.hpp"

namespace {

using vellum::layout::fragment::Fragment;
using vellum::layout::fragment::FragmentFields;

Fragment make(float y, float h, vellum::layout::fragment::FragmentContent content) {
    FragmentFields f;
    f.content = std::move(content);
    f.y = y;
    f.height = h;
    f.width = 600;
    return Fragment(std::move(f));
}

}  // namespace

int main() {
    constexpr int PAGES = 1000;
    constexpr int LINES_PER_PARAGRAPH = 6;
    constexpr float LINE = 18;
    constexpr float GAP = 12;
    const int paragraphs = PAGES * 8;

    Fragment root = make(0, 0, vellum::layout::fragment::BoxContent{});
    std::vector<vellum::paginate::footnotes::Note> notes;
    float y = 0;
    for (int p = 0; p < paragraphs; ++p) {
        Fragment para = make(y, LINES_PER_PARAGRAPH * LINE, vellum::layout::fragment::BoxContent{});
        for (int l = 0; l < LINES_PER_PARAGRAPH; ++l) {
            para.children.push_back(
                make(y + l * LINE, LINE, vellum::layout::fragment::TextContent{}));
        }
        if (p % 10 == 0) {
            Fragment call =
                make(y, 0, vellum::layout::fragment::MarkerContent{vellum::node::TKind::Footnote});
            call.markers.push_back(static_cast<std::uint32_t>(notes.size()));
            para.children.push_back(std::move(call));
            vellum::paginate::footnotes::Note note;
            note.index = notes.size();
            note.lines.push_back(make(0, 14, vellum::layout::fragment::TextContent{}));
            note.height = 14;
            notes.push_back(std::move(note));
        }
        root.children.push_back(std::move(para));
        y += LINES_PER_PARAGRAPH * LINE + GAP;
    }
    root.height = y;

    const vellum::PageGeometry geometry{75.6f, 75.6f, 75.6f, 75.6f, 793.7f, 1051.2f, 0, 0};
    constexpr int RUNS = 5;
    double best = 1e9;
    std::size_t pages = 0;
    for (int r = 0; r < RUNS; ++r) {
        vellum::error::Diagnostics diagnostics;
        const auto start = std::chrono::steady_clock::now();
        auto out = vellum::paginate::paginate_with_footnotes(root, geometry, notes, diagnostics);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = s < best ? s : best;
        pages = out.size();
    }
    std::printf("paginate: %d paragraphs -> %zu pages, best of %d runs: %.1f ms\n", paragraphs,
                pages, RUNS, best * 1e3);
    return 0;
}
