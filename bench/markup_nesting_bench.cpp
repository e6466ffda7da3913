// Markup parsing of n nested <div> elements, up to the nesting limit and far
// beyond it, where the parse fails. The HTML parser's scope checks cost time
// in proportion to the depth, so a parse that went on past the limit would be
// quadratic in n; one that stops at the limit grows linearly with the text
// (the rest of it is only tokenized). Prints the time of each size and its
// ratio to the size a quarter of it.
//
// Build: ninja -C <build dir> vellum_markup_nesting_bench
// Run:   <build dir>/vellum_markup_nesting_bench
#include <algorithm>
#include <cstdio>
#include <string>

#include "bench_util.hpp"
#include "template/markup.hpp"

int main() {
    using namespace vellum;
    double previous = 0;
    for (std::size_t n = 64; n <= 1'048'576; n *= 4) {
        std::string html;
        html.reserve(n * 5 + 1);
        for (std::size_t i = 0; i < n; ++i) html += "<div>";
        html += "x";
        bool failed = false;
        double best = 1e300;
        for (int run = 0; run < 5; ++run) {
            const double start = bench::cpu_ms();
            failed = !template_::markup::parse(html).has_value();
            best = std::min(best, bench::cpu_ms() - start);
        }
        std::printf("%8zu nested divs (%5.2f MB): %8.3f ms %-8s", n, html.size() / 1e6, best,
                    failed ? "(fails)" : "(parses)");
        if (previous > 0) std::printf("  t(n)/t(n/4) = %.2f", best / previous);
        std::printf("\n");
        previous = best;
    }
}
