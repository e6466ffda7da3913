// Pagination benchmarks:
// - a document of 7,000 paragraphs (6 lines of 18 px, 12 px apart) over
//   1,000 pages paginated with the footnote loop, without footnotes and
//   with a call to a one-line footnote every seventh paragraph (1,000
//   footnotes): the footnotes should cost at most 5 times the time without;
//   then with a call to a five-line footnote in the last paragraph of every
//   seven, which fits on its page only without its note, so that the walks
//   do not settle and pagination ends with the walk reserving as it goes;
// - one walk over one paragraph of n lines (a long `white-space: pre`
//   listing), for n and 4n lines, to show that it grows linearly with the
//   lines: t(4n) / t(n) stays near 4.
// Prints the best time of several runs and the page count of each.
//
// Build: ninja -C <build dir> vellum_paginate_bench; run: <build dir>/vellum_paginate_bench
#include <chrono>
#include <cstdio>
#include <tuple>
#include <vector>

#include "paginate/footnotes.hpp"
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

const vellum::PageGeometry GEOMETRY{75.6f, 75.6f, 75.6f, 75.6f, 793.7f, 1051.2f, 0, 0};

// Best time of five paginations of `root`, in milliseconds, the pages, and
// whether the walks settled.
std::tuple<double, std::size_t, bool> best_of_five(
    const Fragment& root, const std::vector<vellum::paginate::footnotes::Note>& notes) {
    double best = 1e9;
    std::size_t pages = 0;
    bool settled = true;
    for (int r = 0; r < 5; ++r) {
        vellum::error::Diagnostics diagnostics;
        const auto start = std::chrono::steady_clock::now();
        auto out = vellum::paginate::paginate_with_footnotes(root, GEOMETRY, notes, diagnostics);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = s < best ? s : best;
        pages = out.size();
        for (const auto& lint : diagnostics.lints) {
            settled = settled && lint.code != vellum::error::LintCode::FootnoteConvergence;
        }
    }
    return {best * 1e3, pages, settled};
}

// Milliseconds to paginate the book with a footnote call in every
// `every`-th paragraph from paragraph `first` on (none for 0), each calling
// a note of `note_lines` lines of 14 px.
double book(int every, int first = 0, int note_lines = 1) {
    constexpr int PAGES = 1000;
    constexpr int LINES_PER_PARAGRAPH = 6;
    constexpr float LINE = 18;
    constexpr float GAP = 12;
    const int paragraphs = PAGES * 7;

    Fragment root = make(0, 0, vellum::layout::fragment::BoxContent{});
    std::vector<vellum::paginate::footnotes::Note> notes;
    float y = 0;
    for (int p = 0; p < paragraphs; ++p) {
        Fragment para = make(y, LINES_PER_PARAGRAPH * LINE, vellum::layout::fragment::BoxContent{});
        for (int l = 0; l < LINES_PER_PARAGRAPH; ++l) {
            para.children.push_back(
                make(y + l * LINE, LINE, vellum::layout::fragment::TextContent{}));
        }
        if (every > 0 && p % every == first) {
            Fragment call =
                make(y, 0, vellum::layout::fragment::MarkerContent{vellum::node::TKind::Footnote});
            call.markers.push_back(static_cast<std::uint32_t>(notes.size()));
            para.children.push_back(std::move(call));
            vellum::paginate::footnotes::Note note;
            note.index = notes.size();
            for (int l = 0; l < note_lines; ++l) {
                note.lines.push_back(make(l * 14.0f, 14, vellum::layout::fragment::TextContent{}));
            }
            note.height = 14.0f * note_lines;
            notes.push_back(std::move(note));
        }
        root.children.push_back(std::move(para));
        y += LINES_PER_PARAGRAPH * LINE + GAP;
    }
    root.height = y;
    const auto [ms, pages, settled] = best_of_five(root, notes);
    std::printf("paginate: %d paragraphs, %zu footnotes -> %zu pages%s, best of 5 runs: %.1f ms\n",
                paragraphs, notes.size(), pages, settled ? "" : " (walks not settled)", ms);
    return ms;
}

// A root whose only child is a paragraph of `lines` lines of 16 px.
std::vector<Fragment> listing(int lines) {
    constexpr float LINE = 16;
    std::vector<Fragment> root;
    Fragment& para =
        root.emplace_back(make(0, lines * LINE, vellum::layout::fragment::BoxContent{}));
    para.children.reserve(static_cast<std::size_t>(lines));
    for (int l = 0; l < lines; ++l) {
        para.children.push_back(make(l * LINE, LINE, vellum::layout::fragment::TextContent{}));
    }
    return root;
}

// One walk over a listing of n lines and one over 4n lines, taking turns so
// that the machine's load weighs on both alike.
void listings(int n) {
    constexpr int RUNS = 25;
    const std::vector<Fragment> small = listing(n);
    const std::vector<Fragment> large = listing(4 * n);
    const float body = GEOMETRY.height - GEOMETRY.margin_top - GEOMETRY.margin_bottom;
    double best[2] = {1e9, 1e9};
    std::size_t pages[2] = {0, 0};
    for (int r = 0; r < RUNS; ++r) {
        for (int i = 0; i < 2; ++i) {
            vellum::error::Diagnostics diagnostics;
            const auto start = std::chrono::steady_clock::now();
            const auto walk = vellum::paginate::footnotes::walk_pass(i == 0 ? small : large, {},
                                                                     diagnostics, body);
            const double ms = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
            best[i] = ms < best[i] ? ms : best[i];
            pages[i] = walk.size();
        }
    }
    for (int i = 0; i < 2; ++i) {
        std::printf("walk: one paragraph of %d lines -> %zu pages, best of %d runs: %.2f ms\n",
                    i == 0 ? n : 4 * n, pages[i], RUNS, best[i]);
    }
    std::printf("walk: t(4n) / t(n) for one paragraph = %.2f (linear: about 4)\n",
                best[1] / best[0]);
}

}  // namespace

int main() {
    const double plain = book(0);
    const double noted = book(7);
    std::printf("paginate: with footnotes / without = %.2f (at most 5)\n", noted / plain);
    const double swinging = book(7, 6, 5);
    std::printf("paginate: with footnotes that do not settle / without = %.2f\n",
                swinging / plain);
    listings(10000);
    return 0;
}
