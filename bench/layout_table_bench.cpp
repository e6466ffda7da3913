// Table layout benchmarks: an invoice-style table of 40 rows a page with a
// header row (100 and 1,000 pages, to show linear growth), under automatic
// column sizing in the separated model and under fixed layout in the
// collapsed model.
//
// Build: ninja -C <build dir> vellum_layout_table_bench; run: <build dir>/vellum_layout_table_bench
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
using bench::element;
using bench::ms_since;
using bench::style;
using style::cascade::ComputedStyle;
using style::cascade::StyledElement;
using style::cascade::StyledNode;

// 40 body rows a page: 4,000 rows at 100 pages, 40,000 at 1,000.
constexpr int ROWS_PER_PAGE = 40;
constexpr float CONTENT_WIDTH = 642.5197f;  // A4 less 20 mm margins

std::vector<StyledNode> document(int pages, bool collapsed) {
    std::vector<ComputedStyle::Entry> table_entries = {{"display", "table"},
                                                       {"font-family", "Inter"},
                                                       {"font-size", "11px"}};
    // The collapsed variant also switches to fixed layout, so the two runs differ in both border
    // model and column sizing.
    if (collapsed) {
        table_entries.push_back({"border-collapse", "collapse"});
        table_entries.push_back({"table-layout", "fixed"});
    }
    const auto table_style = style(std::move(table_entries));
    const auto group_style = style({{"display", "table-header-group"}});
    const auto body_style = style({{"display", "table-row-group"}});
    const auto row_style = style({{"display", "table-row"}});
    const auto cell_style = style({{"display", "table-cell"}, {"font-family", "Inter"},
                                   {"font-size", "11px"}, {"padding", "3px"},
                                   {"border-bottom", "1px solid #ccc"}});
    // Only the header row's first cell is 300 px wide; under CSS fixed table layout the first row
    // decides the column widths.
    const auto wide_cell_style =
        style({{"display", "table-cell"}, {"font-family", "Inter"}, {"font-size", "11px"},
               {"padding", "3px"}, {"border-bottom", "1px solid #ccc"}, {"width", "300px"}});
    // The first cell of every row is a `th`, the rest `td`; the texts are moved into the nodes, so
    // the vector passed in is consumed.
    auto row = [&](std::vector<std::string> texts, bool first) {
        std::vector<StyledNode> cells;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            cells.push_back(element(i == 0 ? "th" : "td",
                                    first && i == 0 ? wide_cell_style : cell_style,
                                    {StyledNode{std::move(texts[i])}}));
        }
        return element("tr", row_style, std::move(cells));
    };
    std::vector<StyledNode> body_rows;
    for (int r = 0; r < pages * ROWS_PER_PAGE; ++r) {
        const std::string n = std::to_string(r + 1);
        // Qty cycles 1 to 7 and Amount is Qty x 1250: for r = 8, Qty is 2 and Amount "2500.00".
        body_rows.push_back(row({"Consulting services, item " + n, std::to_string(r % 7 + 1),
                                 "1,250.00", std::to_string((r % 7 + 1) * 1250) + ".00"},
                                false));
    }
    // The header is the only row built with `first` true, so it alone gets the wide first cell.
    std::vector<StyledNode> head{row({"Description", "Qty", "Unit price", "Amount"}, true)};
    std::vector<StyledNode> groups{element("thead", group_style, std::move(head)),
                                   element("tbody", body_style, std::move(body_rows))};
    return {element("table", table_style, std::move(groups))};
}

void run(const char* name, int pages, bool collapsed,
         const std::shared_ptr<text::registry::FontRegistry>& fonts) {
    // The styled tree is built before any timing.
    const std::vector<StyledNode> doc = document(pages, collapsed);
    error::Diagnostics diagnostics;
    // The first layout, on a fresh registry, is timed separately as the cold figure.
    const auto cold_start = Clock::now();
    (void)layout::layout(doc, fonts, diagnostics, CONTENT_WIDTH);
    const double cold = ms_since(cold_start);
    double best = 1e300;
    float height = 0;
    // Best wall time of three later layouts, when the shaping caches are already filled.
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const layout::fragment::Fragment root = layout::layout(doc, fonts, diagnostics, CONTENT_WIDTH);
        best = std::min(best, ms_since(start));
        height = root.height;
    }
    std::printf("%-40s %5d pages: %8.1f ms (%.3f ms/page; first layout %.1f ms), %.0f px tall\n",
                name, pages, best, best / pages, cold, static_cast<double>(height));
}

}  // namespace

int main() {
    // For each size both variants run, each with its own new registry, so neither inherits the
    // other's filled caches.
    for (int pages : {100, 1000}) {
        run("table, automatic columns, separated", pages, false,
            text::registry::FontRegistry::create());
        run("table, fixed columns, collapsed", pages, true,
            text::registry::FontRegistry::create());
    }
    return 0;
}
