// Block and inline layout benchmarks: pages of ordinary paragraphs with bold
// and italic runs (100 and 1,000 pages, to show linear growth), the same with
// a float per paragraph, the intrinsic-width pass over the 1,000 pages, and
// thousands of floats of varied sizes stacking up (placement must grow
// near-linearly: t(4n) / t(n) at most 5).
//
// Build: ninja -C <build dir> vellum_layout_flow_bench; run: <build dir>/vellum_layout_flow_bench
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "layout/block/block.hpp"
#include "layout/boxgen.hpp"
#include "layout/intrinsic.hpp"
#include "layout/layout.hpp"
#include "text/registry.hpp"

#include "bench_util.hpp"

namespace {

using namespace vellum;
using bench::Clock;
using bench::cpu_ms;
using bench::element;
using bench::ms_since;
using bench::style;
using style::cascade::ComputedStyle;
using style::cascade::StyledElement;
using style::cascade::StyledNode;

// 1,000 pages make 5,000 paragraphs of 100 words each.
constexpr int PARAGRAPHS_PER_PAGE = 5;
constexpr int WORDS_PER_PARAGRAPH = 100;  // about 500 words a page at 12 px on A4
constexpr float CONTENT_WIDTH = 642.5197f;  // A4 less 20 mm margins

std::vector<StyledNode> document(int pages, bool floats) {
    static const char* vocabulary[] = {
        "the",     "invoice", "quarterly", "report",  "of",       "and",    "revenue",
        "total",   "amount",  "customer",  "account", "payment",  "due",    "in",
        "a",       "period",  "balance",   "for",     "services", "rendered", "with",
        "tax",     "net",     "gross",     "summary", "statement", "is",    "to",
    };
    // A fixed seed makes `document(1000, false)` in `main` produce the same text as the one laid
    // out in `run`.
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(vocabulary) - 1);
    const auto p_style = style({{"display", "block"}, {"font-family", "Inter"},
                                {"font-size", "12px"}, {"line-height", "18px"},
                                {"margin-bottom", "12px"}});
    const auto b_style = style({{"display", "inline"}, {"font-family", "Inter"},
                                {"font-size", "12px"}, {"font-weight", "bold"}});
    const auto i_style = style({{"display", "inline"}, {"font-family", "Inter"},
                                {"font-size", "12px"}, {"font-style", "italic"}});
    const auto f_style = style({{"display", "block"}, {"float", "left"}, {"width", "80px"},
                                {"height", "40px"}, {"margin-right", "8px"}});
    std::vector<StyledNode> body;
    for (int p = 0; p < pages * PARAGRAPHS_PER_PAGE; ++p) {
        // With floats, an empty 80 x 40 px left float comes before each paragraph as its sibling.
        if (floats) body.push_back(element("div", f_style, {}));
        std::vector<StyledNode> kids;
        std::string text;
        for (int w = 0; w < WORDS_PER_PARAGRAPH; ++w) {
            text += vocabulary[pick(rng)];
            text += ' ';
            // Of the 100 words, those at w = 10, 35, 60, 85 end a text node followed by a bold
            // run, and those at 20, 45, 70, 95 one followed by an italic run: 8 inline elements
            // and 9 text nodes per paragraph.
            if (w % 25 == 10) {
                kids.push_back(StyledNode{text});
                text.clear();
                kids.push_back(element("b", b_style, {StyledNode{std::string("bold words ")}}));
            } else if (w % 25 == 20) {
                kids.push_back(StyledNode{text});
                text.clear();
                kids.push_back(element("i", i_style, {StyledNode{std::string("italic words ")}}));
            }
        }
        // The words after the last split (w = 96 to 99) form the final text node.
        kids.push_back(StyledNode{text});
        body.push_back(element("p", p_style, std::move(kids)));
    }
    return body;
}

// `main` passes a new registry for each call, so the untimed-cache first layout really starts
// cold.
void run(const char* name, int pages, bool floats,
         const std::shared_ptr<text::registry::FontRegistry>& fonts) {
    const std::vector<StyledNode> doc = document(pages, floats);
    error::Diagnostics diagnostics;
    // The first layout fills the faces' shaping caches (a fresh registry); the
    // best of three after it is what a Fonts handle shared across renders sees.
    const auto cold_start = Clock::now();
    (void)layout::layout(doc, fonts, diagnostics, CONTENT_WIDTH);
    const double cold = ms_since(cold_start);
    double best = 1e300;
    double best_cpu = 1e300;
    float height = 0;
    // CPU and wall minima are taken separately, so they may come from different iterations.
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const double cpu_start = cpu_ms();
        const layout::fragment::Fragment root = layout::layout(doc, fonts, diagnostics, CONTENT_WIDTH);
        best_cpu = std::min(best_cpu, cpu_ms() - cpu_start);
        best = std::min(best, ms_since(start));
        height = root.height;
    }
    std::printf("%-38s %5d pages: cpu %7.1f ms (%.3f ms/page), wall %7.1f ms; first layout %.1f ms"
                " wall; %.0f px tall\n",
                name, pages, best_cpu, best_cpu / pages, best, cold, static_cast<double>(height));
}

// `count` left floats of varied widths and heights, one after another.
std::vector<StyledNode> stacked_floats(int count) {
    std::vector<StyledNode> body;
    std::vector<std::shared_ptr<const ComputedStyle>> styles;
    // 63 styles: widths 20 + (37i mod 90) lie in 20..109 px and heights 10 + (53i mod 70) in
    // 10..79 px; for example i = 2 gives 94 x 46 px.
    for (int i = 0; i < 63; ++i) {
        styles.push_back(style({{"display", "block"}, {"float", "left"},
                                {"width", std::to_string(20 + (i * 37) % 90) + "px"},
                                {"height", std::to_string(10 + (i * 53) % 70) + "px"},
                                {"margin", "1px"}}));
    }
    // The floats cycle through the 63 styles and are all wrapped in one block `div`.
    for (int i = 0; i < count; ++i) body.push_back(element("div", styles[i % 63], {}));
    return {element("div", style({{"display", "block"}}), std::move(body))};
}

// Returns only the best CPU time of three layouts; there is no untimed warm-up layout first.
double floats_cpu_ms(int count, const std::shared_ptr<text::registry::FontRegistry>& fonts) {
    const std::vector<StyledNode> doc = stacked_floats(count);
    error::Diagnostics diagnostics;
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double start = cpu_ms();
        (void)layout::layout(doc, fonts, diagnostics, CONTENT_WIDTH);
        best = std::min(best, cpu_ms() - start);
    }
    return best;
}

}  // namespace

int main() {
    run("paragraphs with bold and italic runs", 100, false, text::registry::FontRegistry::create());
    run("paragraphs with bold and italic runs", 1000, false, text::registry::FontRegistry::create());
    run("paragraphs, a float beside each", 100, true, text::registry::FontRegistry::create());
    run("paragraphs, a float beside each", 1000, true, text::registry::FontRegistry::create());
    // This one registry is shared by the intrinsic-width pass and both float runs.
    const auto fonts = text::registry::FontRegistry::create();

    // Intrinsic widths of every paragraph (natural and min-content).
    const std::vector<StyledNode> doc = document(1000, false);
    // The box tree is built before timing starts; the `BlockCtx` is built inside the timed part.
    const layout::boxgen::LayoutBox root = layout::boxgen::build_tree(doc);
    error::Diagnostics diagnostics;
    const layout::ImageCtx images;
    const auto start = Clock::now();
    const double cpu_start = cpu_ms();
    layout::block::BlockCtx ctx(root, fonts, images, diagnostics);
    float widest = 0;
    // The root's block children are the 5,000 paragraphs; both widths are computed for each.
    for (const auto& box : std::get<layout::boxgen::BlockKind>(root.kind).boxes) {
        widest = std::max(widest, layout::flex::natural_width(box, ctx));
        widest = std::max(widest, layout::flex::min_content_width(box, ctx));
    }
    std::printf("%-38s %5d pages: cpu %7.1f ms, wall %7.1f ms (widest %.0f px)\n",
                "intrinsic widths of paragraphs", 1000, cpu_ms() - cpu_start, ms_since(start),
                static_cast<double>(widest));

    // The 4x-count run should take at most 5x the time; the ratio is only printed, not checked.
    const double small = floats_cpu_ms(1000, fonts);
    const double large = floats_cpu_ms(4000, fonts);
    std::printf("%-38s  1000: cpu %7.1f ms; 4000: cpu %7.1f ms; ratio %.2f (at most 5)\n",
                "stacked floats of varied sizes", small, large, large / small);
    return 0;
}
