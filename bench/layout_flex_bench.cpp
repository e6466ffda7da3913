// Flex and grid container benchmarks: invoice-like rows (a flex row of
// label, description and amount per line item) and a three-column grid of
// text cells, at two sizes to show linear growth.
//
// Build: ninja -C <build dir> vellum_layout_flex_bench; run: <build dir>/vellum_layout_flex_bench
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "layout/layout.hpp"
#include "text/registry.hpp"

#include "bench_util.hpp"

namespace {

using namespace vellum;
using bench::Clock;
using bench::ms_since;
using bench::style;
using style::cascade::ComputedStyle;
using style::cascade::StyledNode;

constexpr float CONTENT_WIDTH = 642.5197f;  // A4 less 20 mm margins

StyledNode element(std::shared_ptr<const ComputedStyle> s, std::vector<StyledNode> children) {
    return bench::element("div", std::move(s), std::move(children));
}

StyledNode text(std::string t) { return StyledNode{std::move(t)}; }

// `rows` flex rows of three items: a fixed label, a growing description that
// wraps, and a right-aligned amount.
std::vector<StyledNode> flex_rows(int rows) {
    const auto row = style({{"display", "flex"}, {"gap", "8px"}, {"font-family", "Inter"},
                            {"font-size", "11px"}, {"margin-bottom", "4px"}});
    const auto label = style({{"display", "block"}, {"width", "60px"}, {"font-family", "Inter"},
                              {"font-size", "11px"}});
    const auto grow = style({{"display", "block"}, {"flex", "1"}, {"font-family", "Inter"},
                             {"font-size", "11px"}});
    const auto amount = style({{"display", "block"}, {"flex", "none"}, {"font-family", "Inter"},
                               {"font-size", "11px"}, {"text-align", "right"}});
    std::vector<StyledNode> body;
    for (int i = 0; i < rows; ++i) {
        std::vector<StyledNode> kids;
        kids.push_back(element(label, {text("Item " + std::to_string(i))}));
        kids.push_back(element(grow, {text("Consulting services rendered for the quarterly "
                                           "report, including review of the ledger")}));
        kids.push_back(element(amount, {text(std::to_string(100 + i) + ".00 EUR")}));
        body.push_back(element(row, std::move(kids)));
    }
    return body;
}

// One grid of `cells` text cells in three columns (auto, 1fr, 100px).
std::vector<StyledNode> grid_cells(int cells) {
    const auto grid = style({{"display", "grid"}, {"grid-template-columns", "auto 1fr 100px"},
                             {"gap", "4px"}, {"font-family", "Inter"}, {"font-size", "11px"}});
    const auto cell = style({{"display", "block"}, {"font-family", "Inter"}, {"font-size", "11px"}});
    std::vector<StyledNode> kids;
    for (int i = 0; i < cells; ++i) {
        kids.push_back(element(cell, {text("Cell " + std::to_string(i) + " with a few words")}));
    }
    std::vector<StyledNode> body;
    body.push_back(element(grid, std::move(kids)));
    return body;
}

void run(const char* name, int count, const std::vector<StyledNode>& doc) {
    const auto fonts = text::registry::FontRegistry::create();
    error::Diagnostics diagnostics;
    (void)layout::layout(doc, fonts, diagnostics, CONTENT_WIDTH);  // fills the shaping caches
    double best = 1e300;
    float height = 0;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const layout::fragment::Fragment root = layout::layout(doc, fonts, diagnostics, CONTENT_WIDTH);
        best = std::min(best, ms_since(start));
        height = root.height;
    }
    std::printf("%-36s %6d: %8.1f ms (%.2f us each), %.0f px tall\n", name, count, best,
                best * 1000.0 / count, static_cast<double>(height));
}

}  // namespace

int main() {
    for (int rows : {1000, 10000}) run("flex rows of three items", rows, flex_rows(rows));
    for (int cells : {3000, 30000}) run("grid cells in three columns", cells, grid_cells(cells));
    return 0;
}
